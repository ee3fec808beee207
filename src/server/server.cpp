#include "server/server.hpp"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/completion_condition.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lib/panic.hpp"
#include "server/extract.hpp"

namespace vtq::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

namespace {

// A request head beyond either bound is refused with 431. The page sends a handful of short
// headers; the bounds keep what a connection's head can make the process hold small (every
// header line costs an allocation of its own), and below the 64 KiB that the parser's field
// table cannot hold in one value.
constexpr std::uint32_t kHeaderLimit = 48 * 1024;
constexpr std::size_t kHeaderLines = 100;
// How long, and how much, a closing connection keeps reading what the client still sends, so
// that the client receives the answer (413, a refusal) instead of a reset. Short and capped: the
// client may be one that trickles a body it has no right to send.
constexpr auto kLingerTime = std::chrono::milliseconds(500);
constexpr std::size_t kLingerBytes = 1024 * 1024;
// A body of known length is read into a buffer that grows as its bytes arrive, from this size
// and doubling, never from the length a head announces.
constexpr std::size_t kBodyFirstStep = 64 * 1024;
// A body read into a sink goes in pieces of at most this size, each handed over once it came.
constexpr std::size_t kBodyPiece = 256 * 1024;

// Refusals made on the request head, before any body was read: their connection is not worth
// keeping for the body's sake.
constexpr unsigned kHeadRefusals[] = {400, 401, 403, 404, 405, 413, 415};
bool refused_on_head(unsigned status) {
    return std::ranges::find(kHeadRefusals, status) != std::end(kHeadRefusals);
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

// A head with a line continued on the next (obs-fold: a line end followed by a blank or a tab).
// Peers join such lines differently, so a folded header could mean one thing to a proxy and
// another here.
bool has_folded_line(std::string_view head) {
    for (std::size_t i = 0; i + 2 < head.size(); ++i) {
        if (head[i] == '\r' && head[i + 1] == '\n' && (head[i + 2] == ' ' || head[i + 2] == '\t'))
            return true;
    }
    return false;
}

// The line ends in `bytes` up to the end of the head (the empty line), that one included.
std::size_t lines_of_head(std::string_view bytes) {
    std::size_t lines = 0;
    for (std::size_t at = bytes.find('\n'); at != std::string_view::npos;
         at = bytes.find('\n', at + 1)) {
        ++lines;
        const bool blank = (at >= 1 && bytes[at - 1] == '\n') ||
                           (at >= 2 && bytes[at - 1] == '\r' && bytes[at - 2] == '\n');
        if (blank) break;
    }
    return lines;
}

// Whether the body's framing is one this server reads: no Transfer-Encoding, or exactly the one
// coding "chunked" on HTTP/1.1 or later. Any other coding (gzip, and gzip before chunked too)
// would hand the handler a body still coded; HTTP/1.0 knows no transfer coding, so its peer
// would see the body end elsewhere.
bool readable_transfer_coding(const http::request_parser<http::empty_body>& parser) {
    const auto& msg = parser.get();
    auto fields = msg.equal_range(http::field::transfer_encoding);
    if (fields.first == fields.second) return true;
    if (msg.version() < 11) return false;
    int codings = 0;
    for (auto it = fields.first; it != fields.second; ++it) {
        std::string_view list(it->value().data(), it->value().size());
        while (!list.empty()) {
            auto comma = list.find(',');
            std::string_view item = list.substr(0, comma);
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
            if (item.empty()) continue;
            if (lower_ascii(item) != "chunked") return false;
            ++codings;
        }
    }
    return codings == 1 && parser.chunked();
}

// A refusal made on a head that is not handed to the frame (past its bounds, unreadable, or not
// read one way only). Nothing in such a head is taken as said, its Origin included, so the answer
// can echo none; it names what it varies on, as every answer does.
Answer head_refusal(unsigned status) {
    Answer a = empty_answer(status);
    a.headers.emplace_back("vary", kVaryValue);
    return a;
}

// Origin-form "/p?q"; absolute-form "http://h/p?q" gives "/p?q" as well.
std::string_view origin_form(std::string_view target) {
    if (target.starts_with("http://") || target.starts_with("https://")) {
        auto start = target.find("://") + 3;
        auto slash = target.find('/', start);
        if (slash == std::string_view::npos) return "/";
        return target.substr(slash);
    }
    return target;
}

}  // namespace

struct HttpServer::Impl {
    Impl(unsigned thread_count, const ServerSettings& s)
        : head_timeout(s.head_timeout),
          idle_timeout(s.idle_timeout),
          body_timeout(s.body_timeout),
          write_timeout(s.write_timeout),
          // What a body must bring in each window: its rate times the window, at least a byte.
          body_bytes_per_window(std::max<std::size_t>(
              1, static_cast<std::size_t>(static_cast<double>(s.body_min_rate) *
                                          static_cast<double>(s.body_timeout.count()) / 1000.0))),
          max_connections(std::max<std::size_t>(1, s.max_connections)) {
        for (unsigned i = 0; i < std::max(1u, thread_count); ++i) {
            // One thread per context: its completions never have to wake another thread.
            contexts.push_back(std::make_unique<asio::io_context>(1));
        }
        acceptor.emplace(*contexts.front());
    }

    std::shared_ptr<const Frame> frame;
    const std::chrono::milliseconds head_timeout;
    const std::chrono::milliseconds idle_timeout;
    const std::chrono::milliseconds body_timeout;
    const std::chrono::milliseconds write_timeout;
    const std::size_t body_bytes_per_window;
    const std::size_t max_connections;
    // Each I/O thread runs a context of its own, and a connection lives on one context for its
    // whole life, so a request is read, handled and answered by one thread.
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::optional<tcp::acceptor> acceptor;
    std::size_t next_context = 0;
    std::vector<std::thread> threads;
    std::uint16_t port = 0;
    std::string url;

    class Session;
    std::mutex mutex;
    std::condition_variable cv;
    std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
    bool stopped = false;
    bool finished = false;  // threads joined

    asio::awaitable<void> accept_loop();
    // The next connection from the listener, made on `target`.
    asio::awaitable<std::expected<tcp::socket, beast::error_code>> accept_one(
        asio::io_context& target);
    // With the mutex held: whether there is room for one more connection, making it at the
    // bound by closing the connection that loses least by it (see Phase). Later: none can be
    // closed now, but a connection whose request has arrived will soon be read, and so free its
    // place or become one that may be closed; the newcomer waits in the listen queue meanwhile.
    enum class Room { Yes, No, Later };
    Room make_room();
    void stop();
};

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
            folded_ = has_folded_line(std::string_view(static_cast<const char*>(data.data()), used));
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
    bool folded_ = false;  // the head has a folded header line
    std::size_t head_lines_ = 0;  // of the head under way, handed to its parser
    bool broken_ = false;  // the connection cannot carry another request
    bool linger_ = false;  // close gracefully, reading what the client still sends
};

asio::awaitable<std::expected<void, Answer>> HttpServer::Impl::Session::begin_body(
    std::size_t limit) {
    if (auto len = header_->content_length(); len && *len > limit) {
        broken_ = true;
        linger_ = true;
        co_return std::unexpected(plain_text_answer(413, std::string(kLengthLimitText)));
    }
    // The body's own deadline replaces the head's (the go-ahead below is written under it too).
    stream_.expires_after(server_.body_timeout);
    if (expect_continue_ && !continue_sent_) {
        continue_sent_ = true;
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(kContinue), use_tuple);
        if (ec) {
            broken_ = true;
            co_return std::unexpected(plain_text_answer(
                400, "Failed to buffer the request body: error writing to the connection"));
        }
    }
    co_return std::expected<void, Answer>{};
}

std::optional<std::uint64_t> HttpServer::Impl::Session::announced_length() const {
    if (!header_ || header_->is_done()) return std::nullopt;
    if (auto len = header_->content_length()) return *len;
    return std::nullopt;
}

asio::awaitable<std::expected<void, Answer>> HttpServer::Impl::Session::read_into(
    BodySink& sink, std::size_t limit) {
    const auto len = announced_length();
    if (!len) co_return co_await BodySource::read_into(sink, limit);
    if (auto begun = co_await begin_body(limit); !begun) co_return begun;
    header_.reset();
    const std::size_t total = static_cast<std::size_t>(*len);
    // What the head's read buffered first, then the socket's bytes straight into the sink's room.
    std::size_t have = 0;
    while (have < total && buffer_.size() > 0) {
        const std::span<char> room = sink.room(std::min(total - have, buffer_.size()));
        const std::size_t n = asio::buffer_copy(asio::buffer(room.data(), room.size()),
                                                buffer_.data());
        buffer_.consume(n);
        sink.filled(n);
        have += n;
    }
    while (have < total) {
        const std::span<char> room = sink.room(std::min(total - have, kBodyPiece));
        auto ec = co_await read_at_rate(asio::buffer(room.data(), room.size()));
        if (ec) {
            broken_ = true;
            co_return std::unexpected(plain_text_answer(
                400, "Failed to buffer the request body: error reading a body from connection"));
        }
        sink.filled(room.size());
        have += room.size();
    }
    co_return std::expected<void, Answer>{};
}

asio::awaitable<std::expected<std::string, Answer>> HttpServer::Impl::Session::read(
    std::size_t limit) {
    auto& hp = *header_;
    if (hp.is_done()) co_return std::string();  // no body
    if (auto begun = co_await begin_body(limit); !begun) co_return std::unexpected(begun.error());
    if (auto len = hp.content_length()) {
        // A known length is read straight into its final place: what the header read already
        // buffered, then the rest from the socket, the place growing (doubling) only as what was
        // read fills it, so that a head announcing a large body holds nothing before it comes.
        header_.reset();
        const std::size_t total = static_cast<std::size_t>(*len);
        std::string body;
        std::size_t have = std::min<std::size_t>(buffer_.size(), total);
        body.resize_and_overwrite(have, [&](char* p, std::size_t) {
            asio::buffer_copy(asio::buffer(p, have), buffer_.data());
            return have;
        });
        buffer_.consume(have);
        while (have < total) {
            std::size_t next = std::min(total, std::max(kBodyFirstStep, have * 2));
            // The size asked, not the one given to the callback (libstdc++ 12 may give the new capacity).
            body.resize_and_overwrite(next, [next](char*, std::size_t) { return next; });
            auto ec = co_await read_at_rate(asio::buffer(body.data() + have, next - have));
            if (ec) {
                broken_ = true;
                co_return std::unexpected(plain_text_answer(
                    400,
                    "Failed to buffer the request body: error reading a body from connection"));
            }
            have = next;
        }
        co_return body;
    }
    http::request_parser<http::string_body> p{std::move(hp)};
    p.body_limit(limit);  // counts chunked bodies as they arrive
    auto ec = co_await parse_at_rate(p);
    header_.reset();
    if (ec == http::error::body_limit) {
        broken_ = true;
        linger_ = true;
        co_return std::unexpected(plain_text_answer(413, std::string(kLengthLimitText)));
    }
    if (ec) {
        broken_ = true;
        co_return std::unexpected(plain_text_answer(
            400, "Failed to buffer the request body: error reading a body from connection"));
    }
    co_return std::move(p.get().body());
}

asio::awaitable<bool> HttpServer::Impl::Session::discard_body() {
    if (!header_ || header_->is_done()) co_return true;
    // The answer is written: nothing more is owed on this connection until its next request,
    // so a newcomer at the connection bound may close it rather than wait for the drain.
    enter(Phase::Done);
    // The client waits for our go-ahead before sending: nothing to read, but nothing more can
    // follow on this connection either.
    if (expect_continue_ && !continue_sent_) co_return false;
    auto len = header_->content_length();
    if (len && *len > kBodyLimit) co_return false;
    std::vector<char> scratch(256 * 1024);
    if (len) {
        header_.reset();
        std::uint64_t left = *len;
        std::size_t have = std::min<std::uint64_t>(buffer_.size(), left);
        buffer_.consume(have);
        left -= have;
        while (left > 0) {
            std::size_t want = std::min<std::uint64_t>(left, scratch.size());
            if (co_await read_at_rate(asio::buffer(scratch.data(), want))) co_return false;
            left -= want;
        }
        stream_.expires_never();
        co_return true;
    }
    http::request_parser<http::buffer_body> p{std::move(*header_)};
    header_.reset();
    p.body_limit(kBodyLimit);
    while (!p.is_done()) {
        p.get().body().data = scratch.data();
        p.get().body().size = scratch.size();
        auto ec = co_await parse_at_rate(p);
        if (ec == http::error::need_buffer) continue;
        if (ec) co_return false;
    }
    stream_.expires_never();
    co_return true;
}

asio::awaitable<beast::error_code> HttpServer::Impl::Session::read_at_rate(
    asio::mutable_buffer buf) {
    // One deadline per window rather than per read: a fast client pays one timer setting for
    // each window's worth of bytes (or each large read), a trickling one is cut at its window.
    auto* p = static_cast<char*>(buf.data());
    std::size_t left = buf.size();
    while (left > 0) {
        stream_.expires_after(server_.body_timeout);
        std::size_t at_least = std::min(left, server_.body_bytes_per_window);
        auto [ec, n] = co_await asio::async_read(stream_, asio::buffer(p, left),
                                                 asio::transfer_at_least(at_least), use_tuple);
        p += n;
        left -= n;
        if (ec) co_return ec;
    }
    co_return beast::error_code{};
}

template <class Parser>
asio::awaitable<beast::error_code> HttpServer::Impl::Session::parse_at_rate(Parser& p) {
    while (!p.is_done()) {
        stream_.expires_after(server_.body_timeout);
        std::size_t window = 0;
        while (!p.is_done() && window < server_.body_bytes_per_window) {
            auto [ec, n] = co_await http::async_read_some(stream_, buffer_, p, use_tuple);
            window += n;
            if (ec) co_return ec;
        }
    }
    co_return beast::error_code{};
}

asio::awaitable<void> HttpServer::Impl::Session::write_answer(Answer a, unsigned version,
                                                              bool keep_alive, bool head,
                                                              bool refusal) {
    auto fill = [&](auto& res) {
        res.result(a.status);
        res.version(version);
        if (!a.content_type.empty()) res.set(http::field::content_type, a.content_type);
        for (const auto& [name, value] : a.headers) res.insert(name, value);
        res.keep_alive(keep_alive);
    };
    // The read deadlines must not cut an answer that a long handler made after them; the answer
    // has a deadline of its own, so that a client that does not read cannot hold it.
    stream_.expires_after(server_.write_timeout);
    // While it writes, a newcomer at the connection bound may close it (a refusal first, an
    // answer last): a client that does not read its answer must not hold a place from one that
    // does.
    enter(refusal ? Phase::Done : Phase::Writing);
    beast::error_code ec;
    if (head) {
        // The GET answer's status and headers, its length, and no body.
        http::response<http::empty_body> res;
        fill(res);
        res.content_length(a.body.size());
        http::response_serializer<http::empty_body> sr{res};
        std::tie(ec, std::ignore) = co_await http::async_write(stream_, sr, use_tuple);
    } else {
        http::response<http::string_body> res;
        fill(res);
        res.body() = std::move(a.body);
        res.prepare_payload();
        std::tie(ec, std::ignore) = co_await http::async_write(stream_, res, use_tuple);
    }
    if (ec) broken_ = true;
}

asio::awaitable<void> HttpServer::Impl::Session::linger_close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    // Nothing more is owed on this connection: a newcomer may close it at once.
    enter(Phase::Done);
    stream_.expires_after(kLingerTime);
    std::vector<char> scratch(64 * 1024);
    for (std::size_t read = 0; read < kLingerBytes;) {
        auto [rec, n] = co_await stream_.async_read_some(asio::buffer(scratch), use_tuple);
        if (rec) break;
        read += n;
    }
    stream_.socket().close(ec);
}

asio::awaitable<bool> HttpServer::Impl::Session::serve_one() {
    header_.emplace();
    header_->header_limit(kHeaderLimit);
    header_->body_limit(boost::none);  // the body's limit is the reader's business
    expect_continue_ = false;
    continue_sent_ = false;
    folded_ = false;
    head_lines_ = 0;

    enter(Phase::Waiting);
    beast::error_code ec;
    if (buffer_.size() == 0) {
        // Idle (a new connection, or between two requests): the next request has idle_timeout
        // to begin, then its head has head_timeout to arrive whole.
        stream_.expires_after(server_.idle_timeout);
        auto into = buffer_.prepare(beast::read_size(buffer_, 64 * 1024));
        auto [rec, n] = co_await stream_.async_read_some(into, use_tuple);
        if (rec) co_return false;
        buffer_.commit(n);
    }
    // A head that came whole with those bytes (the usual case) needs no further operation and no
    // head deadline.
    feed_head(ec);
    if (!ec && !header_->is_header_done()) {
        stream_.expires_after(server_.head_timeout);
        while (!ec && !header_->is_header_done()) {
            auto into = buffer_.prepare(beast::read_size(buffer_, 64 * 1024));
            auto [rec, n] = co_await stream_.async_read_some(into, use_tuple);
            if (rec) {
                // Cut in the middle of a head: refused like a malformed one.
                ec = rec == asio::error::eof && buffer_.size() != 0
                         ? beast::error_code(http::error::partial_message)
                         : rec;
                break;
            }
            buffer_.commit(n);
            feed_head(ec);
        }
    }
    enter(Phase::Busy);
    if (ec) {
        if (ec == http::error::end_of_stream || ec == asio::error::eof ||
            ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
            ec == beast::error::timeout || !stream_.socket().is_open() || buffer_.size() == 0) {
            co_return false;
        }
        unsigned status = ec == http::error::header_limit ? 431 : 400;
        linger_ = true;
        co_await write_answer(head_refusal(status), 11, false, false, true);
        co_return false;
    }

    const auto& msg = header_->get();
    if (folded_ || !readable_transfer_coding(*header_)) {
        // A transfer coding this server cannot read, or a head that peers read differently:
        // where the body ends is unknown, so nothing after the head can be trusted.
        linger_ = true;
        co_await write_answer(head_refusal(400), msg.version(), false, false, true);
        co_return false;
    }
    Request req;
    req.method_text = std::string(msg.method_string());
    req.method = method_from_name(req.method_text);
    std::string_view target = origin_form(msg.target());
    auto q = target.find('?');
    req.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
    req.headers.reserve(16);
    for (const auto& field : msg) {
        req.headers.emplace_back(lower_ascii(field.name_string()), std::string(field.value()));
    }
    if (const std::string* expect = req.header("expect")) {
        expect_continue_ = lower_ascii(*expect) == "100-continue";
    }
    req.body_source = this;
    unsigned version = msg.version();
    bool keep_alive = msg.keep_alive();
    bool head = req.method == Method::Head;

    Answer answer = co_await dispatch(*server_.frame, req);

    if (broken_) keep_alive = false;
    const bool refusal = !req.token_checked && answer.status >= 400;
    if (refusal) {
        // A refusal to a caller without the secret (or from a host or origin not allowed) is its
        // only answer on this connection: whatever it sent after, pipelined, is not served, and
        // the connection closes whether or not it reads, so that no number of such callers can
        // keep the I/O threads writing for them.
        keep_alive = false;
        linger_ = true;
    }
    if (!req.body_taken && (refused_on_head(answer.status) || !req.token_checked) && header_ &&
        !header_->is_done()) {
        // Refused before its body was read, or answered without the token (a preflight): the
        // body is not read at all, so that a caller without the secret cannot hold a connection
        // by trickling one. The answer closes the connection, which lingers briefly (so the
        // client reads the answer, not a reset).
        keep_alive = false;
        linger_ = true;
    }
    if (keep_alive && !req.body_taken) {
        // Unread body: it must leave the connection before the next request can be parsed.
        if (header_ && !header_->is_done() && expect_continue_ && !continue_sent_)
            keep_alive = false;
        if (auto len = header_ ? header_->content_length() : boost::none;
            len && *len > kBodyLimit) {
            keep_alive = false;
            linger_ = true;
        }
    }
    co_await write_answer(std::move(answer), version, keep_alive, head, refusal);
    if (broken_ || !keep_alive) co_return false;
    if (!req.body_taken) co_return co_await discard_body();
    co_return true;
}

asio::awaitable<void> HttpServer::Impl::Session::run() {
    beast::error_code ec;
    stream_.socket().set_option(tcp::no_delay(true), ec);
    while (co_await serve_one()) {
    }
    if (linger_ && stream_.socket().is_open()) {
        co_await linger_close();
    } else {
        close();
    }
}

asio::awaitable<std::expected<tcp::socket, beast::error_code>> HttpServer::Impl::accept_one(
    asio::io_context& target) {
    // accept4 rather than asio's accept: the connection is close-on-exec from its first moment,
    // so a program started meanwhile by another thread (the installer) cannot inherit it.
    for (;;) {
        int fd =
            ::accept4(acceptor->native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            tcp::socket socket(target);
            beast::error_code ec;
            socket.assign(tcp::v4(), fd, ec);
            if (ec) {
                ::close(fd);
                co_return std::unexpected(ec);
            }
            co_return socket;
        }
        int err = errno;
        if (err == EINTR || err == ECONNABORTED) continue;
        if (err != EAGAIN && err != EWOULDBLOCK)
            co_return std::unexpected(beast::error_code(err, asio::error::get_system_category()));
        auto [ec] = co_await acceptor->async_wait(tcp::acceptor::wait_read, use_tuple);
        if (ec) co_return std::unexpected(ec);
    }
}

asio::awaitable<void> HttpServer::Impl::accept_loop() {
    for (;;) {
        // A connection is waiting to be taken: only then is room made for it, and while it must
        // wait for room it stays in the listen queue, in its turn.
        {
            auto [ec] = co_await acceptor->async_wait(tcp::acceptor::wait_read, use_tuple);
            if (!acceptor->is_open() || ec == asio::error::operation_aborted) co_return;
        }
        Room room;
        {
            std::lock_guard lock(mutex);
            if (stopped) co_return;
            room = make_room();
        }
        if (room == Room::Later) {
            asio::steady_timer pause(*contexts.front(), std::chrono::milliseconds(2));
            co_await pause.async_wait(use_tuple);
            continue;
        }
        // Connections are dealt to the contexts in turn. Objects are built before the co_await
        // expression, not inside it (g++ 12 temporaries).
        auto& target = *contexts[next_context++ % contexts.size()];
        auto accepted = co_await accept_one(target);
        if (!acceptor->is_open() ||
            (!accepted && accepted.error() == asio::error::operation_aborted))
            co_return;
        if (!accepted) {
            // A failed accept (out of descriptors) does not end serving.
            asio::steady_timer pause(*contexts.front(), std::chrono::milliseconds(10));
            co_await pause.async_wait(use_tuple);
            continue;
        }
        auto session = std::make_shared<Session>(*this, std::move(*accepted));
        {
            std::lock_guard lock(mutex);
            // No room (every place holds a request under way): refused, the session's socket
            // closed as it goes.
            if (stopped || room == Room::No) continue;
            sessions.emplace(session.get(), session);
        }
        auto ex = session->executor();
        asio::co_spawn(
            ex,
            [this, session]() -> asio::awaitable<void> {
                try {
                    co_await session->run();
                } catch (...) {
                    // A session fault ends that connection only.
                }
                std::lock_guard lock(mutex);
                sessions.erase(session.get());
                cv.notify_all();
            },
            asio::detached);
    }
}

HttpServer::Impl::Room HttpServer::Impl::make_room() {
    if (sessions.size() < max_connections) return Room::Yes;
    // The connection in the phase closed first, the oldest in it; those already chosen count as
    // gone, so that a burst of newcomers does not pick the same one twice. One waiting with its
    // request arrived but not yet read is not taken: it is as good as read, and under a flood
    // the oldest such is the next to be served.
    using Phase = Session::Phase;
    std::size_t leaving = 0;
    bool arrived = false;
    std::shared_ptr<Session> victim;
    Session::PhaseSince chosen{Phase::Busy, 0};
    for (auto& [ptr, weak] : sessions) {
        if (ptr->evicting.load(std::memory_order_relaxed)) {
            ++leaving;
            continue;
        }
        const Session::PhaseSince at = ptr->phase();
        if (at.phase == Phase::Busy) continue;
        const bool better = !victim || at.phase < chosen.phase ||
                            (at.phase == chosen.phase && at.since < chosen.since);
        if (!better) continue;
        if (at.phase == Phase::Waiting && ptr->has_unread_bytes()) {
            arrived = true;
            continue;
        }
        if (auto s = weak.lock()) {
            victim = std::move(s);
            chosen = at;
        }
    }
    if (sessions.size() - leaving < max_connections) return Room::Yes;
    if (!victim) return arrived ? Room::Later : Room::No;
    // A writer's client may still read its answer: one whose request has arrived is read first.
    if (chosen.phase == Phase::Writing && arrived) return Room::Later;
    victim->evicting.store(true, std::memory_order_relaxed);
    auto ex = victim->executor();
    asio::post(ex, [victim, phase = chosen.phase] { victim->close_unless_moved_on(phase); });
    return Room::Yes;
}

void HttpServer::Impl::stop() {
    {
        std::lock_guard lock(mutex);
        if (stopped) return;
        stopped = true;
        if (threads.empty()) {
            // Bound and never served: no thread runs the acceptor, and the connections waiting
            // in its queue are refused now.
            beast::error_code ec;
            acceptor->close(ec);
            finished = true;
            cv.notify_all();
            return;
        }
    }
    asio::post(acceptor->get_executor(), [this] {
        beast::error_code ec;
        acceptor->close(ec);
    });
    std::vector<std::shared_ptr<Session>> live;
    {
        std::lock_guard lock(mutex);
        for (auto& [ptr, weak] : sessions) {
            if (auto s = weak.lock()) live.push_back(std::move(s));
        }
    }
    for (auto& s : live) asio::post(s->executor(), [s] { s->close(); });
    live.clear();
    {
        // Sessions busy in a handler finish it (and its database job) before they see the close.
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(10), [this] { return sessions.empty(); });
    }
    for (auto& context : contexts) context->stop();
    for (auto& t : threads) {
        if (t.joinable()) t.join();
    }
    std::lock_guard lock(mutex);
    finished = true;
    cv.notify_all();
}

unsigned default_thread_count() { return std::max(2u, std::thread::hardware_concurrency()); }

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() { stop(); }

std::unique_ptr<HttpServer> HttpServer::bind(const ServerSettings& settings, unsigned threads) {
    auto impl = std::make_unique<Impl>(threads, settings);
    beast::error_code ec;
    auto address = asio::ip::make_address_v4(settings.listen_address, ec);
    if (ec)
        panic(fmt::format("invalid listen address {}: {}", settings.listen_address, ec.message()));
    tcp::endpoint endpoint(address, settings.listen_port);
    auto fail = [&](std::string_view what) {
        panic(fmt::format("cannot {} {}:{}: {} (os error {})", what, settings.listen_address,
                          settings.listen_port, ec.message(), ec.value()));
    };
    auto& acceptor = *impl->acceptor;
    // Made close-on-exec (asio's open is not), so that no program started later inherits it.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) ec.assign(errno, asio::error::get_system_category());
    if (!ec) acceptor.assign(endpoint.protocol(), listener, ec);
    if (ec) {
        if (listener >= 0) ::close(listener);
        fail("open a listener for");
    }
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    acceptor.bind(endpoint, ec);
    if (ec) fail("bind");
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) fail("listen on");
    auto local = acceptor.local_endpoint(ec);
    if (ec) fail("read the local address of");
    impl->port = local.port();
    impl->url = fmt::format("http://{}:{}", local.address().to_string(), local.port());
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

void HttpServer::serve(std::shared_ptr<const Frame> frame) {
    Impl& impl = *impl_;
    // Held throughout, so that a stop() from another thread sees either no thread or all.
    std::lock_guard lock(impl.mutex);
    if (impl.stopped || !impl.threads.empty()) return;
    impl.frame = std::move(frame);
    asio::co_spawn(*impl.contexts.front(), impl.accept_loop(), asio::detached);
    for (auto& context : impl.contexts) {
        impl.threads.emplace_back([c = context.get()] {
            // Contexts without a connection yet wait for one instead of returning.
            auto guard = asio::make_work_guard(*c);
            c->run();
        });
    }
}

std::unique_ptr<HttpServer> HttpServer::start(const ServerSettings& settings,
                                              std::shared_ptr<const Frame> frame,
                                              unsigned threads) {
    auto http = bind(settings, threads);
    http->serve(std::move(frame));
    return http;
}

std::uint16_t HttpServer::port() const { return impl_->port; }
const std::string& HttpServer::url() const { return impl_->url; }

void HttpServer::stop() {
    if (impl_) impl_->stop();
}

void HttpServer::wait() {
    std::unique_lock lock(impl_->mutex);
    impl_->cv.wait(lock, [this] { return impl_->finished; });
}

}  // namespace vtq::server
