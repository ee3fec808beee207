#include "commands/package_signature.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "helpers/semver.hpp"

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

// Ed25519 and Ed448 sign the message itself, so they take no digest.
bool signs_whole_message(const EVP_PKEY* key) {
    int id = EVP_PKEY_get_id(key);
    return id == EVP_PKEY_ED25519 || id == EVP_PKEY_ED448;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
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

std::expected<PackageSignature, std::string> parse_package_signature(std::string_view text) {
    PackageSignature out;
    bool has_version = false, has_signature = false;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) continue;
        auto blank = line.find(' ');
        std::string_view key = line.substr(0, blank);
        std::string_view value = blank == std::string_view::npos ? "" : trim(line.substr(blank));
        if (key == "version" && !has_version && !value.empty()) {
            out.version = value;
            has_version = true;
        } else if (key == "signature" && !has_signature && !value.empty()) {
            std::vector<unsigned char> raw(value.size());
            int n =
                EVP_DecodeBlock(raw.data(), reinterpret_cast<const unsigned char*>(value.data()),
                                static_cast<int>(value.size()));
            if (n < 0 || value.size() % 4 != 0) {
                return std::unexpected(refused("signature illisible"));
            }
            // EVP_DecodeBlock counts the padding as bytes.
            std::size_t pad = value.ends_with("==") ? 2 : value.ends_with('=') ? 1 : 0;
            out.signature.assign(reinterpret_cast<char*>(raw.data()),
                                 static_cast<std::size_t>(n) - pad);
            has_signature = true;
        } else {
            return std::unexpected(refused("fichier de signature illisible"));
        }
    }
    if (!has_version || !has_signature) {
        return std::unexpected(refused("fichier de signature incomplet"));
    }
    return out;
}

std::string signed_message(std::string_view version, std::string_view sha256_hex) {
    std::string m(kSignedProduct);
    m.append("\n").append(version).append("\n").append(sha256_hex);
    return m;
}

std::expected<std::string, std::string> sha256_of_open_file(int fd) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        return std::unexpected(refused("vérification impossible"));
    }
    std::vector<char> chunk(256 * 1024);
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            return std::unexpected(
                refused("impossible de lire le paquet : " + std::string(std::strerror(errno))));
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), chunk.data(), static_cast<std::size_t>(n));
        at += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < len; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 15]);
    }
    return hex;
}

std::expected<void, std::string> verify_package(int fd, const PackageSignature& signature,
                                                std::string_view public_key_pem,
                                                std::string_view running_version) {
    auto key = read_public_key(public_key_pem);
    ERR_clear_error();
    if (!key) return std::unexpected(refused("la clé publique de l'éditeur n'est pas une clé PEM"));
    auto offered = SemVer::parse(signature.version);
    if (!offered) return std::unexpected(refused("version du paquet illisible"));
    auto running = SemVer::parse(running_version);
    if (!running || !(*offered > *running)) {
        return std::unexpected(refused("la version " + signature.version +
                                       " n'est pas plus récente que la version installée " +
                                       std::string(running_version)));
    }
    auto digest = sha256_of_open_file(fd);
    if (!digest) return std::unexpected(digest.error());
    std::string message = signed_message(signature.version, *digest);

    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx) return std::unexpected(refused("vérification impossible"));
    const bool whole = signs_whole_message(key.get());
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, whole ? nullptr : EVP_sha256(), nullptr,
                             key.get()) != 1) {
        ERR_clear_error();
        return std::unexpected(refused("type de clé non pris en charge"));
    }
    int verdict = EVP_DigestVerify(
        ctx.get(), reinterpret_cast<const unsigned char*>(signature.signature.data()),
        signature.signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
        message.size());
    ERR_clear_error();
    if (verdict != 1) {
        return std::unexpected(refused("la signature ne correspond pas à la clé de l'éditeur"));
    }
    return {};
}

}  // namespace vtq::commands
