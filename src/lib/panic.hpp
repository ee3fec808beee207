#pragma once
// A broken invariant is a panic: the hook runs at the point of failure (log line, standard-error
// line, fatal report), then vtq::Panic is thrown. The HTTP layer turns it into the 500 answer; on
// the main thread nothing catches it and the process ends with code 101.
#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>

namespace vtq {

// The location text of a panic: source file relative to the project, line and column.
std::string location_text(const std::source_location& where);

class Panic : public std::runtime_error {
  public:
    Panic(std::string message, std::string location)
        : std::runtime_error(message),
          message_(std::move(message)),
          location_(std::move(location)) {}
    const std::string& message() const { return message_; }
    const std::string& location() const { return location_; }

  private:
    std::string message_;
    std::string location_;
};

// Runs the panic hook and throws. The message is the panic's text payload.
[[noreturn]] void panic(std::string message,
                        const std::source_location& where = std::source_location::current());

// A setting the person starting the program typed wrong (an address, a token, a timeout): its
// message alone on the standard error and in the log, no place in the program and no fatal
// report (it is no fault of the program), then vtq::Panic is thrown as for a panic, so that the
// start stops the same way (code 101).
[[noreturn]] void refuse_setting(std::string message);

// The hook itself, for panics that do not come from vtq::panic (a foreign exception caught at
// a thread's top). `message` empty with `has_text` false means a payload that is no text.
void panic_hook(const std::string& message, bool has_text, const std::string& location);

// Sends the fatal report of a panic; installed by the error-reporting set-up. Receives the panic's
// standard description ("panicked at <location>:\n<text>") and the backtrace text.
using PanicReporter =
    std::function<void(const std::string& description, const std::string& backtrace)>;
void set_panic_reporter(PanicReporter reporter);

// The stack of the calling thread as text, one function name per line, numbered from 0; no
// source paths.
std::string capture_backtrace(std::size_t skip = 1);

// Standard output and error flushed at each line end, also into a pipe.
void line_buffered_streams();

}  // namespace vtq
