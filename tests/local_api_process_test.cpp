// build/vtq-local-api started as a process of its own: a start that cannot serve (a port already
// taken, a data folder another account could read or change, an unusable setting) stops with code
// 101, says why, and uses nothing of the data folder.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "lib/app_handle.hpp"
#include "test_support.hpp"

#ifdef VTQ_BUILD_DIR
using vtq::kAppIdentifier;
using vtq::test::read_file;

namespace {

struct ProcessResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs build/vtq-local-api with the given environment additions; kills it after `seconds`.
ProcessResult run_local_api(const std::filesystem::path& dir, const std::vector<std::string>& env,
                            int seconds) {
    ProcessResult r;
    auto out = dir / "stdout.txt", err = dir / "stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        freopen(out.c_str(), "w", stdout);
        freopen(err.c_str(), "w", stderr);
        alarm(static_cast<unsigned>(seconds));
        std::string exe = std::string(VTQ_BUILD_DIR) + "/vtq-local-api";
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

}  // namespace

TEST(LocalApiProcess, APortAlreadyTakenStopsTheStartWithCode101) {
    vtq::test::TempDir dir;
    // Hold a port with a listener of our own.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int taken = ntohs(addr.sin_port);

    auto r = run_local_api(
        dir.path(),
        {"XDG_DATA_HOME=" + (dir.path() / "data").string(),
         "VTQ_LISTEN_ADDR=127.0.0.1:" + std::to_string(taken), "VTQ_ERROR_REPORT_DSN="},
        60);
    ::close(fd);
    EXPECT_EQ(r.exit_code, 101) << r.err;
    // The port is taken before anything else: the database of the instance that holds it is
    // neither opened nor upgraded by this one.
    EXPECT_EQ(r.out.find("UPGRADE TO"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / kAppIdentifier / "db.sqlite"));
    EXPECT_EQ(r.out.find("Server started"), std::string::npos);
    EXPECT_NE(r.err.find("Panic occurred: cannot bind 127.0.0.1:" + std::to_string(taken)),
              std::string::npos)
        << r.err;
    std::string log = read_file(dir.path() / "data" / kAppIdentifier / "logs" / "app.log");
    EXPECT_NE(log.find("[app_lib][ERROR] Panic occurred: cannot bind"), std::string::npos) << log;
}

// A data folder (or an entry of it, or a folder above it) that another account could read or
// change stops the start with code 101 before anything in it is used; so do a folder that cannot
// be created (with the system's error) and a caller token short enough to guess.
struct StartRefusal {
    const char* name;
    // Prepares the data folder; false when this process cannot (the reason in `why`).
    std::function<bool(const std::filesystem::path& data, std::string& why)> prepare;
    std::vector<std::string> env;
    std::string message;  // of the panic, "{data}" standing for the data folder, "{root}" for its parent
};
// A failing case prints as its name, not as the bytes of its record.
void PrintTo(const StartRefusal& c, std::ostream* os) { *os << c.name; }

constexpr uid_t kOtherAccount = 4242;

// Owned by another account: only root can make it so.
bool give_away(const std::filesystem::path& p, std::string& why) {
    if (::lchown(p.c_str(), kOtherAccount, kOtherAccount) == 0) return true;
    why = "cannot give " + p.string() + " to another account (needs root): " + std::strerror(errno);
    return false;
}

void write_text(const std::filesystem::path& p, const std::string& text, unsigned mode) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
    std::filesystem::permissions(p, std::filesystem::perms(mode));
}

// The file's immutable flag: while it is set, not even the owner can change the file's mode.
bool set_immutable(const std::filesystem::path& p, bool on, std::string& why) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    int flags = 0;
    bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (!ok) why = "cannot make a file immutable here: " + std::string(std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return ok;
}

// Every path under `root` with its size (0 for what is not a regular file).
std::vector<std::string> listing(const std::filesystem::path& root) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        bool file = e.symlink_status().type() == std::filesystem::file_type::regular;
        out.push_back(e.path().string() + " " +
                      std::to_string(file ? std::filesystem::file_size(e.path()) : 0));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The data folder made by another account, with `mode`.
auto foreign_folder(unsigned mode) {
    return [mode](const std::filesystem::path& data, std::string& why) {
        std::filesystem::create_directories(data);
        std::filesystem::permissions(data, std::filesystem::perms(mode));
        return give_away(data, why);
    };
}

// A file of the data folder (`relative` to it) made by another account, with `mode`.
auto foreign_file(std::string relative, unsigned mode) {
    return [relative, mode](const std::filesystem::path& data, std::string& why) {
        write_text(data / relative, "", mode);
        return give_away(data / relative, why);
    };
}

class StartIsRefused : public ::testing::TestWithParam<StartRefusal> {};

TEST_P(StartIsRefused, WithCode101AndTheReasonAndNothingUsed) {
    const StartRefusal& c = GetParam();
    vtq::test::TempDir dir;
    auto root = dir.path() / "data";
    auto data = root / kAppIdentifier;
    std::filesystem::create_directories(root);
    std::string why;
    if (!c.prepare(data, why)) GTEST_SKIP() << why;
    auto before = listing(root);
    std::vector<std::string> env = {"XDG_DATA_HOME=" + root.string(), "VTQ_LISTEN_ADDR=127.0.0.1:0",
                                    "VTQ_ERROR_REPORT_DSN="};
    env.insert(env.end(), c.env.begin(), c.env.end());
    auto r = run_local_api(dir.path(), env, 60);
    std::string ignored;
    (void)set_immutable(data / "db.sqlite", false, ignored);
    (void)set_immutable(root, false, ignored);
    EXPECT_EQ(r.exit_code, 101) << r.err;
    EXPECT_EQ(r.out.find("Server started"), std::string::npos) << r.out;
    std::string message = c.message;
    bool names_a_folder = false;
    for (auto [mark, folder] : {std::pair{"{data}", data}, std::pair{"{root}", root}}) {
        if (auto at = message.find(mark); at != std::string::npos) {
            message.replace(at, 6, folder.string());
            names_a_folder = true;
        }
    }
    // A setting refused says its message alone; a folder refused is a panic with its place.
    const bool setting = message.starts_with("VTQ_");
    EXPECT_NE(r.err.find(setting ? message + "\n" : "Panic occurred: " + message), std::string::npos)
        << "expected: " << message << "\n"
        << r.err;
    if (setting) {
        EXPECT_EQ(r.err.find("Panic occurred"), std::string::npos) << r.err;
    }
    // A folder refused: no database made or opened in it, no log or token file written.
    if (names_a_folder) {
        EXPECT_EQ(listing(root), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Security, StartIsRefused,
    ::testing::Values(
        StartRefusal{"ForeignFolderOpenToAll",
                     foreign_folder(0777),
                     {},
                     "refusing the data folder: {data} belongs to another account (uid 4242"},
        StartRefusal{"ForeignFolderClosedToOthers",
                     foreign_folder(0700),
                     {},
                     "refusing the data folder: {data} belongs to another account (uid 4242"},
        StartRefusal{"ForeignDatabase",
                     foreign_file("db.sqlite", 0666),
                     {},
                     "refusing the data folder: {data}/db.sqlite belongs to another account"},
        StartRefusal{"ForeignLog",
                     foreign_file("logs/app.log", 0644),
                     {},
                     "refusing the data folder: {data}/logs/app.log belongs to another account"},
        StartRefusal{"ForeignBackup",
                     foreign_file("backups/database_v7.2.0_20260101T000000Z.db", 0600),
                     {},
                     "refusing the data folder: "
                     "{data}/backups/database_v7.2.0_20260101T000000Z.db belongs to another"},
        StartRefusal{"ForeignTokenFile",
                     foreign_file("local-api.token", 0600),
                     {},
                     "refusing the data folder: {data}/local-api.token belongs to another"},
        // Open to others, and its mode cannot be changed: refused, not used as it is.
        StartRefusal{"OpenDatabaseThatCannotBeRestricted",
                     [](const auto& data, std::string& why) {
                         write_text(data / "db.sqlite", "", 0644);
                         return set_immutable(data / "db.sqlite", true, why);
                     },
                     {},
                     "refusing the data folder: cannot restrict {data}/db.sqlite"},
        StartRefusal{"DatabaseIsASymbolicLink",
                     [](const auto& data, std::string&) {
                         std::filesystem::create_directories(data);
                         write_text(data.parent_path() / "elsewhere.sqlite", "", 0600);
                         std::filesystem::create_symlink(data.parent_path() / "elsewhere.sqlite",
                                                         data / "db.sqlite");
                         return true;
                     },
                     {},
                     "refusing the data folder: {data}/db.sqlite is a symbolic link"},
        StartRefusal{"FolderIsASymbolicLink",
                     [](const auto& data, std::string&) {
                         std::filesystem::create_directories(data.parent_path() / "elsewhere");
                         std::filesystem::create_directory_symlink(data.parent_path() / "elsewhere",
                                                                   data);
                         return true;
                     },
                     {},
                     "refusing the data folder: {data} is a symbolic link"},
        // The folder above it lets another account rename the checked folder away later.
        StartRefusal{"ParentOpenToOthers",
                     [](const auto& data, std::string&) {
                         std::filesystem::permissions(data.parent_path(),
                                                      std::filesystem::perms(0777));
                         return true;
                     },
                     {},
                     "refusing the data folder: {root} can be written by other accounts (mode "
                     "0777, not sticky)"},
        StartRefusal{"FolderThatCannotBeCreated",
                     [](const auto& data, std::string& why) {
                         return set_immutable(data.parent_path(), true, why);
                     },
                     {},
                     "error creating directory Operation not permitted (cannot create {data})"},
        StartRefusal{"ShortLocalToken",
                     [](const auto&, std::string&) { return true; },
                     {"VTQ_LOCAL_TOKEN=0123456789abcdef0123456789abcde"},
                     "VTQ_LOCAL_TOKEN: a token of 31 characters is too easy to guess; it needs "
                     "at least 32"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalApiProcess, AnUnusableListenAddressStopsTheStartWithCode101) {
    vtq::test::TempDir dir;
    auto r = run_local_api(
        dir.path(),
        {"XDG_DATA_HOME=" + (dir.path() / "data").string(), "VTQ_LISTEN_ADDR=localhost:51900"}, 60);
    EXPECT_EQ(r.exit_code, 101);
    // The setting's message alone: the place in the program says nothing to whoever typed it.
    EXPECT_NE(r.err.find("VTQ_LISTEN_ADDR: `localhost` is not an IPv4 address\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Panic occurred"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(".cpp:"), std::string::npos) << r.err;
}
#endif
