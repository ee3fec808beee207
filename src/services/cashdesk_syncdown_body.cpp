#include "services/cashdesk_syncdown_body.hpp"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/statvfs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vtq::services {

namespace {

// Each piece written goes from here to the file.
constexpr std::size_t kPiece = 256 * 1024;
// Behind the reading, this much of the body stays mapped (the rows on their way to the database
// point into it), and what lies before goes in steps of this much.
constexpr std::size_t kKeptBehind = 8 * 1024 * 1024;
constexpr std::size_t kReleaseStep = 4 * 1024 * 1024;
// The reading is told of at most this much at a time, so that it comes back (and lets pages go)
// however far ahead the receiving is.
constexpr std::size_t kTold = 1024 * 1024;

int unnamed_file(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without unnamed files: a fresh name, removed at once.
    std::string name = (folder / "sync-down-XXXXXX").string();
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

std::size_t page_size() {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

bool write_all(int fd, const char* p, std::size_t n, std::size_t at) {
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
        at += static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

bool SpooledBody::room_for(const std::filesystem::path& folder, std::size_t total) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return false;
    const unsigned __int128 free_bytes =
        static_cast<unsigned __int128>(fs.f_bavail) * static_cast<unsigned __int128>(fs.f_frsize);
    return free_bytes >= static_cast<unsigned __int128>(total) * (1 + kRunShare) + kRunMargin;
}

std::unique_ptr<SpooledBody> SpooledBody::make(const std::filesystem::path& folder,
                                               std::size_t total,
                                               std::chrono::milliseconds patience) {
    if (total == 0 || folder.empty()) return nullptr;
    const int fd = unnamed_file(folder);
    if (fd < 0) return nullptr;
    // The file has the body's size from the start (with holes where nothing came yet), so the
    // mapping never reaches past its end.
    void* map = ::ftruncate(fd, static_cast<off_t>(total)) == 0
                    ? ::mmap(nullptr, total, PROT_READ, MAP_SHARED, fd, 0)
                    : MAP_FAILED;
    if (map == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SpooledBody>(
        new SpooledBody(fd, static_cast<char*>(map), total, patience));
}

SpooledBody::SpooledBody(int fd, char* map, std::size_t total, std::chrono::milliseconds patience)
    : fd_(fd), map_(map), total_(total), patience_(patience), piece_(kPiece) {}

SpooledBody::~SpooledBody() {
    ::munmap(map_, total_);
    ::close(fd_);
}

std::span<char> SpooledBody::room(std::size_t want) {
    return {piece_.data(), std::min(want, piece_.size())};
}

void SpooledBody::filled(std::size_t n) {
    if (in_memory_) {
        memory_.append(piece_.data(), n);
        return;
    }
    if (!write_all(fd_, piece_.data(), n, written_)) {
        // What the file holds so far, then the rest as it comes; the reading stops here.
        in_memory_ = true;
        memory_.reserve(total_);
        memory_.assign(map_, written_);
        memory_.append(piece_.data(), n);
        // The copy mapped those pages again; the file gives their space back to the run that
        // follows (the reading, given nothing past here, cannot end whole and keeps nothing).
        ::madvise(map_, written_ / page_size() * page_size(), MADV_DONTNEED);
        ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0,
                    static_cast<off_t>(written_));
        finish();
        return;
    }
    written_ += n;
    {
        std::lock_guard lock(mutex_);
        there_ = written_;
    }
    arrived_.notify_one();
}

void SpooledBody::finish() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    arrived_.notify_one();
}

std::size_t SpooledBody::more(std::size_t have) {
    if (have > released_ + kKeptBehind + kReleaseStep) release_before(have - kKeptBehind);
    std::unique_lock lock(mutex_);
    while (there_ <= have && !ended_) {
        const auto left = patience_ - waited_;
        if (left <= std::chrono::steady_clock::duration::zero()) {
            ended_ = true;  // the reading gives up; the bytes still go to the file
            break;
        }
        const auto t0 = std::chrono::steady_clock::now();
        arrived_.wait_for(lock, left);
        waited_ += std::chrono::steady_clock::now() - t0;
    }
    return std::min(there_, have + kTold);
}

void SpooledBody::release_before(std::size_t end) {
    const std::size_t page = page_size();
    const std::size_t from = released_ / page * page;
    const std::size_t to = end / page * page;
    if (to <= from) return;
    // The pages stay in the file: a later read maps them again.
    ::madvise(map_ + from, to - from, MADV_DONTNEED);
    released_ = to;
}

std::string_view SpooledBody::whole() const {
    if (in_memory_) return memory_;
    return {map_, total_};
}

}  // namespace vtq::services
