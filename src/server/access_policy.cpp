/*
 * Decides from a request's Host, Origin and token whether it may be served. The constructor lowers
 * the ASCII letters of the configured origins and hosts once, and the checks lower the header
 * value in the same way, while the token is compared byte for byte. The checks are const and
 * independent: passing one says nothing of the others, so a caller has to ask each in turn, as
 * dispatch does.
 */
#include "server/access_policy.hpp"

#include <algorithm>
#include <array>

namespace vtq::server {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    return out;
}

// A port a connection can be made to: 1 to 65535 (a Host naming another is no address of ours).
bool is_port(std::string_view s) {
    // At most five digits keep the number below 100000, so the sum cannot overflow; the range test
    // then refuses 0 and 65536.
    if (s.empty() || s.size() > 5 ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    unsigned n = 0;
    for (char c : s) n = n * 10 + static_cast<unsigned>(c - '0');
    return n >= 1 && n <= 65535;
}

// Splits "name[:port]" or "[v6][:port]"; false when the port part is malformed.
bool split_host_port(std::string_view hp, std::string_view& name, std::string_view& port) {
    port = {};
    if (hp.starts_with('[')) {
        auto close = hp.find(']');
        if (close == std::string_view::npos) return false;
        // The brackets stay in the name: "[::1]:80" gives "[::1]", the form listed in
        // kLoopbackNames.
        name = hp.substr(0, close + 1);
        std::string_view rest = hp.substr(close + 1);
        if (rest.empty()) return true;
        if (!rest.starts_with(':')) return false;
        port = rest.substr(1);
        return is_port(port);
    }
    auto colon = hp.find(':');
    name = hp.substr(0, colon);
    if (colon == std::string_view::npos) return true;
    port = hp.substr(colon + 1);
    return is_port(port);
}

constexpr std::array<std::string_view, 3> kLoopbackNames = {"localhost", "127.0.0.1", "[::1]"};

}  // namespace

AccessPolicy::AccessPolicy(const ServerSettings& settings) {
    // The any-address names no interface; a page reaching it is treated like any other name.
    if (settings.listen_address != "0.0.0.0") listen_address_ = settings.listen_address;
    for (const auto& o : settings.allowed_origins) origins_.push_back(lower(o));
    for (const auto& h : settings.allowed_hosts) hosts_.push_back(lower(h));
    token_ = settings.local_token;
}

bool AccessPolicy::host_allowed(std::string_view host) const {
    // Held in a local because name and port are views into it.
    std::string h = lower(host);
    std::string_view name, port;
    if (!split_host_port(h, name, port) || name.empty()) return false;
    if (std::find(kLoopbackNames.begin(), kLoopbackNames.end(), name) != kLoopbackNames.end())
        return true;
    if (!listen_address_.empty() && name == listen_address_) return true;
    for (const auto& allowed : hosts_) {
        std::string_view an, ap;
        if (!split_host_port(allowed, an, ap)) continue;
        // An entry "desk:8080" does not admit a Host of plain "desk", whose port is empty.
        if (an == name && (ap.empty() || ap == port)) return true;
    }
    return false;
}

bool AccessPolicy::origin_allowed(std::string_view origin) const {
    std::string o = lower(origin);
    if (o == "vtq://localhost") return true;
    return std::find(origins_.begin(), origins_.end(), o) != origins_.end();
}

bool AccessPolicy::token_valid(const std::string* token) const {
    // Equal sizes are required first, so one counter can index both strings.
    if (token == nullptr || token_.empty() || token->size() != token_.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < token_.size(); ++i) {
        // Differing bits are gathered instead of returning at once, so the loop runs its full
        // length wherever the first mismatch is.
        diff |= static_cast<unsigned char>((*token)[i] ^ token_[i]);
    }
    return diff == 0;
}

}  // namespace vtq::server
