/*
 * Runs a small HTTP server inside the test process so that a test can inspect what a client posts
 * to the address given by dsn(). The constructor opens the listening socket and starts one thread,
 * which takes connections one at a time, reads a whole request, answers it and then stores it.
 * Tests block in the wait methods, which share a mutex and condition variable with that thread.
 * The free functions at the end pick an event out of a stored body and search text.
 */
#pragma once
// A local receiver of error reports on 127.0.0.1 (a plain-http DSN, allowed for loopback hosts
// only): it records each request and answers 200 unless told to stay silent.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vtq::test {

using namespace std::chrono_literals;

inline constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
inline constexpr const char* kProject = "1234567890123456";

struct Received {
    std::string request_line;
    std::string head;  // header lines as sent
    std::string body;
};

// Accepts connections and records each request; answers 200 unless told to stay silent.
class Receiver {
  public:
    explicit Receiver(bool silent = false) : silent_(silent) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        // The port stays zero, so the system picks a free one and parallel tests don't collide.
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        // Reads back the port the system chose, which dsn() needs.
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, when the socket is listening and every member the loop uses is
        // initialised.
        thread_ = std::thread([this] { loop(); });
    }
    // The shutdown makes a blocked accept fail, which ends the loop so that the join returns. Only
    // then is open_ read, without a lock, as the thread that fills it has ended.
    ~Receiver() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
        for (int c : open_) ::close(c);
    }

    std::string dsn() const {
        return fmt::format("http://{}@127.0.0.1:{}/{}", kKey, port_, kProject);
    }

    // Waits until `n` requests have arrived (or the time-out passed).
    std::vector<Received> wait_for(std::size_t n, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, timeout, [&] { return received_.size() >= n; });
        // A copy taken under the lock; after a time-out it may hold fewer than n requests.
        return received_;
    }
    // Waits until `n` connections have been accepted (or the time-out passed); true if they were.
    bool wait_accepted(std::size_t n, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return accepted_ >= n; });
    }

  private:
    void loop() {
        for (;;) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            {
                std::lock_guard lock(mutex_);
                ++accepted_;
            }
            cv_.notify_all();
            if (silent_) {
                // Kept open unanswered, so the client waits for a reply instead of seeing a closed
                // connection.
                open_.push_back(c);
                continue;
            }
            std::string data;
            char buf[8192];
            std::size_t end;
            // The headers may arrive in several pieces, so reading goes on until the blank line
            // that ends them.
            while ((end = data.find("\r\n\r\n")) == std::string::npos) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                data.append(buf, static_cast<std::size_t>(n));
            }
            Received r;
            r.request_line = data.substr(0, data.find("\r\n"));
            r.head = data.substr(0, end);
            std::size_t length = 0;
            // Header names are case-insensitive; the search uses a lowered copy and head stays as
            // sent.
            std::string lower = r.head;
            for (char& ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (auto p = lower.find("content-length:"); p != std::string::npos) {
                // The name and colon take 15 characters; stoul skips the space and stops at the
                // line end, so "Content-Length: 42" gives 42.
                length = std::stoul(lower.substr(p + 15));
            }
            // Body bytes that came along with the headers count towards the length.
            std::string body = data.substr(end + 4);
            while (body.size() < length) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                body.append(buf, static_cast<std::size_t>(n));
            }
            r.body = body;
            static constexpr std::string_view ok =
                "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            ::send(c, ok.data(), ok.size(), MSG_NOSIGNAL);
            ::close(c);
            {
                std::lock_guard lock(mutex_);
                // Stored after the reply is sent, so a request seen by wait_for has already been
                // answered.
                received_.push_back(std::move(r));
            }
            cv_.notify_all();
        }
    }

    bool silent_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::vector<int> open_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Received> received_;
    std::size_t accepted_ = 0;
};

// The event item of an envelope: its third line.
inline std::string event_of(const Received& r) {
    // With fewer than three lines the result is empty.
    std::istringstream in(r.body);
    std::string header, item, event;
    std::getline(in, header);
    std::getline(in, item);
    std::getline(in, event);
    return event;
}

inline bool has(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

}  // namespace vtq::test
