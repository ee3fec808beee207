#include "server/server.hpp"

#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>

#include "lib/panic.hpp"
#include "server/listener.hpp"
#include "server/session.hpp"

namespace vtq::server {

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
