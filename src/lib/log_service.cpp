#include "lib/log_service.hpp"

#include <fcntl.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "lib/private_files.hpp"

namespace vtq::log {

namespace {

// Level in capitals as the line format wants it ("WARN", not "warning").
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        std::string_view text;
        switch (msg.level) {
            case spdlog::level::trace:
                text = "TRACE";
                break;
            case spdlog::level::debug:
                text = "DEBUG";
                break;
            case spdlog::level::info:
                text = "INFO";
                break;
            case spdlog::level::warn:
                text = "WARN";
                break;
            case spdlog::level::err:
                text = "ERROR";
                break;
            case spdlog::level::critical:
                text = "ERROR";
                break;
            default:
                text = "OFF";
                break;
        }
        dest.append(text.data(), text.data() + text.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<UpperLevelFlag>();
    }
};

// Keep-one rotation: when the next line would pass the limit, the file is deleted and restarted.
// A line longer than the limit is still written whole into an empty file.
class KeepOneFileSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    explicit KeepOneFileSink(std::filesystem::path path) : path_(std::move(path)) {}

    bool open() {
        file_ = open_private(path_, false);
        if (!file_) return false;
        std::error_code ec;
        size_ = static_cast<std::size_t>(std::filesystem::file_size(path_, ec));
        if (ec) size_ = 0;
        if (size_ >= kMaxLogFileSize) rotate();
        return file_ != nullptr;
    }

    ~KeepOneFileSink() override {
        if (file_) std::fclose(file_);
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        if (size_ > 0 && size_ + line.size() > kMaxLogFileSize) rotate();
        if (!file_) return;
        if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
            std::fflush(file_) != 0) {
            std::fputs("app.log: a log record could not be written\n", stderr);
            return;
        }
        size_ += line.size();
    }
    void flush_() override {
        if (file_) std::fflush(file_);
    }

  private:
    // The log names tickets and sessions: 0600, whatever the umask; never through a link.
    static std::FILE* open_private(const std::filesystem::path& path, bool truncate) {
        int fd =
            ::open(path.c_str(),
                   O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND),
                   kPrivateFileMode);
        if (fd < 0) return nullptr;
        (void)::fchmod(fd, kPrivateFileMode);
        std::FILE* f = ::fdopen(fd, truncate ? "wb" : "ab");
        if (f == nullptr) ::close(fd);
        return f;
    }

    void rotate() {
        if (file_) std::fclose(file_);
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        file_ = open_private(path_, true);
        size_ = 0;
        if (!file_) std::fputs("app.log: the log file could not be restarted\n", stderr);
    }

    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    std::size_t size_ = 0;
};

struct Registry {
    std::mutex mutex;
    std::shared_ptr<KeepOneFileSink> sink;
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
    static Registry r;
    return r;
}

void attach(spdlog::logger& logger, const std::shared_ptr<KeepOneFileSink>& sink) {
    logger.sinks().clear();
    if (sink) logger.sinks().push_back(sink);
    logger.set_level(spdlog::level::info);
    logger.flush_on(spdlog::level::trace);
}

}  // namespace

bool init_log_service(const std::filesystem::path& folder) {
    std::string refused;
    if (!make_private_dir(folder, &refused)) {
        std::fprintf(stderr, "app.log: %s\n", refused.c_str());
        return false;
    }
    auto sink = std::make_shared<KeepOneFileSink>(folder / "app.log");
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    formatter->add_flag<UpperLevelFlag>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%*] %v");
    sink->set_formatter(std::move(formatter));
    if (!sink->open()) {
        std::fprintf(stderr, "app.log: cannot open %s\n", (folder / "app.log").c_str());
        return false;
    }
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.sink = sink;
    for (auto& [name, logger] : r.loggers) attach(*logger, sink);
    return true;
}

std::shared_ptr<spdlog::logger> target(std::string_view name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.loggers.find(name); it != r.loggers.end()) return it->second;
    auto logger = std::make_shared<spdlog::logger>(std::string(name));
    attach(*logger, r.sink);
    r.loggers.emplace(std::string(name), logger);
    return logger;
}

}  // namespace vtq::log
