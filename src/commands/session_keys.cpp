#include "commands/session_keys.hpp"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <vector>

namespace vtq::commands {

namespace {

constexpr const char* kNoKey = "Cette session n'a pas de clé de signature.";

std::string base64(const unsigned char* bytes, std::size_t n) {
    std::string out(4 * ((n + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes,
                                        static_cast<int>(n));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace

struct SessionKeys::Key {
    EVP_PKEY* pkey = nullptr;
    std::string public_key;
    ~Key() { EVP_PKEY_free(pkey); }
};

SessionKeys::SessionKeys() = default;
SessionKeys::~SessionKeys() = default;

std::expected<std::string, std::string> SessionKeys::make(std::string_view session) {
    auto key = std::make_unique<Key>();
    key->pkey = EVP_EC_gen("P-256");
    if (key->pkey == nullptr) return std::unexpected(std::string("clé de signature non créée"));
    unsigned char* spki = nullptr;
    const int len = i2d_PUBKEY(key->pkey, &spki);
    if (len <= 0) return std::unexpected(std::string("clé de signature non créée"));
    key->public_key = base64(spki, static_cast<std::size_t>(len));
    OPENSSL_free(spki);
    std::string answer = key->public_key;
    std::lock_guard lock(mutex_);
    auto it = keys_.find(session);
    if (it != keys_.end()) {
        it->second = std::move(key);
    } else {
        if (keys_.size() >= kMaxKeys) {
            return std::unexpected(std::string("trop de clés de signature sur ce poste"));
        }
        keys_.emplace(std::string(session), std::move(key));
    }
    return answer;
}

std::optional<std::string> SessionKeys::public_key(std::string_view session) const {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(session);
    if (it == keys_.end()) return std::nullopt;
    return it->second->public_key;
}

std::expected<std::string, std::string> SessionKeys::sign(std::string_view session,
                                                          std::string_view data) const {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(session);
    if (it == keys_.end()) return std::unexpected(std::string(kNoKey));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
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
    const bool fits = BN_bn2binpad(ECDSA_SIG_get0_r(sig), fixed, 32) == 32 &&
                      BN_bn2binpad(ECDSA_SIG_get0_s(sig), fixed + 32, 32) == 32;
    ECDSA_SIG_free(sig);
    if (!fits) return std::unexpected(std::string("signature impossible"));
    return base64(fixed, sizeof fixed);
}

void SessionKeys::forget(std::string_view session) {
    std::lock_guard lock(mutex_);
    if (auto it = keys_.find(session); it != keys_.end()) keys_.erase(it);
}

}  // namespace vtq::commands
