#pragma once
// The benchmarks' load client: plain keep-alive sockets on loopback, answers read by their length,
// so that the figures measure the server and not a client library. Every request carries the
// local API token; back ends started by the benchmarks take the same one from VTQ_LOCAL_TOKEN.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace vtq::bench {

inline constexpr const char* kBenchLocalToken = "vtq-bench-local-token-0123456789";
inline const bool kBenchLocalTokenSet = [] {
    ::setenv("VTQ_LOCAL_TOKEN", kBenchLocalToken, 1);
    return true;
}();

// The request with the token header added after its request line (once).
inline std::string with_local_token(std::string request) {
    if (request.find("\r\nX-VTQ-Local-Token:") != std::string::npos) return request;
    auto line_end = request.find("\r\n");
    if (line_end == std::string::npos) return request;
    request.insert(line_end + 2, std::string("X-VTQ-Local-Token: ") + kBenchLocalToken + "\r\n");
    return request;
}

struct LoadResult {
    double rps = 0, p50_us = 0, p99_us = 0;
    long errors = 0;
};

inline int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

inline bool round_trip(int fd, const std::string& request, std::string& buf) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        return false;
    }
    buf.clear();
    std::size_t head_end = std::string::npos, total = 0;
    char chunk[16384];
    for (;;) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buf.append(chunk, static_cast<std::size_t>(n));
        if (head_end == std::string::npos) {
            head_end = buf.find("\r\n\r\n");
            if (head_end == std::string::npos) continue;
            auto cl = buf.find("Content-Length: ");
            if (cl == std::string::npos) cl = buf.find("content-length: ");
            if (cl == std::string::npos) return false;
            total = head_end + 4 + std::stoul(buf.substr(cl + 16));
        }
        if (buf.size() >= total) return buf.compare(9, 3, "200") == 0;
    }
}

// `count` keep-alive clients, client i sending requests[i % size] again and again on its own
// connection; latencies are kept only between the warm-up and the end of the phase.
// The figures of a load phase after a warm-up.
inline LoadResult run_load(std::uint16_t port, const std::vector<std::string>& given, int count,
                           std::chrono::milliseconds warm_up, std::chrono::milliseconds phase) {
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> requests;
    requests.reserve(given.size());
    for (const auto& r : given) requests.push_back(with_local_token(r));
    std::atomic<bool> measuring{false}, done{false};
    std::atomic<long> errors{0};
    std::vector<std::vector<std::uint32_t>> latencies(static_cast<std::size_t>(count));
    std::vector<std::thread> clients;
    for (int i = 0; i < count; ++i) {
        clients.emplace_back([&, i] {
            int fd = connect_to(port);
            if (fd < 0) {
                ++errors;
                return;
            }
            std::string buf;
            latencies[static_cast<std::size_t>(i)].reserve(1 << 20);
            while (!done.load(std::memory_order_relaxed)) {
                auto t0 = Clock::now();
                if (!round_trip(fd, requests[static_cast<std::size_t>(i) % requests.size()], buf)) {
                    ++errors;
                    break;
                }
                if (measuring.load(std::memory_order_relaxed)) {
                    latencies[i].push_back(static_cast<std::uint32_t>(
                        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0)
                            .count()));
                }
            }
            ::close(fd);
        });
    }
    std::this_thread::sleep_for(warm_up);
    measuring = true;
    auto start = Clock::now();
    std::this_thread::sleep_for(phase);
    measuring = false;
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    done = true;
    for (auto& t : clients) t.join();
    std::vector<std::uint32_t> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    LoadResult r;
    r.errors = errors.load();
    if (all.empty()) return r;
    std::sort(all.begin(), all.end());
    r.rps = static_cast<double>(all.size()) / seconds;
    r.p50_us = all[all.size() / 2];
    r.p99_us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return r;
}

}  // namespace vtq::bench
