/*
 * Holds each session's P-256 key in a map and signs with it, mirroring changes to the key store
 * when there is one. `load` should come first, since it opens the store and fills the map; `make`
 * adds to both, `forget` removes from both, and `sign`, `public_key` and `list` read memory alone.
 * One mutex guards the map, the store and its last known state, and it stays locked during store
 * calls, so a slow store also delays a signature asked for meanwhile.
 */
#include "commands/session_keys.hpp"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace vtq::commands {

namespace {

constexpr const char* kNoKey = "Cette session n'a pas de clé de signature.";
constexpr const char* kHasKey = "Cette session a déjà une clé de signature.";
constexpr const char* kNotMade = "clé de signature non créée";

std::string base64(const unsigned char* bytes, std::size_t n) {
    // Four characters for each started group of three bytes: 64 bytes give 4 * 22 = 88.
    // EVP_EncodeBlock also writes a final NUL, which lands on the string's own terminator.
    std::string out(4 * ((n + 2) / 3), '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(n));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::optional<std::string> public_key_of(EVP_PKEY* pkey) {
    unsigned char* spki = nullptr;
    // Given a null pointer, OpenSSL allocates the output itself, so it is freed here after
    // encoding.
    const int len = i2d_PUBKEY(pkey, &spki);
    if (len <= 0) return std::nullopt;
    std::string text = base64(spki, static_cast<std::size_t>(len));
    OPENSSL_free(spki);
    return text;
}

// A P-256 key from its PKCS#8 DER, or null for anything else.
EVP_PKEY* p256_from_der(const std::string& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    EVP_PKEY* pkey = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
    if (pkey == nullptr) return nullptr;
    char group[32] = {};
    std::size_t group_len = 0;
    // A stored item may hold another kind of key or curve. OpenSSL calls P-256 prime256v1.
    if (!EVP_PKEY_is_a(pkey, "EC") ||
        EVP_PKEY_get_group_name(pkey, group, sizeof group, &group_len) != 1 ||
        std::string_view(group, group_len) != "prime256v1") {
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    return pkey;
}

// The key's PKCS#8 DER, wiped by the caller once used.
std::optional<std::string> der_of(EVP_PKEY* pkey) {
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(pkey);
    if (info == nullptr) return std::nullopt;
    unsigned char* der = nullptr;
    const int len = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
    PKCS8_PRIV_KEY_INFO_free(info);
    if (len <= 0) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len));
    OPENSSL_clear_free(der, static_cast<std::size_t>(len));
    return out;
}

}  // namespace

// Owns the OpenSSL key, so an early return in `make` or `load` frees it; freeing null does
// nothing.
struct SessionKeys::Key {
    EVP_PKEY* pkey = nullptr;
    Held held;
    ~Key() { EVP_PKEY_free(pkey); }
};

SessionKeys::SessionKeys(std::unique_ptr<KeyStore> store) : store_(std::move(store)) {}
SessionKeys::~SessionKeys() = default;

std::optional<std::string> SessionKeys::load() {
    std::lock_guard lock(mutex_);
    if (!store_) return std::string("no key store");
    auto found = store_->open();
    if (!found) {
        // With the store dropped, later calls to `make` and `forget` work in memory without
        // waiting on it again.
        store_.reset();
        store_answers_ = false;
        return found.error();
    }
    store_answers_ = true;
    for (auto& [session, der] : *found) {
        if (keys_.size() >= kMaxKeys) break;
        EVP_PKEY* pkey = p256_from_der(der);
        // Wiped before the null test, so rejected DER is cleared too.
        OPENSSL_cleanse(der.data(), der.size());
        if (pkey == nullptr) continue;
        auto key = std::make_unique<Key>();
        key->pkey = pkey;
        auto public_key = public_key_of(pkey);
        if (!public_key) continue;
        key->held = Held{std::move(*public_key), true};
        keys_.insert_or_assign(session, std::move(key));
    }
    return std::nullopt;
}

// The key enters the map only once complete; a failure before that leaves the map unchanged.
std::expected<SessionKeys::Held, std::string> SessionKeys::make(std::string_view session) {
    std::lock_guard lock(mutex_);
    if (keys_.contains(session)) return std::unexpected(std::string(kHasKey));
    if (keys_.size() >= kMaxKeys) {
        return std::unexpected(std::string("trop de clés de signature sur ce poste"));
    }
    auto key = std::make_unique<Key>();
    key->pkey = EVP_EC_gen("P-256");
    if (key->pkey == nullptr) return std::unexpected(std::string(kNotMade));
    auto public_key = public_key_of(key->pkey);
    if (!public_key) return std::unexpected(std::string(kNotMade));
    key->held.public_key = std::move(*public_key);
    if (store_) {
        auto der = der_of(key->pkey);
        if (!der) return std::unexpected(std::string(kNotMade));
        // A store that refuses the key does not fail the call: the session still gets its key,
        // with `kept` false.
        store_answers_ = store_->put(session, *der).has_value();
        OPENSSL_cleanse(der->data(), der->size());
        key->held.kept = store_answers_;
    }
    // Copied now, because `key` is moved into the map next.
    Held answer = key->held;
    keys_.emplace(std::string(session), std::move(key));
    return answer;
}

std::optional<SessionKeys::Held> SessionKeys::public_key(std::string_view session) const {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(session);
    if (it == keys_.end()) return std::nullopt;
    return it->second->held;
}

std::expected<std::string, std::string> SessionKeys::sign(std::string_view session,
                                                          std::string_view data) const {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(session);
    if (it == keys_.end()) return std::unexpected(std::string(kNoKey));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ample room: two 32-byte integers, each with a possible sign byte, take at most 72 bytes in
    // DER.
    std::vector<unsigned char> der(128);
    std::size_t der_len = der.size();
    const bool signed_ok =
        ctx != nullptr &&
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, it->second->pkey) == 1 &&
        EVP_DigestSign(ctx, der.data(), &der_len,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!signed_ok) return std::unexpected(std::string("signature impossible"));
    // DER (SEQUENCE of two INTEGERs) to the fixed form r || s.
    const unsigned char* p = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der_len));
    if (sig == nullptr) return std::unexpected(std::string("signature impossible"));
    unsigned char fixed[64];
    // DER drops leading zeros, so a 31-byte r gets one zero byte back in front. Without the
    // padding, s would not start at byte 32.
    const bool fits = BN_bn2binpad(ECDSA_SIG_get0_r(sig), fixed, 32) == 32 &&
                      BN_bn2binpad(ECDSA_SIG_get0_s(sig), fixed + 32, 32) == 32;
    ECDSA_SIG_free(sig);
    if (!fits) return std::unexpected(std::string("signature impossible"));
    return base64(fixed, sizeof fixed);
}

std::expected<void, std::string> SessionKeys::forget(std::string_view session) {
    std::lock_guard lock(mutex_);
    // Memory goes first, so signing stops even if the store then fails. An absent session is no
    // error, which lets a repeated call reach the store again.
    if (auto it = keys_.find(session); it != keys_.end()) keys_.erase(it);
    if (!store_) return {};
    auto removed = store_->remove(session);
    store_answers_ = removed.has_value();
    if (!removed) {
        return std::unexpected(
            std::string("La clé de signature n'a pas pu être retirée du trousseau du poste."));
    }
    return {};
}

SessionKeys::Listing SessionKeys::list() const {
    std::lock_guard lock(mutex_);
    Listing listing{store_ != nullptr && store_answers_, {}};
    for (const auto& [session, key] : keys_)
        listing.sessions.emplace_back(session, key->held.public_key);
    return listing;
}

}  // namespace vtq::commands
