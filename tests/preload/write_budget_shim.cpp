// A full disk for the subprocess tests, where no small file system can be mounted: preloaded into
// build/vtq-local-api (LD_PRELOAD), it lets writes to files under VTQ_WRITE_BUDGET_DIR use up the
// byte count held in the file VTQ_WRITE_BUDGET_FILE; once it is spent they fail with ENOSPC, as
// on a full file system (the write that crosses the limit is cut short). Without the budget file
// the space is unlimited, so a test fills the disk and frees it again by writing or removing that
// file while the program runs. The free space that statvfs tells of there is the budget left.
// While the file VTQ_WRITE_PAUSE_FILE exists, those writes wait
// (a slow disk, or a step held up at a chosen moment), and go on once it is removed.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex budget_mutex;

template <class F>
F real(const char* name) {
    static_assert(sizeof(F) == sizeof(void*));
    void* p = dlsym(RTLD_NEXT, name);
    F f;
    std::memcpy(&f, &p, sizeof f);
    return f;
}

using write_fn = ssize_t (*)(int, const void*, size_t);
using pwrite_fn = ssize_t (*)(int, const void*, size_t, off_t);
using writev_fn = ssize_t (*)(int, const struct iovec*, int);
using pwritev_fn = ssize_t (*)(int, const struct iovec*, int, off_t);
using fallocate_fn = int (*)(int, int, off_t, off_t);
using posix_fallocate_fn = int (*)(int, off_t, off_t);

bool under_budget_dir(int fd) {
    static const char* dir = std::getenv("VTQ_WRITE_BUDGET_DIR");
    if (!dir || !*dir) return false;
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    std::size_t len = std::strlen(dir);
    return std::strncmp(target, dir, len) == 0 && (target[len] == '/' || target[len] == '\0');
}

// How many of `want` bytes may be written now; spends them. -1: unlimited.
long long grant(long long want) {
    static const char* file = std::getenv("VTQ_WRITE_BUDGET_FILE");
    if (!file) return -1;
    std::lock_guard lock(budget_mutex);
    int fd = ::open(file, O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[32] = {};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    long long left = n > 0 ? std::atoll(buf) : 0;
    long long granted = want < left ? want : left;
    std::snprintf(buf, sizeof buf, "%020lld", left - granted);
    static const pwrite_fn raw_pwrite = real<pwrite_fn>("pwrite");
    (void)raw_pwrite(fd, buf, 20, 0);
    ::close(fd);
    return granted;
}

void wait_while_paused() {
    static const char* pause = std::getenv("VTQ_WRITE_PAUSE_FILE");
    if (!pause || !*pause) return;
    while (::access(pause, F_OK) == 0) ::usleep(20 * 1000);
}

// The size to hand to the real call, or -1 with errno ENOSPC.
long long admitted(int fd, size_t size) {
    if (size == 0 || !under_budget_dir(fd)) return static_cast<long long>(size);
    wait_while_paused();
    long long g = grant(static_cast<long long>(size));
    if (g < 0) return static_cast<long long>(size);
    if (g == 0) {
        errno = ENOSPC;
        return -1;
    }
    return g;
}

// The budget left, without spending it; -1 when there is none.
long long budget_left() {
    static const char* file = std::getenv("VTQ_WRITE_BUDGET_FILE");
    if (!file) return -1;
    std::lock_guard lock(budget_mutex);
    int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[32] = {};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    ::close(fd);
    return n > 0 ? std::atoll(buf) : 0;
}

bool path_under_budget_dir(const char* path) {
    static const char* dir = std::getenv("VTQ_WRITE_BUDGET_DIR");
    if (!dir || !*dir || !path) return false;
    char resolved[4096];
    if (!::realpath(path, resolved)) return false;
    std::size_t len = std::strlen(dir);
    return std::strncmp(resolved, dir, len) == 0 &&
           (resolved[len] == '/' || resolved[len] == '\0');
}

// A file system as full as the budget: its free blocks are what the budget has left.
void as_budget(struct statvfs* fs) {
    const long long left = budget_left();
    if (left < 0 || fs->f_frsize == 0) return;
    fs->f_bavail = static_cast<fsblkcnt_t>(left) / fs->f_frsize;
    fs->f_bfree = fs->f_bavail;
}

size_t total(const struct iovec* iov, int n) {
    size_t sum = 0;
    for (int i = 0; i < n; ++i) sum += iov[i].iov_len;
    return sum;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t count) {
    static const write_fn f = real<write_fn>("write");
    long long n = admitted(fd, count);
    return n < 0 ? -1 : f(fd, buf, static_cast<size_t>(n));
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    static const pwrite_fn f = real<pwrite_fn>("pwrite");
    long long n = admitted(fd, count);
    return n < 0 ? -1 : f(fd, buf, static_cast<size_t>(n), offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
    static const pwrite_fn f = real<pwrite_fn>("pwrite64");
    long long n = admitted(fd, count);
    return n < 0 ? -1 : f(fd, buf, static_cast<size_t>(n), offset);
}

// Vectored writes are all or nothing here: a short budget refuses the whole call.
ssize_t writev(int fd, const struct iovec* iov, int iovcnt) {
    static const writev_fn f = real<writev_fn>("writev");
    size_t want = total(iov, iovcnt);
    long long n = admitted(fd, want);
    if (n >= 0 && static_cast<size_t>(n) < want) {
        errno = ENOSPC;
        return -1;
    }
    return n < 0 ? -1 : f(fd, iov, iovcnt);
}

ssize_t pwritev(int fd, const struct iovec* iov, int iovcnt, off_t offset) {
    static const pwritev_fn f = real<pwritev_fn>("pwritev");
    size_t want = total(iov, iovcnt);
    long long n = admitted(fd, want);
    if (n >= 0 && static_cast<size_t>(n) < want) {
        errno = ENOSPC;
        return -1;
    }
    return n < 0 ? -1 : f(fd, iov, iovcnt, offset);
}

int fallocate(int fd, int mode, off_t offset, off_t len) {
    static const fallocate_fn f = real<fallocate_fn>("fallocate");
    if (len > 0 && under_budget_dir(fd)) {
        long long g = grant(static_cast<long long>(len));
        if (g >= 0 && g < len) {
            errno = ENOSPC;
            return -1;
        }
    }
    return f(fd, mode, offset, len);
}

int posix_fallocate(int fd, off_t offset, off_t len) {
    static const posix_fallocate_fn f = real<posix_fallocate_fn>("posix_fallocate");
    if (len > 0 && under_budget_dir(fd)) {
        long long g = grant(static_cast<long long>(len));
        if (g >= 0 && g < len) return ENOSPC;
    }
    return f(fd, offset, len);
}

using statvfs_fn = int (*)(const char*, struct statvfs*);
using fstatvfs_fn = int (*)(int, struct statvfs*);

int statvfs(const char* path, struct statvfs* fs) {
    static const statvfs_fn f = real<statvfs_fn>("statvfs");
    const int r = f(path, fs);
    if (r == 0 && path_under_budget_dir(path)) as_budget(fs);
    return r;
}

int fstatvfs(int fd, struct statvfs* fs) {
    static const fstatvfs_fn f = real<fstatvfs_fn>("fstatvfs");
    const int r = f(fd, fs);
    if (r == 0 && under_budget_dir(fd)) as_budget(fs);
    return r;
}

}  // extern "C"
