#pragma once
// build/vtq-local-api as a child process on a data folder of the test's, for the crash and
// full-disk tests: started on a free port with a known local token, its standard output read as
// it comes, killed (SIGKILL, like a power cut) or left to end; and the database file read beside
// it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../http_test_client.hpp"
#include "../test_support.hpp"
#include "lib/app_handle.hpp"

    namespace vtq::test {

    inline constexpr const char* kLocalToken = "reliability-test-token-0123456789abcdef";

    inline std::filesystem::path local_api_binary() {
        return std::filesystem::path(VTQ_BUILD_DIR) / "vtq-local-api";
    }
    // The environment that preloads the write-budget shim: writes below `folder` fail with ENOSPC
    // once the byte count in `budget_file` is spent.
    inline std::vector<std::string> write_budget_env(const std::filesystem::path& folder,
                                                     const std::filesystem::path& budget_file) {
        return {"LD_PRELOAD=" +
                    (std::filesystem::path(VTQ_BUILD_DIR) / "libvtq_write_budget.so").string(),
                "VTQ_WRITE_BUDGET_DIR=" + folder.string(),
                "VTQ_WRITE_BUDGET_FILE=" + budget_file.string()};
    }

    // How many rounds a randomised test runs: VTQ_RELIABILITY_ROUNDS, or the given default.
    inline int reliability_rounds(int fallback) {
        if (const char* v = std::getenv("VTQ_RELIABILITY_ROUNDS"); v && std::atoi(v) > 0)
            return std::atoi(v);
        return fallback;
    }

    class LocalApiProcess {
      public:
        // Starts the program with XDG_DATA_HOME=`data_root` and the extra "NAME=value" entries.
        LocalApiProcess(const std::filesystem::path& data_root, std::vector<std::string> env = {}) {
            int pipe_fds[2];
            if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
            env.insert(env.begin(),
                       {"XDG_DATA_HOME=" + data_root.string(), "VTQ_LISTEN_ADDR=127.0.0.1:0",
                        std::string("VTQ_LOCAL_TOKEN=") + kLocalToken, "VTQ_ERROR_REPORT_DSN="});
            for (const auto& e : env) {
                if (e.starts_with("LD_PRELOAD=")) {
                    // Under AddressSanitizer the preloaded shim comes before the sanitizer's
                    // runtime.
                    const char* asan = std::getenv("ASAN_OPTIONS");
                    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                  ":verify_asan_link_order=0");
                    break;
                }
            }
            const std::string exe = local_api_binary().string();
            pid_ = ::fork();
            if (pid_ == 0) {
                ::dup2(pipe_fds[1], STDOUT_FILENO);
                int null_fd = ::open("/dev/null", O_WRONLY);
                if (!std::getenv("VTQ_RELIABILITY_STDERR")) ::dup2(null_fd, STDERR_FILENO);
                for (auto& e : env) ::putenv(e.data());
                ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ::close(pipe_fds[1]);
            read_fd_ = pipe_fds[0];
            reader_ = std::thread([this] { read_output(); });
        }
        ~LocalApiProcess() {
            kill();
            if (reader_.joinable()) reader_.join();
            ::close(read_fd_);
        }
        LocalApiProcess(const LocalApiProcess&) = delete;
        LocalApiProcess& operator=(const LocalApiProcess&) = delete;

        // Waits for the start line; the port it shows, or nullopt when the program ended first.
        std::optional<std::uint16_t> wait_started(
            std::chrono::seconds timeout = std::chrono::seconds(60)) {
            static constexpr std::string_view kStart = "Server started on http://127.0.0.1:";
            std::unique_lock lock(mutex_);
            cv_.wait_for(lock, timeout,
                         [&] { return ended_ || output_.find(kStart) != std::string::npos; });
            auto at = output_.find(kStart);
            if (at == std::string::npos) return std::nullopt;
            port_ = static_cast<std::uint16_t>(std::stoi(output_.substr(at + kStart.size())));
            return port_;
        }
        std::string output() {
            std::lock_guard lock(mutex_);
            return output_;
        }
        std::uint16_t port() const { return port_; }

        // SIGKILL, then reaped. Returns the wait status.
        int kill() {
            if (pid_ > 0 && !reaped_) {
                ::kill(pid_, SIGKILL);
                return wait();
            }
            return status_;
        }
        pid_t pid() const { return pid_; }
        void send_signal(int sig) {
            if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
        }
        // Waits for the program to end on its own; its exit code (128 + signal when killed).
        int wait() {
            if (!reaped_) {
                ::waitpid(pid_, &status_, 0);
                reaped_ = true;
            }
            return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
        }
        bool running() {
            if (reaped_) return false;
            int st = 0;
            pid_t r = ::waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                status_ = st;
                reaped_ = true;
                return false;
            }
            return true;
        }

        // One request with the local token, on a connection of its own.
        HttpResponse request(std::string_view method, std::string_view target,
                             std::string_view body = {}) const {
            std::vector<std::pair<std::string, std::string>> headers = {
                {"X-VTQ-Local-Token", kLocalToken}};
            if (!body.empty() || method == "POST")
                headers.emplace_back("Content-Type", "application/json");
            try {
                HttpConnection c(port_);
                return c.request(method, target, headers, body);
            } catch (const std::exception&) {
                return {};  // refused: the program is gone
            }
        }

      private:
        void read_output() {
            char buf[4096];
            for (;;) {
                ssize_t n = ::read(read_fd_, buf, sizeof buf);
                if (n <= 0) break;
                std::lock_guard lock(mutex_);
                output_.append(buf, static_cast<std::size_t>(n));
                cv_.notify_all();
            }
            std::lock_guard lock(mutex_);
            ended_ = true;
            cv_.notify_all();
        }

        pid_t pid_ = -1;
        int read_fd_ = -1;
        int status_ = 0;
        bool reaped_ = false;
        std::uint16_t port_ = 0;
        std::thread reader_;
        std::mutex mutex_;
        std::condition_variable cv_;
        std::string output_;
        bool ended_ = false;
    };

    // A read-write handle on a database file (opening a WAL file replays or discards its log), with
    // one-value and many-row queries whose values come joined by '|'.
    class DbFile {
      public:
        explicit DbFile(const std::filesystem::path& path) {
            if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
                ADD_FAILURE() << "cannot open " << path;
            sqlite3_busy_timeout(db_, 5000);
        }
        ~DbFile() { sqlite3_close(db_); }
        DbFile(const DbFile&) = delete;
        DbFile& operator=(const DbFile&) = delete;

        std::vector<std::string> rows(const std::string& sql) { return joined_rows(db_, sql); }
        std::string scalar(const std::string& sql) {
            auto r = rows(sql);
            return r.empty() ? "" : r.front();
        }
        bool has_column(const std::string& table, const std::string& column) {
            for (const auto& r : rows("SELECT name FROM pragma_table_info('" + table + "')"))
                if (r == column) return true;
            return false;
        }
        sqlite3* raw() const { return db_; }

      private:
        sqlite3* db_ = nullptr;
    };

    inline std::filesystem::path data_folder(const std::filesystem::path& data_root) {
        return data_root / kAppIdentifier;
    }

}  // namespace vtq::test
