#pragma once
// One connection: its requests read head first, each handed to the frame, the body pulled only
// when a handler asks (BodySource), the answer written, the connection kept or closed. Inside the
// server only.
#include <sys/ioctl.h>

#include <atomic>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "server/extract.hpp"
#include "server/http_head.hpp"
#include "server/listener.hpp"

namespace vtq::server {

namespace http = beast::http;

class HttpServer::Impl::Session : public std::enable_shared_from_this<Session>, public BodySource {
  public:
    Session(Impl& server, tcp::socket socket)
        : server_(server), fd_(socket.native_handle()), stream_(std::move(socket)) {}

    // Whether bytes the session has not read yet wait on its socket: a request that has arrived
    // (the next head, or the rest of one). Asked by the listener's thread; the descriptor may be
    // closed meanwhile, and the answer is then only a hint for one choice.
    bool has_unread_bytes() const {
        int n = 0;
        return ::ioctl(fd_, FIONREAD, &n) == 0 && n > 0;
    }

    // What the connection is doing, in the order in which the connection bound closes them for
    // a newcomer (a newcomer has sent nothing yet, so nothing valid): first those owed nothing
    // more, then those waiting for a request, and only when every other place holds a request
    // under way, those writing an answer that their client does not take. A request read (its
    // token checked) is never cut before its answer is written.
    enum class Phase : std::uint8_t {
        Busy = 0,     // a request read and being handled: never closed for a newcomer
        Done = 1,     // refused (writing the refusal, lingering), or draining an unread body
        Waiting = 2,  // for a request: a new connection, an idle one, a head in progress
        Writing = 3,  // an answer that is no refusal
    };
    // The phase and since when the connection is in it, in one word so that the listener's
    // thread, which reads it to choose whom to close, never sees one without the other.
    struct PhaseSince {
        Phase phase;
        std::int64_t since;  // steady-clock ticks
    };
    PhaseSince phase() const {
        const std::uint64_t word = phase_.load(std::memory_order_relaxed);
        return {static_cast<Phase>(word & 3), static_cast<std::int64_t>(word >> 2)};
    }
    // Chosen to make room; cleared again when the session turned out busy.
    std::atomic<bool> evicting{false};
    // On the session's thread: closes the connection unless it has moved, since it was chosen
    // in `chosen`, to a phase closed later (or never).
    void close_unless_moved_on(Phase chosen) {
        const Phase now = phase().phase;
        if (now != Phase::Busy && now <= chosen) {
            close();
        } else {
            evicting.store(false, std::memory_order_relaxed);
        }
    }

    asio::awaitable<void> run();
    asio::awaitable<std::expected<std::string, Answer>> read(std::size_t limit) override;
    std::optional<std::uint64_t> announced_length() const override;
    asio::awaitable<std::expected<void, Answer>> read_into(BodySink& sink,
                                                           std::size_t limit) override;

    void close() {
        // Runs on the session's strand.
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.socket().close(ec);
    }
    tcp::socket::executor_type executor() { return stream_.socket().get_executor(); }

  private:
    asio::awaitable<bool> serve_one();
    // `refusal`: the answer refuses a caller whose token was not accepted.
    asio::awaitable<void> write_answer(Answer a, unsigned version, bool keep_alive, bool head,
                                       bool refusal);
    asio::awaitable<bool> discard_body();
    // Before a body is read: 413 past `limit`, else the body's deadline and the go-ahead that
    // a client waiting for it needs.
    asio::awaitable<std::expected<void, Answer>> begin_body(std::size_t limit);
    asio::awaitable<void> linger_close();
    // Fills `buf` from what was buffered and then the socket, at no less than the body rate.
    asio::awaitable<beast::error_code> read_at_rate(asio::mutable_buffer buf);
    // Reads a body through a parser (chunked), at no less than the body rate.
    template <class Parser>
    asio::awaitable<beast::error_code> parse_at_rate(Parser& p);
    // Hands what is buffered to the head parser; a head that is complete is checked for folded
    // lines before its bytes leave the buffer.
    void feed_head(beast::error_code& ec) {
        auto data = buffer_.data();
        // The lines are counted before the parser sees them, so that a head of many small
        // headers is refused before its fields are made.
        const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
        if (head_lines_ + lines_of_head(bytes) > kHeaderLines) {
            ec = http::error::header_limit;
            return;
        }
        std::size_t used = 0;
        try {
            used = header_->put(data, ec);
        } catch (const std::length_error&) {
            ec = http::error::header_limit;
            return;
        }
        head_lines_ += lines_of_head(bytes.substr(0, used));
        if (header_->is_header_done()) {
            folded_ =
                has_folded_line(std::string_view(static_cast<const char*>(data.data()), used));
        }
        buffer_.consume(used);
        if (ec == http::error::need_more) ec = {};
    }
    static std::uint64_t phase_word(Phase p) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        return (static_cast<std::uint64_t>(now) << 2) | static_cast<std::uint64_t>(p);
    }
    // Only the session's thread changes the phase. Staying in a phase keeps its start: a
    // connection waits since its accept, a refusal is owed nothing since it was made.
    void enter(Phase p) {
        if (p != Phase::Busy && phase().phase == p) return;
        phase_.store(phase_word(p), std::memory_order_relaxed);
    }

    Impl& server_;
    const int fd_;
    std::atomic<std::uint64_t> phase_{phase_word(Phase::Waiting)};
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> header_;
    bool expect_continue_ = false;
    bool continue_sent_ = false;
    bool folded_ = false;         // the head has a folded header line
    std::size_t head_lines_ = 0;  // of the head under way, handed to its parser
    bool broken_ = false;         // the connection cannot carry another request
    bool linger_ = false;         // close gracefully, reading what the client still sends
};

}  // namespace vtq::server
