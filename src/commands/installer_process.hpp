#pragma once
// Starts a verified update package as a program, from an argument list (never through a shell),
// and waits for it to end.
#include <expected>
#include <filesystem>
#include <string>

namespace vtq::commands {

// Makes the package executable by its owner, starts it with no arguments (standard streams
// inherited) and waits without a time limit. Answers whether it ended with status 0, or the
// system's error text when it could not be started.
std::expected<bool, std::string> run_installer(const std::filesystem::path& package);

}  // namespace vtq::commands
