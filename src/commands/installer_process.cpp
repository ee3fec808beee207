#include "commands/installer_process.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

extern char** environ;

namespace vtq::commands {

std::expected<bool, std::string> run_installer(const std::filesystem::path& package) {
    std::error_code ec;
    std::filesystem::permissions(package, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add, ec);
    if (ec) return std::unexpected(ec.message());

    std::string program = package.string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vtq::commands
