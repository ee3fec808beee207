#include "local_api/local_server.hpp"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include "datas/dao/lookup_indexes.hpp"
#include "lib/error_reporting.hpp"
#include "lib/log_service.hpp"
#include "lib/panic.hpp"
#include "lib/private_files.hpp"
#include "lib/process_guard.hpp"
#include "local_api/routes.hpp"
#include "local_api/upgrade_database.hpp"
#include "server/frame.hpp"
#include "services/app_params_service.hpp"

namespace vtq {

namespace {

// The frame served and the state its handlers are bound with, kept alive together.
struct Served {
    AppState state;
    server::Frame frame;
};

}  // namespace

void run_http_server(server::HttpServer& http, AppParamsItemDto params, db::DatabaseConnection db,
                     const LocalServerOptions& options) {
    server::ServerSettings settings = options.settings;
    settings.local_token = server::resolve_local_token(settings.local_token);
    auto served = std::make_shared<Served>(
        Served{AppState{std::move(params), std::move(db)},
               server::Frame{server::Router{}, server::AccessPolicy(settings)}});
    local_api::mount_routes(served->frame.router, served->state);
    if (options.extra_routes) options.extra_routes(served->frame.router, served->state);
    const server::Frame* frame = &served->frame;
    http.serve(std::shared_ptr<const server::Frame>(std::move(served), frame));
    if (options.token_file) {
        std::string error;
        if (!write_private_file(*options.token_file, settings.local_token, &error)) panic(error);
    }
    std::string line = "\u2705 Server started on " + http.url() + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

void secure_data_folder(const AppHandle& app) { (void)hold_data_folder(app); }

HeldFolder hold_data_folder(const AppHandle& app) {
    if (!app.data_dir) panic("failed to get data_dir: " + app.data_dir.error());
    auto held = hold_private_tree(*app.data_dir);
    if (held) return std::move(*held);
    if (held.error().starts_with(kCreateDirFailure)) panic(held.error());
    panic("refusing the data folder: " + held.error());
}

std::unique_ptr<LocalServer> LocalServer::start(const AppHandle& app, LocalServerOptions options) {
    auto s = std::unique_ptr<LocalServer>(new LocalServer());
    // The port first: from here on a client's connection waits in the listen queue until the
    // upgrade is done and the API answers, however long the upgrade takes, and a refused
    // connection means that no back end is starting. A port already taken (another instance)
    // stops the start before the database is touched.
    s->http_ = server::HttpServer::bind(options.settings, options.threads);
    if (options.bound) options.bound(s->http_->url());
    // The data folder is checked, then opened once and used through its descriptor from here on:
    // the database (and its files, each time a connection is opened again), the backups, the
    // token file and the sync-down's spool are all in the folder that was checked, whatever
    // later becomes of the names on the way to it.
    s->folder_ = hold_data_folder(app);
    const AppHandle held = AppHandle::with_data_dir(s->folder_.path);
    bool is_new_database = !db::db_file_exists(held);
    s->db_ = db::init_db(held);
    // SQLite creates the file by the umask and gives its journal files the file's mode, so the
    // file is restricted at once (and a file left by an older version with it).
    auto db_file = db::db_file_path(held);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        restrict_file(db_file.string() + suffix);
    }
    s->params_ = services::get_app_params(s->db_);
    upgrade_database(held, s->params_, s->db_, is_new_database);
    if (options.token_file && app.data_dir && options.token_file->parent_path() == *app.data_dir) {
        options.token_file = s->folder_.path / options.token_file->filename();
    }
    options.settings.local_token = server::resolve_local_token(options.settings.local_token);
    s->token_ = options.settings.local_token;
    // The look-ups of an article being rung up; a failure only costs speed, so it is logged and
    // the API starts all the same.
    auto indexed =
        s->db_->run_sync([](db::Connection& c) { return dao::create_lookup_indexes(c); });
    if (!indexed) log::app_lib()->warn("lookup indexes not created: {}", indexed.error().display());
    run_http_server(*s->http_, s->params_, s->db_, options);
    return s;
}

LocalServer::~LocalServer() {
    if (http_) http_->stop();
    if (db_) db_->drain();
}

void start_local_server(const AppHandle& app, std::string token,
                        std::optional<std::filesystem::path> token_file,
                        std::function<void(const std::string& url)> bound) {
    // Large blocks (request bodies up to 200 MiB, the sync-down's rows) go back to the system when
    // freed. Left to itself, glibc raises its mmap threshold after the first such block is freed,
    // and then every I/O thread's arena keeps the last body it read.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    auto settings = server::ServerSettings::from_environment();
    if (!settings) refuse_setting(settings.error());
    LocalServerOptions options;
    options.settings = std::move(*settings);
    if (!token.empty()) options.settings.local_token = std::move(token);
    options.token_file = std::move(token_file);
    options.bound = std::move(bound);
    auto server = LocalServer::start(app, std::move(options));
    server->wait();
}

int run_local_api() {
    // Before the token is made: it may reach no core file and no other process of the account.
    keep_memory_private();
    line_buffered_streams();
    AppHandle app = AppHandle::from_environment();
    // Before the log folder is made inside it; a folder refused gets no log (the refusal below
    // stops the start).
    if (app.data_dir && secure_private_tree(*app.data_dir)) {
        if (auto dir = app.log_dir()) log::init_log_service(*dir);
    }
    ErrorReportingOptions reporting;
    if (const char* dsn = std::getenv("VTQ_ERROR_REPORT_DSN")) reporting.dsn = dsn;
    init_error_reporting(std::move(reporting));
    int code = 0;
    try {
        secure_data_folder(app);
        start_local_server(app, {}, *app.data_dir / kLocalTokenFileName);
    } catch (const Panic&) {
        code = 101;  // the hook has written and reported it
    } catch (const std::exception& e) {
        panic_hook(e.what(), true, location_text(std::source_location::current()));
        code = 101;
    } catch (...) {
        panic_hook("", false, location_text(std::source_location::current()));
        code = 101;
    }
    close_error_reporting();
    return code;
}

}  // namespace vtq
