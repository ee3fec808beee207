#pragma once
// The benchmarks' load client: plain keep-alive sockets on loopback, answers read by their length,
// so that the figures measure the server and not a client library.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace vtq::bench {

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

}  // namespace vtq::bench
