#pragma once
// Who may talk to the local API. The page runs in the shell's webview (origin vtq://localhost) or
// is served from loopback; any other web page must not reach the cash desk's data, so a request
// carrying another Origin, or a Host that is not a loopback name (DNS rebinding), is refused
// before any handler runs.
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
    // Origin header value: vtq://localhost, http://localhost, http://127.0.0.1, http://[::1]
    // (any port), or one of VTQ_ALLOWED_ORIGINS (exactly, letter case aside).
    bool origin_allowed(std::string_view origin) const;

  private:
    std::string listen_address_;
    std::vector<std::string> origins_;
    std::vector<std::string> hosts_;
};

}  // namespace vtq::server
