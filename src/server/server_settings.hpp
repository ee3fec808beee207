#pragma once
// The server's settings, from the environment, all with defaults:
//   VTQ_LISTEN_ADDR      IPv4 address:port to bind, default 127.0.0.1:51900 (port 0: any free port)
//   VTQ_ALLOWED_ORIGINS  extra allowed Origin values, comma-separated
//   VTQ_ALLOWED_HOSTS    extra allowed Host names (name, or name:port), comma-separated
//   VTQ_LOCAL_TOKEN      the secret every caller sends in X-VTQ-Local-Token (default: a fresh
//                        random one at each start)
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

    // Why a variable cannot be used, naming the variable.
    static std::expected<ServerSettings, std::string> from_environment();
};

// "a.b.c.d:port" (a literal IPv4 address, no name resolution).
std::expected<std::pair<std::string, std::uint16_t>, std::string> parse_listen_address(
    std::string_view text);

// 32 random bytes in URL-safe base64 without padding (43 characters).
std::string random_url_safe_token();

// The caller secret to serve with: `fixed` when not empty, else VTQ_LOCAL_TOKEN when set, else 32
// random bytes in URL-safe base64 without padding (43 characters).
std::string resolve_local_token(std::string_view fixed = {});

// Comma-separated list, entries trimmed, empty ones dropped.
std::vector<std::string> split_list(std::string_view text);

}  // namespace vtq::server
