#pragma once
// The cash-desk sessions' signing keys, held in this process's memory only: made on the page's
// request, used to sign what it hands over, never written to a file and never handed out (the
// page gets the public key alone). A key lasts as long as the program: after a restart the page
// makes a new one, which the session's records show by its fingerprint.
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vtq::commands {

class SessionKeys {
  public:
    // At most this many sessions' keys at once (a workstation holds one or two).
    static constexpr std::size_t kMaxKeys = 64;

    SessionKeys();
    ~SessionKeys();
    SessionKeys(const SessionKeys&) = delete;
    SessionKeys& operator=(const SessionKeys&) = delete;

    // A new ECDSA P-256 key for `session` (replacing the one it had); its public key as the
    // base64 of its SubjectPublicKeyInfo.
    std::expected<std::string, std::string> make(std::string_view session);
    // The public key of the session's key, if this process holds one.
    std::optional<std::string> public_key(std::string_view session) const;
    // The signature of `data` (ECDSA with SHA-256) as the web's crypto API gives it: base64 of
    // r and s, 32 bytes each.
    std::expected<std::string, std::string> sign(std::string_view session,
                                                 std::string_view data) const;
    void forget(std::string_view session);

  private:
    struct Key;
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Key>, std::less<>> keys_;
};

}  // namespace vtq::commands
