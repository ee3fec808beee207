#pragma once
// The listener's state, shared by the listener (server.cpp) and its sessions (session.cpp):
// the I/O contexts and their threads, the acceptor, the live sessions and the connection bound.
// Inside the server only.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/server.hpp"

namespace vtq::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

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

}  // namespace vtq::server
