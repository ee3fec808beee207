#pragma once
// The start-up task of the local back end: the listening port, database presence, open,
// application parameters, schema upgrade, then serving. A failing step stops it by a panic.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "datas/db/db.hpp"
#include "dtos/app_params_dto.hpp"
#include "lib/app_handle.hpp"
#include "lib/private_files.hpp"
#include "server/router.hpp"
#include "server/server.hpp"
#include "server/server_settings.hpp"
#include "services/app_state.hpp"

namespace vtq {

inline constexpr const char* kLocalTokenFileName = "local-api.token";

struct LocalServerOptions {
    server::ServerSettings settings;  // defaults: 127.0.0.1:51900, no extra origins or hosts
    unsigned threads = server::default_thread_count();
    // Routes mounted after the API's own, bound with the same state (tests mount their probes
    // here).
    std::function<void(server::Router&, const AppState&)> extra_routes;
    // Receives the caller token (0600) before the start line, for supervisors and scripts.
    std::optional<std::filesystem::path> token_file;
    // Told the bound address ("http://…") as soon as the port is ours, before the database is
    // opened and upgraded: from then on a client's connection waits in the listen queue.
    std::function<void(const std::string& url)> bound;
};

// Builds the handlers' state from (params, db) and the router, serves on the bound server's
// threads, writes the token file when asked, then the start line ("✅ Server started on
// http://…"). The caller token is settings.local_token, or as server::resolve_local_token
// decides.
void run_http_server(server::HttpServer& http, AppParamsItemDto params, db::DatabaseConnection db,
                     const LocalServerOptions& options);

// A running back end: the steps of the start-up, then serving until stop().
class LocalServer {
  public:
    static std::unique_ptr<LocalServer> start(const AppHandle& app, LocalServerOptions options);
    // Stops serving, then lets the database thread finish posting its results before the I/O
    // contexts they go to are destroyed.
    ~LocalServer();

    std::uint16_t port() const { return http_->port(); }
    const std::string& url() const { return http_->url(); }
    const AppParamsItemDto& params() const { return params_; }
    // The secret every caller sends in X-VTQ-Local-Token.
    const std::string& local_token() const { return token_; }
    void stop() { http_->stop(); }
    void wait() { http_->wait(); }

  private:
    // The data folder, held from its check on (declared first: it outlives the database).
    HeldFolder folder_;
    AppParamsItemDto params_;
    db::DatabaseConnection db_;
    std::unique_ptr<server::HttpServer> http_;
    std::string token_;
};

// The data folder made 0700 (an existing one restricted, with the files and folders in it and in
// its folders), before anything is written in it; a panic when it or an entry belongs to another
// account, is a symbolic link or stays open to others.
void secure_data_folder(const AppHandle& app);
// The same, and the folder then held open (see HeldFolder): a panic as above.
HeldFolder hold_data_folder(const AppHandle& app);

// The start-up task with the settings of the environment; serves for the life of the process.
// `token` fixes the caller secret (the workstation hands the same one to its page); `token_file`
// receives it before the start line; `bound` is told the server's address as soon as its port
// is bound, before the upgrade.
void start_local_server(const AppHandle& app, std::string token = {},
                        std::optional<std::filesystem::path> token_file = {},
                        std::function<void(const std::string& url)> bound = {});

// Entry of the headless back end: standard streams, log file, error reporting, then the
// start-up task in the foreground. Returns 101 when the start-up stops.
int run_local_api();

}  // namespace vtq
