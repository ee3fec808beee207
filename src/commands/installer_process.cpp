/*
 * Runs an installer from an open descriptor and waits for it, telling a failed start from a failed
 * run. The child sets the descriptors above the standard streams to close at exec, then exempts
 * the package's; the parent reads the exec's errno from a pipe and then reaps the child.
 */
#include "commands/installer_process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

extern char** environ;

namespace vtq::commands {

void close_on_exec_above_standard_streams() {
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    rlimit limit{};
    rlim_t top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    // Fallback when the kernel refuses close_range; the cap of 1,048,576 keeps an unlimited
    // descriptor limit from making this loop run on.
    for (rlim_t n = 3; n < top && n < (1u << 20); ++n) {
        ::fcntl(static_cast<int>(n), F_SETFD, FD_CLOEXEC);
    }
}

std::expected<bool, std::string> run_installer(int fd) {
    // A package script's interpreter reads it through /dev/fd/N, so that descriptor stays open
    // across the exec, and no other; a pipe (close-on-exec) reports the exec's failure back.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
    pid_t pid = ::fork();
    if (pid < 0) {
        int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        return std::unexpected(std::string(std::strerror(e)));
    }
    if (pid == 0) {
        ::close(report[0]);
        close_on_exec_above_standard_streams();
        // The package itself stays open for its interpreter.
        ::fcntl(fd, F_SETFD, 0);
        char name[] = "update-package";
        char* argv[] = {name, nullptr};
        ::fexecve(fd, argv, environ);
        int e = errno;
        (void)!::write(report[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(report[1]);
    int child_errno = 0;
    ssize_t got;
    do {
        // A successful exec closes the pipe's last write end, so read returns 0. The parent must
        // have closed its own write end first, or it would wait forever.
        got = ::read(report[0], &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
    }
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
        return std::unexpected(std::string(std::strerror(child_errno)));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const std::filesystem::path& installed_program_path() {
    static const std::filesystem::path path = [] {
        std::error_code ec;
        // The first call fixes the answer. Once the running file is unlinked, Linux adds "
        // (deleted)" to this link, so the first call belongs before an install.
        auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::filesystem::path() : p;
    }();
    return path;
}

}  // namespace vtq::commands
