#pragma once
// Starts a verified update package as a program, from an argument list (never through a shell),
// and waits for it to end; and the program's own path for the restart that follows.
#include <expected>
#include <filesystem>
#include <string>

namespace vtq::commands {

// Runs the open package file `fd` itself (no lookup by path, so what was verified is what
// runs), with no arguments and the standard streams inherited, and waits without a time limit.
// `fd` must be open for reading only: a file open for writing cannot be executed. Answers whether
// it ended with status 0, or the system's error text when it could not be started.
std::expected<bool, std::string> run_installer(int fd);

// Marks every descriptor above the standard streams close-on-exec, so that a program about to be
// executed inherits none of them (the listening socket, client connections, the database).
// Async-signal-safe: usable in a child forked from a threaded process.
void close_on_exec_above_standard_streams();

// The path of the installed program, read once, at the first call (made early in the program's
// run): after an installer has put a new program in its place, /proc/self/exe would still name
// the replaced file, while this path names the new one.
const std::filesystem::path& installed_program_path();

}  // namespace vtq::commands
