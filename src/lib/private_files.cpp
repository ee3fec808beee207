#include "lib/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vtq {

namespace {

void set_error(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

}  // namespace

bool make_private_dir(const std::filesystem::path& dir, std::string* error) {
    std::error_code ec;
    if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), kPrivateDirMode) != 0 && errno != EEXIST) {
        set_error(error, "cannot create " + dir.string() + ": " + std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        set_error(error, dir.string() + " is not a folder");
        return false;
    }
    // An older start (or a umask) may have left it open to others.
    if ((st.st_mode & 07777) != kPrivateDirMode && st.st_uid == ::geteuid() &&
        ::chmod(dir.c_str(), kPrivateDirMode) != 0) {
        set_error(error, "cannot restrict " + dir.string() + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

void restrict_file(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) != kPrivateFileMode) {
        (void)::fchmod(fd, kPrivateFileMode);
    }
    ::close(fd);
}

bool write_private_file(const std::filesystem::path& file, std::string_view bytes,
                        std::string* error) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                    kPrivateFileMode);
    if (fd < 0) {
        set_error(error, "cannot write " + file.string() + ": " + std::strerror(errno));
        return false;
    }
    bool ok = ::fchmod(fd, kPrivateFileMode) == 0;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!ok) set_error(error, "cannot write " + file.string() + ": " + std::strerror(errno));
    if (::close(fd) != 0 && ok) {
        set_error(error, "cannot write " + file.string() + ": " + std::strerror(errno));
        ok = false;
    }
    return ok;
}

}  // namespace vtq
