#pragma once
// The cash-desk sessions' signing keys: made on the page's request, used to sign what it hands
// over, never handed out (the page gets the public key alone). With a key store that answers (the
// desktop's Secret Service), each key is kept there when made and found again at the next start,
// so a session keeps its key across restarts; the keys are held in memory too, so that signing
// calls nothing. Without one, the keys live in this process's memory only and a restart loses
// them: every answer says so (`kept` false). Callers that must not block (the GUI thread) call
// `load`, `make` and `forget` elsewhere: they call the store, which may take seconds.
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/key_store.hpp"

namespace vtq::commands {

class SessionKeys {
  public:
    // At most this many sessions' keys at once (a workstation holds one or two).
    static constexpr std::size_t kMaxKeys = 64;

    // A key held: its public key (base64 of its SubjectPublicKeyInfo), and whether the store
    // keeps it across restarts.
    struct Held {
        std::string public_key;
        bool kept = false;
        bool operator==(const Held&) const = default;
    };
    struct Listing {
        // Whether the keys made now are kept across restarts (the store answers).
        bool kept = false;
        // Session name and public key, by session name.
        std::vector<std::pair<std::string, std::string>> sessions;
    };

    // No store: memory only.
    explicit SessionKeys(std::unique_ptr<KeyStore> store = nullptr);
    ~SessionKeys();
    SessionKeys(const SessionKeys&) = delete;
    SessionKeys& operator=(const SessionKeys&) = delete;

    // Reaches the store and takes in the keys it keeps; without an answer the store is left
    // alone for this run. Answers why the keys are not kept, if they are not.
    std::optional<std::string> load();
    // A new ECDSA P-256 key for `session`, refused while the session has one.
    std::expected<Held, std::string> make(std::string_view session);
    std::optional<Held> public_key(std::string_view session) const;
    // The signature of `data` (ECDSA with SHA-256) as the web's crypto API gives it: base64 of
    // r and s, 32 bytes each.
    std::expected<std::string, std::string> sign(std::string_view session,
                                                 std::string_view data) const;
    // Drops the session's key from memory and from the store; an error when the store did not
    // answer (the key may then come back at the next start: forgetting again tries again).
    std::expected<void, std::string> forget(std::string_view session);
    Listing list() const;

  private:
    struct Key;
    mutable std::mutex mutex_;
    std::unique_ptr<KeyStore> store_;
    // Whether the store answered its last call.
    bool store_answers_ = false;
    std::map<std::string, std::unique_ptr<Key>, std::less<>> keys_;
};

}  // namespace vtq::commands
