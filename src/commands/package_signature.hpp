#pragma once
// Update packages run only when they carry a detached signature made with the publisher's key.
// RSA and EC keys sign the SHA-256 digest of the package (openssl dgst -sha256 -sign); Ed25519
// keys sign the package itself (openssl pkeyutl -sign -rawin).
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vtq::commands {

inline constexpr const char* kUpdatePublicKeyVariable = "VTQ_UPDATE_PUBLIC_KEY";

// The publisher's public key in PEM form: VTQ_UPDATE_PUBLIC_KEY holds the PEM text itself or the
// path of a PEM file. Fails when the setting is absent or the file cannot be read.
std::expected<std::string, std::string> update_public_key();

// Checks `signature` over the bytes of the file at `package` against `public_key_pem`.
std::expected<void, std::string> verify_package_signature(const std::filesystem::path& package,
                                                          std::string_view signature,
                                                          std::string_view public_key_pem);

}  // namespace vtq::commands
