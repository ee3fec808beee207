#pragma once
// Page command `download_latest_update`: streams an installer package to disk with progress
// events, verifies its detached signature, starts it, waits for it, then restarts the program.
#include <expected>
#include <string>
#include <string_view>

#include "helpers/updater_manager.hpp"

namespace vtq::commands {

inline constexpr const char* kDownloadProgress = "download-progress";
inline constexpr const char* kDownloadComplete = "download-complete";
inline constexpr const char* kDownloadCancelled = "download-cancelled";

// What the command needs of the application: events to every page, and the restart.
class UpdateHost {
  public:
    virtual ~UpdateHost() = default;
    // `payload` is JSON text.
    virtual void emit(std::string_view event, std::string payload) = 0;
    // Ends the running program and starts the same executable again; the shell's does not return.
    virtual void restart() = 0;
};

// Runs the whole download on the calling thread (a worker, never the GUI thread). Answers an
// error text on each failure; success means the installer has run and the restart was asked for.
std::expected<void, std::string> download_latest_update(
    UpdateHost& app, helpers::updater_manager::UpdaterManager& manager, const std::string& url,
    const std::string& save_path);

}  // namespace vtq::commands
