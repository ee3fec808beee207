/*
 * Sends a cancel to the current download, holding the manager's mutex throughout the send.
 */
#include "commands/cancel_updates_command.hpp"

namespace vtq::commands {

std::expected<void, std::string> cancel_download(
    helpers::updater_manager::UpdaterManager& manager) {
    std::lock_guard lock(manager.mutex);
    return manager.sender.send(true);
}

}  // namespace vtq::commands
