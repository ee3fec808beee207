#include "commands/package_signature.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace vtq::commands {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::string refused(std::string_view why) {
    return "Paquet de mise à jour refusé : " + std::string(why);
}

std::unique_ptr<EVP_PKEY, PkeyFree> read_public_key(std::string_view pem) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    return std::unique_ptr<EVP_PKEY, PkeyFree>(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

// Ed25519 and Ed448 sign the message itself, so they take no digest and no streaming.
bool signs_whole_message(const EVP_PKEY* key) {
    int id = EVP_PKEY_get_id(key);
    return id == EVP_PKEY_ED25519 || id == EVP_PKEY_ED448;
}

}  // namespace

std::expected<std::string, std::string> update_public_key() {
    const char* value = std::getenv(kUpdatePublicKeyVariable);
    if (value == nullptr || *value == '\0') {
        return std::unexpected(
            refused("aucune clé publique de l'éditeur n'est configurée (VTQ_UPDATE_PUBLIC_KEY)"));
    }
    std::string_view text(value);
    if (text.starts_with("-----BEGIN")) return std::string(text);
    std::ifstream in(std::filesystem::path(text), std::ios::binary);
    if (!in) {
        return std::unexpected(
            refused("la clé publique de l'éditeur est illisible (" + std::string(text) + ")"));
    }
    std::ostringstream body;
    body << in.rdbuf();
    return body.str();
}

std::expected<void, std::string> verify_package_signature(const std::filesystem::path& package,
                                                          std::string_view signature,
                                                          std::string_view public_key_pem) {
    auto key = read_public_key(public_key_pem);
    ERR_clear_error();
    if (!key) return std::unexpected(refused("la clé publique de l'éditeur n'est pas une clé PEM"));

    std::ifstream in(package, std::ios::binary);
    if (!in) {
        return std::unexpected(
            refused("impossible de lire le paquet : " + std::string(std::strerror(errno))));
    }
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx) return std::unexpected(refused("vérification impossible"));
    const bool whole = signs_whole_message(key.get());
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, whole ? nullptr : EVP_sha256(), nullptr,
                             key.get()) != 1) {
        ERR_clear_error();
        return std::unexpected(refused("type de clé non pris en charge"));
    }
    const auto* sig = reinterpret_cast<const unsigned char*>(signature.data());
    int verdict = 0;
    if (whole) {
        std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        verdict =
            EVP_DigestVerify(ctx.get(), sig, signature.size(),
                             reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    } else {
        std::vector<char> chunk(64 * 1024);
        while (in) {
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            auto got = in.gcount();
            if (got > 0 && EVP_DigestVerifyUpdate(ctx.get(), chunk.data(),
                                                  static_cast<std::size_t>(got)) != 1) {
                verdict = -1;
                break;
            }
        }
        if (verdict == 0) verdict = EVP_DigestVerifyFinal(ctx.get(), sig, signature.size());
    }
    ERR_clear_error();
    if (verdict != 1) {
        return std::unexpected(refused("la signature ne correspond pas à la clé de l'éditeur"));
    }
    return {};
}

}  // namespace vtq::commands
