#pragma once
// Who may talk to the local API. The page runs in the shell's webview (origin vtq://localhost);
// any other web page must not reach the cash desk's data, so a request carrying another Origin
// (unless configured), or a Host that is not a loopback name (DNS rebinding), is refused before
// any handler runs. Every caller also proves it was given the secret made at start, so that other
// local processes and other users of the machine cannot read or erase the tickets.
#include <string>
#include <string_view>
#include <vector>

#include "server/server_settings.hpp"

namespace vtq::server {

class AccessPolicy {
  public:
    explicit AccessPolicy(const ServerSettings& settings);

    // Host header value: localhost, 127.0.0.1, [::1] (any port), the listen address, or one of
    // VTQ_ALLOWED_HOSTS ("name" any port, "name:port" exactly).
    bool host_allowed(std::string_view host) const;
    // Origin header value: vtq://localhost, or one of VTQ_ALLOWED_ORIGINS (exactly, letter case
    // aside). Loopback web origins are not trusted by default: any local web server's page has
    // them.
    bool origin_allowed(std::string_view origin) const;
    // X-VTQ-Local-Token value (nullptr: absent) against the secret, in constant time. An empty
    // secret admits nobody.
    bool token_valid(const std::string* token) const;
    const std::string& local_token() const { return token_; }

  private:
    std::string listen_address_;
    std::vector<std::string> origins_;
    std::vector<std::string> hosts_;
    std::string token_;
};

inline constexpr std::string_view kLocalTokenHeader = "x-vtq-local-token";
inline constexpr std::string_view kLocalTokenRefusal =
    "Jeton d'accès à l'API locale absent ou invalide (X-VTQ-Local-Token)";

}  // namespace vtq::server
