#pragma once
// Page command `download_latest_update`: fetches and verifies the package's signed manifest,
// streams the installer package into the updates folder with progress events, checks on the open
// file that it is the manifest's package, starts that same file, waits for it, then restarts the
// program.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "helpers/updater_manager.hpp"

namespace vtq::commands {

inline constexpr const char* kDownloadProgress = "download-progress";
inline constexpr const char* kDownloadComplete = "download-complete";
inline constexpr const char* kDownloadCancelled = "download-cancelled";

// A package larger than this is refused before anything is written.
inline constexpr std::uint64_t kMaxPackageBytes = 1024ull * 1024 * 1024;

// What the command needs of the application.
class UpdateHost {
  public:
    virtual ~UpdateHost() = default;
    // `payload` is JSON text.
    virtual void emit(std::string_view event, std::string payload) = 0;
    // Ends the running program and starts the installed one again; the shell's does not return.
    virtual void restart() = 0;
    // The only folder packages are written to (the data folder's "updates"; made 0700).
    virtual std::filesystem::path updates_folder() = 0;
    // The version now running; a package must be newer.
    virtual std::string running_version() = 0;
};

// Where the page's "savePath" is written: its file name in the updates folder. A bare name, or a
// path in that folder, is accepted; any other folder, or a name that is no plain file name, is
// refused with the text the page receives.
std::expected<std::filesystem::path, std::string> package_path_in(
    const std::filesystem::path& updates_folder, std::string_view save_path);

// Whether the URL may be fetched (read with libcurl's URL parser): HTTPS, or plain HTTP to
// exactly 127.0.0.1, ::1 or localhost (tests); never with user information. Each redirect is held
// to the same rule.
bool package_url_allowed(std::string_view url);

// How long the updater's transfers may hang, from the environment:
//   VTQ_UPDATE_CONNECT_TIMEOUT  seconds to connect, default 30
//   VTQ_UPDATE_STALL_TIMEOUT    whole seconds of the window below, default 30
//   VTQ_UPDATE_MIN_RATE         bytes a second a transfer must keep up over that window,
//                               default 1024
// A transfer below the rate for a whole window is dropped.
struct UpdateTransferSettings {
    std::chrono::milliseconds connect_timeout{30'000};
    long stall_seconds = 30;
    long min_rate = 1024;
    // Why a variable cannot be used, naming the variable.
    static std::expected<UpdateTransferSettings, std::string> from_environment();
};

// Runs the whole download on the calling thread (a worker, never the GUI thread). Answers an
// error text on each failure, leaving no file behind; success means the installer has run and the
// restart was asked for.
std::expected<void, std::string> download_latest_update(
    UpdateHost& app, helpers::updater_manager::UpdaterManager& manager, const std::string& url,
    const std::string& save_path);

}  // namespace vtq::commands
