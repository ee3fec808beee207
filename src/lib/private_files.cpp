#include "lib/private_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <cstring>
#include <vector>

namespace vtq {

namespace {

void set_error(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

// Closes the descriptor when it goes.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens what is at `path` itself (a symbolic link is not followed), without blocking on a fifo.
int open_no_follow(const std::filesystem::path& path, bool folder) {
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                                    (folder ? O_DIRECTORY : 0));
}

std::string open_error(const std::filesystem::path& path, int err, bool folder) {
    struct stat st {};
    // A link in a folder's place fails as "not a folder".
    bool link =
        err == ELOOP || (err == ENOTDIR && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    if (link) return path.string() + " is a symbolic link; it is not followed";
    if (folder && err == ENOTDIR) return path.string() + " is not a folder";
    return "cannot open " + path.string() + ": " + std::strerror(err);
}

// The open file or folder must be this account's and of the expected kind; it is brought to
// `mode`, and must then be closed to group and others (a file system may ignore the change).
bool secure_open(int fd, const std::filesystem::path& path, bool folder, unsigned mode,
                 std::string* error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        set_error(error, "cannot read " + path.string() + ": " + std::strerror(errno));
        return false;
    }
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
        set_error(error, path.string() + (folder ? " is not a folder" : " is not a regular file"));
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        set_error(error, fmt::format("{} belongs to another account (uid {}, this one is {}); "
                                     "the data folder and its files must be this account's alone",
                                     path.string(), st.st_uid, ::geteuid()));
        return false;
    }
    if ((st.st_mode & 07777) != mode) {
        if (::fchmod(fd, mode) != 0 || ::fstat(fd, &st) != 0) {
            set_error(error, "cannot restrict " + path.string() + ": " + std::strerror(errno));
            return false;
        }
    }
    if ((st.st_mode & 077) != 0) {
        set_error(error, fmt::format("{} stays open to other accounts (mode {:04o}) after it was "
                                     "restricted to {:04o}",
                                     path.string(), st.st_mode & 07777, mode));
        return false;
    }
    return true;
}

bool secure_existing(const std::filesystem::path& path, bool folder, std::string* error) {
    Fd f{open_no_follow(path, folder)};
    if (f.fd < 0) {
        set_error(error, open_error(path, errno, folder));
        return false;
    }
    return secure_open(f.fd, path, folder, folder ? kPrivateDirMode : kPrivateFileMode, error);
}

// Every entry of `dir` (already checked): folders down to `depth` more levels, files.
bool secure_entries(const std::filesystem::path& dir, int depth, std::string* error) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::error_code kind_ec;
        bool folder = std::filesystem::is_directory(entry.symlink_status(kind_ec));
        if (!secure_existing(entry.path(), folder, error)) return false;
        if (folder && depth > 0 && !secure_entries(entry.path(), depth - 1, error)) return false;
    }
    if (ec) {
        set_error(error, "cannot list " + dir.string() + ": " + ec.message());
        return false;
    }
    return true;
}

std::string create_failure(std::string_view system_error, const std::filesystem::path& dir) {
    return std::string(kCreateDirFailure) + std::string(system_error) + " (cannot create " +
           dir.string() + ")";
}

// The group is this account's own (the user-private-group convention): named after the account,
// listing nobody else, and the primary group of no other account (whose members a group's list
// does not name).
bool own_private_group(gid_t gid) {
    const passwd* user = ::getpwuid(::geteuid());
    const group* g = ::getgrgid(gid);
    if (user == nullptr || g == nullptr || user->pw_gid != gid ||
        std::strcmp(g->gr_name, user->pw_name) != 0) {
        return false;
    }
    const std::string name = user->pw_name;
    const uid_t uid = user->pw_uid;
    for (char** member = g->gr_mem; *member != nullptr; ++member) {
        if (name != *member) return false;
    }
    bool alone = true;
    ::setpwent();
    while (const passwd* other = ::getpwent()) {
        if (other->pw_gid == gid && other->pw_uid != uid) {
            alone = false;
            break;
        }
    }
    ::endpwent();
    return alone;
}

// Whether other accounts can change the entries of the folder whose status is `st`.
bool open_to_others(const struct stat& st) {
    return (st.st_mode & S_IWOTH) != 0 ||
           ((st.st_mode & S_IWGRP) != 0 && !own_private_group(st.st_gid));
}

// Every symbolic link met on the way to `path` (the links in a link's target too) must lie in a
// folder that no other account can write, sticky or not: an account that can write a folder can
// have placed a link there, and can point it elsewhere whenever it likes.
bool no_link_in_open_folder(const std::filesystem::path& path, std::string* error) {
    std::vector<std::string> rest;  // the components still to walk, the next one last
    auto push_front = [&rest](const std::filesystem::path& p) {
        std::vector<std::string> parts;
        for (const auto& part : p.relative_path()) parts.push_back(part.string());
        rest.insert(rest.end(), parts.rbegin(), parts.rend());
    };
    push_front(path);
    std::filesystem::path at = "/";
    for (int links = 0; !rest.empty();) {
        const std::string name = std::move(rest.back());
        rest.pop_back();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            at = at.parent_path();
            continue;
        }
        const std::filesystem::path next = at / name;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) return true;  // not made yet: no link below
        if (!S_ISLNK(st.st_mode)) {
            at = next;
            continue;
        }
        struct stat folder {};
        if (::stat(at.c_str(), &folder) != 0 || open_to_others(folder)) {
            set_error(error, fmt::format("{} is a symbolic link in {}, which other accounts can "
                                         "write (mode {:04o}); it is not followed",
                                         next.string(), at.string(), folder.st_mode & 07777));
            return false;
        }
        if (++links > 40) {
            set_error(error, next.string() + " leads through too many symbolic links");
            return false;
        }
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(next, ec);
        if (ec) {
            set_error(error, "cannot read " + next.string() + ": " + ec.message());
            return false;
        }
        if (target.is_absolute()) at = "/";
        push_front(target);
    }
    return true;
}

// A folder that nobody but root and this account can change the entries of.
bool trusted_folder(const std::filesystem::path& folder, std::string* error) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        // Not there (yet): it will be made by this account, below a folder checked in its turn.
        if (errno == ENOENT || errno == ENOTDIR) return true;
        set_error(error, "cannot read " + folder.string() + ": " + std::strerror(errno));
        return false;
    }
    const bool sticky = (st.st_mode & S_ISVTX) != 0;
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        set_error(error, fmt::format("{} belongs to another account (uid {}), which could replace "
                                     "what lies below it",
                                     folder.string(), st.st_uid));
        return false;
    }
    if (open_to_others(st) && !sticky) {
        set_error(error, fmt::format("{} can be written by other accounts (mode {:04o}, not "
                                     "sticky), which could rename or replace what lies below it",
                                     folder.string(), st.st_mode & 07777));
        return false;
    }
    return true;
}

bool trusted_chain(const std::filesystem::path& path, std::string* error) {
    for (auto p = path.parent_path(); !p.empty(); p = p.parent_path()) {
        if (!trusted_folder(p, error)) return false;
        if (p == p.root_path()) break;
    }
    return true;
}

}  // namespace

bool trusted_ancestors(const std::filesystem::path& path, std::string* error) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec) {
        set_error(error, "cannot read " + path.string() + ": " + ec.message());
        return false;
    }
    if (!trusted_chain(absolute, error)) return false;
    if (!no_link_in_open_folder(absolute, error)) return false;
    // A link on the way leads elsewhere: the folders there must be as safe. (The link itself lies
    // in a folder checked above, so only a trusted account could have placed it.)
    auto resolved = std::filesystem::weakly_canonical(absolute, ec);
    if (ec || resolved == absolute) return true;
    return trusted_chain(resolved, error);
}

bool make_private_dir(const std::filesystem::path& dir, std::string* error) {
    if (!trusted_ancestors(dir, error)) return false;
    if (dir.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(dir.parent_path(), ec);
        if (ec) {
            set_error(error, create_failure(ec.message(), dir.parent_path()));
            return false;
        }
    }
    if (::mkdir(dir.c_str(), kPrivateDirMode) != 0 && errno != EEXIST) {
        set_error(error, create_failure(std::strerror(errno), dir));
        return false;
    }
    // An older start (or a umask) may have left it open to others; another account may have made
    // it first.
    return secure_existing(dir, true, error);
}

bool secure_private_tree(const std::filesystem::path& dir, std::string* error) {
    // Once the folder is this account's alone, nobody else can put or swap anything in it: the
    // entries below are checked by their paths.
    return make_private_dir(dir, error) && secure_entries(dir, 1, error);
}

std::expected<HeldFolder, std::string> hold_private_tree(const std::filesystem::path& dir) {
    std::string error;
    if (!secure_private_tree(dir, &error)) return std::unexpected(error);
    HeldFolder held;
    held.fd = open_no_follow(dir, true);
    if (held.fd < 0) return std::unexpected(open_error(dir, errno, true));
    if (!secure_open(held.fd, dir, true, kPrivateDirMode, &error)) {
        ::close(held.fd);
        return std::unexpected(error);
    }
    const std::filesystem::path by_fd = "/proc/self/fd/" + std::to_string(held.fd);
    struct stat through {}, st {};
    // Without /proc the folder is used by its name, as before.
    if (::stat(by_fd.c_str(), &through) != 0 || ::fstat(held.fd, &st) != 0 ||
        through.st_ino != st.st_ino || through.st_dev != st.st_dev) {
        held.path = dir;
        return held;
    }
    held.path = by_fd;
    // What the folder holds is checked again in the folder now held, which no one can swap.
    if (!secure_entries(held.path, 1, &error)) {
        ::close(held.fd);
        return std::unexpected(error);
    }
    return held;
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : fd(std::exchange(other.fd, -1)), path(std::move(other.path)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
        path = std::move(other.path);
    }
    return *this;
}

HeldFolder::~HeldFolder() {
    if (fd >= 0) ::close(fd);
}

void restrict_file(const std::filesystem::path& file) {
    Fd f{open_no_follow(file, false)};
    if (f.fd < 0) return;
    struct stat st {};
    if (::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & 07777) != kPrivateFileMode) {
        (void)::fchmod(f.fd, kPrivateFileMode);
    }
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
