#include "server/session.hpp"

#include <algorithm>
#include <boost/asio/completion_condition.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/read_size.hpp>
#include <expected>
#include <utility>

#include "server/frame.hpp"

namespace vtq::server {

namespace {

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

}  // namespace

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
        const std::size_t n =
            asio::buffer_copy(asio::buffer(room.data(), room.size()), buffer_.data());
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
            // The size asked, not the one given to the callback (libstdc++ 12 may give the new
            // capacity).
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

}  // namespace vtq::server
