/*
 * Turns environment text into a checked ServerSettings and supplies the local token. The parsers
 * are strict: they must consume the whole text, so trailing characters or spaces are refused, and
 * they hand back a message without the variable's name. from_environment puts the name in front
 * and stops at the first variable that fails. The token takes a second path through
 * resolve_local_token, which reads the environment again when it is given no fixed value and falls
 * back to a random one.
 */
#include "server/server_settings.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <openssl/rand.h>

#include <charconv>
#include <cstdlib>
#include <stdexcept>

#include "lib/panic.hpp"

namespace vtq::server {

std::expected<std::pair<std::string, std::uint16_t>, std::string> parse_listen_address(
    std::string_view text) {
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::unexpected("expected address:port");
    std::string host(text.substr(0, colon));
    std::string_view port_text = text.substr(colon + 1);
    in_addr addr{};
    if (inet_pton(AF_INET, host.c_str(), &addr) != 1) {
        return std::unexpected(fmt::format("`{}` is not an IPv4 address", host));
    }
    unsigned port = 0;
    // from_chars takes no sign or leading space for an unsigned value, and the end check refuses
    // "80x". The bound of 65535 keeps the cast below from losing bits.
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() ||
        port > 65535) {
        return std::unexpected(fmt::format("`{}` is not a port number", port_text));
    }
    return std::pair{host, static_cast<std::uint16_t>(port)};
}

std::expected<std::chrono::milliseconds, std::string> parse_seconds(std::string_view text) {
    double seconds = 0;
    // The fixed format knows no exponent: "1e3" stops at the "e" and fails the end check. The
    // lower bound is written as a negated comparison so that "nan" fails it too.
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
    // At most a day: beyond it a setting is a typing error, and the timers stay far from overflow.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !(seconds >= 0.001) || seconds > 86400) {
        return std::unexpected(
            fmt::format("`{}` is not a number of seconds between 0.001 and 86400", text));
    }
    // Adding 0.5 rounds to the nearest millisecond: 0.0016 becomes 2.1 and is cut to 2. The
    // smallest accepted value, 0.001, gives 1, so a timeout is never zero.
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000 + 0.5));
}

namespace {

// Accepts 1 to 1,000,000,000, digits only. A number too large for size_t is refused through ec.
std::expected<std::size_t, std::string> parse_count(std::string_view text) {
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n == 0 ||
        n > 1'000'000'000) {
        return std::unexpected(fmt::format("`{}` is not a whole number above zero", text));
    }
    return n;
}

}  // namespace

std::string random_url_safe_token() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw std::runtime_error("the system's random source cannot make a secret");
    }
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (unsigned char b : bytes) {
        // Old bits may fall off the top of acc: at most 12 low bits are still pending here, and
        // the mask of 63 drops the rest.
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(kAlphabet[(acc >> bits) & 63]);
        }
    }
    // 32 bytes are 256 bits: 42 characters take 252, and the last 4 are shifted left by 2 to make
    // the 43rd.
    if (bits > 0) out.push_back(kAlphabet[(acc << (6 - bits)) & 63]);
    return out;
}

std::expected<std::string, std::string> local_token_from_environment() {
    const char* v = std::getenv("VTQ_LOCAL_TOKEN");
    if (!v || !*v) return std::string();
    std::string_view token(v);
    if (token.size() < kMinLocalTokenLength) {
        return std::unexpected(fmt::format(
            "VTQ_LOCAL_TOKEN: a token of {} characters is too easy to guess; it needs at least {}",
            token.size(), kMinLocalTokenLength));
    }
    return std::string(token);
}

std::string resolve_local_token(std::string_view fixed) {
    if (!fixed.empty()) return std::string(fixed);
    auto from_env = local_token_from_environment();
    if (!from_env) refuse_setting(from_env.error());
    // Reads through from_env, which holds a value only because refuse_setting does not return on
    // an error.
    if (!from_env->empty()) return std::move(*from_env);
    return random_url_safe_token();
}

std::vector<std::string> split_list(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        auto comma = text.find(',');
        // Without a comma the count is npos, so substr takes all that is left. " a, ,b" yields "a"
        // and "b".
        std::string_view item = text.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (!item.empty()) out.emplace_back(item);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

std::expected<ServerSettings, std::string> ServerSettings::from_environment() {
    ServerSettings s;
    // A variable set to nothing counts as unset and keeps the default.
    if (const char* v = std::getenv("VTQ_LISTEN_ADDR"); v && *v) {
        auto parsed = parse_listen_address(v);
        if (!parsed) return std::unexpected("VTQ_LISTEN_ADDR: " + parsed.error());
        s.listen_address = parsed->first;
        s.listen_port = parsed->second;
    }
    if (const char* v = std::getenv("VTQ_ALLOWED_ORIGINS")) s.allowed_origins = split_list(v);
    if (const char* v = std::getenv("VTQ_ALLOWED_HOSTS")) s.allowed_hosts = split_list(v);
    auto token = local_token_from_environment();
    if (!token) return std::unexpected(token.error());
    // An empty token stays empty here; resolve_local_token picks the random one.
    s.local_token = std::move(*token);
    // Each target points into the local s, so a parsed value lands directly in the result.
    for (auto [name, target] : {std::pair{"VTQ_HEAD_TIMEOUT", &s.head_timeout},
                                std::pair{"VTQ_IDLE_TIMEOUT", &s.idle_timeout},
                                std::pair{"VTQ_BODY_TIMEOUT", &s.body_timeout},
                                std::pair{"VTQ_WRITE_TIMEOUT", &s.write_timeout}}) {
        if (const char* v = std::getenv(name); v && *v) {
            auto parsed = parse_seconds(v);
            if (!parsed) return std::unexpected(std::string(name) + ": " + parsed.error());
            *target = *parsed;
        }
    }
    for (auto [name, target] : {std::pair{"VTQ_BODY_MIN_RATE", &s.body_min_rate},
                                std::pair{"VTQ_MAX_CONNECTIONS", &s.max_connections}}) {
        if (const char* v = std::getenv(name); v && *v) {
            auto parsed = parse_count(v);
            if (!parsed) return std::unexpected(std::string(name) + ": " + parsed.error());
            *target = *parsed;
        }
    }
    return s;
}

}  // namespace vtq::server
