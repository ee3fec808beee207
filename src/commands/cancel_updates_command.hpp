#pragma once
// Page command `cancel_download`: asks the running download to stop at its next piece.
#include <expected>
#include <string>

#include "helpers/updater_manager.hpp"

namespace vtq::commands {

// Sends true through the current cancel channel. Fails with "channel closed" when no download
// (nor the application run's first receiver) reads that channel any more.
std::expected<void, std::string> cancel_download(helpers::updater_manager::UpdaterManager& manager);

}  // namespace vtq::commands
