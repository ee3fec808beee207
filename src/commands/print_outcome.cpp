#include "commands/print_outcome.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "commands/command_args.hpp"

namespace vtq::commands {

namespace {

std::string bounded(std::string_view text) {
    if (text.size() <= kPrintErrorBytes) return std::string(text);
    std::size_t end = kPrintErrorBytes;
    // Back to the first byte of a character (continuation bytes are 10xxxxxx).
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end)) + "\u2026";
}

std::string system_error(std::string_view what, const std::filesystem::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

std::string print_outcome_json(const PrintOutcome& outcome) {
    const char* end = outcome.end == PrintEnd::Printed     ? "printed"
                      : outcome.end == PrintEnd::Cancelled ? "cancelled"
                                                           : "failed";
    std::string json = std::string("{\"outcome\":\"") + end + "\",\"printer\":" +
                       (outcome.printer.empty() ? std::string("null") : json_quote(outcome.printer));
    if (outcome.end == PrintEnd::Failed) json += ",\"error\":" + json_quote(bounded(outcome.error));
    return json + "}";
}

std::string print_state_json(std::string_view printer) {
    return std::string("{\"chosen\":") + (printer.empty() ? "false" : "true") + ",\"printer\":" +
           (printer.empty() ? std::string("null") : json_quote(std::string(printer))) + "}";
}

void PrintRun::dialog_answered(bool print, std::string chosen_printer) {
    if (!print) ended_ = true;
    if (outcome_) return;
    if (!print) {
        outcome_ = PrintOutcome{PrintEnd::Cancelled, printer_, {}};
        return;
    }
    printer_ = std::move(chosen_printer);
}

void PrintRun::failed(std::string_view message) {
    if (outcome_) return;
    outcome_ = PrintOutcome{PrintEnd::Failed, printer_,
                            message.empty() ? std::string("erreur d'impression") : bounded(message)};
}

void PrintRun::finished() {
    ended_ = true;
    if (outcome_) return;
    outcome_ = PrintOutcome{PrintEnd::Printed, printer_, {}};
}

std::optional<PrintOutcome> PrintRun::take_answer() {
    if (!outcome_ || answered_) return std::nullopt;
    answered_ = true;
    return outcome_;
}

bool PrintRun::take_release() {
    if (!returned_ || !ended_ || released_) return false;
    released_ = true;
    return true;
}

std::expected<std::optional<std::string>, std::string> read_settings_file(
    const std::filesystem::path& path, std::size_t max_bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return std::unexpected(system_error("cannot open", path));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) > max_bytes) {
        ::close(fd);
        return std::unexpected("not a small regular file: " + path.string());
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            auto error = system_error("cannot read", path);
            ::close(fd);
            return std::unexpected(error);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > max_bytes) {
            ::close(fd);
            return std::unexpected("not a small regular file: " + path.string());
        }
    }
    ::close(fd);
    return std::optional<std::string>(std::move(text));
}

std::expected<void, std::string> replace_settings_file(const std::filesystem::path& path,
                                                       std::string_view text) {
    std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    // mkstemp makes the file 0600 and exclusively: nothing of another account's is written to.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(system_error("cannot create", temp));
    auto fail = [&](std::string_view what) {
        auto error = system_error(what, temp);
        ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(error);
    };
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("cannot write");
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("cannot flush");
    if (::close(fd) != 0) {
        auto error = system_error("cannot close", temp);
        ::unlink(temp.c_str());
        return std::unexpected(error);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        auto error = system_error("cannot rename", temp);
        ::unlink(temp.c_str());
        return std::unexpected(error);
    }
    // The rename itself reaches the disk with its folder.
    int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace vtq::commands
