#include "lib/panic.hpp"

#include <fmt/format.h>

#include <boost/stacktrace.hpp>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string_view>

#include "lib/console_text.hpp"
#include "lib/log_service.hpp"

namespace vtq {

namespace {
std::mutex reporter_mutex;
PanicReporter& reporter() {
    static PanicReporter r;
    return r;
}
constexpr std::string_view kNoTextPayload = "Box<dyn Any>";
}  // namespace

std::string location_text(const std::source_location& where) {
    std::string_view file = where.file_name();
#ifdef VTQ_SOURCE_DIR
    constexpr std::string_view root = VTQ_SOURCE_DIR;
    if (file.starts_with(root)) file.remove_prefix(root.size());
#endif
    return fmt::format("{}:{}:{}", file, where.line(), where.column());
}

void set_panic_reporter(PanicReporter r) {
    std::lock_guard lock(reporter_mutex);
    reporter() = std::move(r);
}

std::string capture_backtrace(std::size_t skip) {
    boost::stacktrace::stacktrace st(skip + 1, static_cast<std::size_t>(-1));
    std::ostringstream out;
    for (std::size_t i = 0; i < st.size(); ++i) {
        const auto& f = st[i];
        // Function names only: the source paths would tell where and by whom the program was
        // built, which an answer to any caller has no business saying.
        out << i << ": " << (f.name().empty() ? std::string("<unknown>") : f.name()) << '\n';
    }
    return out.str();
}

void panic_hook(const std::string& message, bool has_text, const std::string& location) {
    std::string backtrace = capture_backtrace(2);
    std::string_view text = has_text ? std::string_view(message) : kNoTextPayload;
    // The message may carry request text; the line stays one line.
    std::string line = fmt::format("Panic occurred: {} at {}", escape_control(text), location);
    log::app_lib()->error(line);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::string description = "panicked at " + location;
    if (has_text) description += ":\n" + message;
    PanicReporter r;
    {
        std::lock_guard lock(reporter_mutex);
        r = reporter();
    }
    if (r) r(description, backtrace);
}

void refuse_setting(std::string message) {
    std::string line = escape_control(message);
    log::app_lib()->error(line);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    throw Panic(std::move(message), std::string());
}

void panic(std::string message, const std::source_location& where) {
    std::string location = location_text(where);
    panic_hook(message, true, location);
    throw Panic(std::move(message), std::move(location));
}

void line_buffered_streams() {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
}

}  // namespace vtq
