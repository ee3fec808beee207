#pragma once
// Page command `download_latest_update`: streams an installer package into the updates folder
// with progress events, verifies on the open file its signature over the package's version and
// bytes, starts that same file, waits for it, then restarts the program.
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

// Whether the URL may be fetched: HTTPS, or plain HTTP to a loopback host (tests).
bool package_url_allowed(std::string_view url);

// Runs the whole download on the calling thread (a worker, never the GUI thread). Answers an
// error text on each failure, leaving no file behind; success means the installer has run and the
// restart was asked for.
std::expected<void, std::string> download_latest_update(
    UpdateHost& app, helpers::updater_manager::UpdaterManager& manager, const std::string& url,
    const std::string& save_path);

}  // namespace vtq::commands
