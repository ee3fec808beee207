#pragma once
// The server's settings, from the environment, all with defaults:
//   VTQ_LISTEN_ADDR      IPv4 address:port to bind, default 127.0.0.1:51900 (port 0: any free port)
//   VTQ_ALLOWED_ORIGINS  extra allowed Origin values, comma-separated
//   VTQ_ALLOWED_HOSTS    extra allowed Host names (name, or name:port), comma-separated
//   VTQ_LOCAL_TOKEN      the secret every caller sends in X-VTQ-Local-Token, at least 32
//                        characters (default: a fresh random one at each start)
//   VTQ_HEAD_TIMEOUT     seconds a request head may take to arrive whole, default 10
//   VTQ_IDLE_TIMEOUT     seconds a keep-alive connection may wait for its next request, default 60
//   VTQ_BODY_TIMEOUT     seconds of each window in which a body must bring its share, default 10
//   VTQ_BODY_MIN_RATE    bytes per second a body must arrive at, over each window, default 1024
//   VTQ_WRITE_TIMEOUT    seconds an answer may take to be written whole, default 30
//   VTQ_MAX_CONNECTIONS  open connections at most, default 256
// Durations are decimal seconds ("0.5" allowed), all above zero.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vtq::server {

struct ServerSettings {
    std::string listen_address = "127.0.0.1";
    std::uint16_t listen_port = 51900;
    std::vector<std::string> allowed_origins;
    std::vector<std::string> allowed_hosts;
    // Empty: VTQ_LOCAL_TOKEN when set, otherwise a fresh random token, chosen when serving starts.
    std::string local_token;

    // Stuck and slow clients. A connection waits idle_timeout at most for the first byte of its
    // next request (the first one too); from that byte the head has head_timeout to arrive
    // whole; a body must bring
    // body_min_rate bytes a second over every window of body_timeout (or its rest), else the
    // connection is closed. Past max_connections, a new connection closes the one that has waited
    // longest for a request (idle, or still sending its head); when every connection is busy
    // with a request, the new one is closed at once. An answer the client does not read within
    // write_timeout is dropped with its connection.
    std::chrono::milliseconds head_timeout{10'000};
    std::chrono::milliseconds idle_timeout{60'000};
    std::chrono::milliseconds body_timeout{10'000};
    std::chrono::milliseconds write_timeout{30'000};
    std::size_t body_min_rate = 1024;
    std::size_t max_connections = 256;

    // Why a variable cannot be used, naming the variable.
    static std::expected<ServerSettings, std::string> from_environment();
};

// Decimal seconds above zero ("10", "0.5"), at millisecond precision.
std::expected<std::chrono::milliseconds, std::string> parse_seconds(std::string_view text);

// "a.b.c.d:port" (a literal IPv4 address, no name resolution).
std::expected<std::pair<std::string, std::uint16_t>, std::string> parse_listen_address(
    std::string_view text);

// 32 random bytes in URL-safe base64 without padding (43 characters).
std::string random_url_safe_token();

// A shorter secret set by hand can be guessed; the random one has 43 characters.
inline constexpr std::size_t kMinLocalTokenLength = 32;

// VTQ_LOCAL_TOKEN, empty when unset or empty; refused, naming the variable, when shorter than
// kMinLocalTokenLength.
std::expected<std::string, std::string> local_token_from_environment();

// The caller secret to serve with: `fixed` when not empty, else VTQ_LOCAL_TOKEN when set (a panic
// when it is refused), else 32 random bytes in URL-safe base64 without
// padding (43 characters).
std::string resolve_local_token(std::string_view fixed = {});

// Comma-separated list, entries trimmed, empty ones dropped.
std::vector<std::string> split_list(std::string_view text);

}  // namespace vtq::server
