#pragma once
// Update packages run only with a signature by the publisher's key over the package's version and
// bytes, so that neither other bytes nor an older signed package (a replay) can be installed.
//
// The publisher serves `<package URL>.sig`, a text of two lines:
//   version <semantic version of the package>
//   signature <base64 of the signature>
// The signed message is "verdal-tessan-workspace-app\n" + version + "\n" + the lower-case hex
// SHA-256 of the package. RSA and EC keys sign it with SHA-256 (openssl dgst -sha256 -sign);
// Ed25519 keys sign the message itself (openssl pkeyutl -sign -rawin).
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vtq::commands {

inline constexpr const char* kUpdatePublicKeyVariable = "VTQ_UPDATE_PUBLIC_KEY";
inline constexpr std::string_view kSignedProduct = "verdal-tessan-workspace-app";

// The publisher's public key in PEM form: VTQ_UPDATE_PUBLIC_KEY holds the PEM text itself or the
// path of a PEM file. Fails when the setting is absent or the file cannot be read.
std::expected<std::string, std::string> update_public_key();

struct PackageSignature {
    std::string version;
    std::string signature;  // raw bytes
};

// Reads the two-line signature file; fails with the refusal text.
std::expected<PackageSignature, std::string> parse_package_signature(std::string_view text);

// The message the publisher signs for a package of this version and SHA-256 digest (hex).
std::string signed_message(std::string_view version, std::string_view sha256_hex);

// Lower-case hex SHA-256 of everything readable from `fd` from offset 0 (pread: the file offset
// is left alone).
std::expected<std::string, std::string> sha256_of_open_file(int fd);

// Checks, on the open file `fd`, the signature against `public_key_pem`, and that its version is
// newer than `running_version`. The refusal text names what failed.
std::expected<void, std::string> verify_package(int fd, const PackageSignature& signature,
                                                std::string_view public_key_pem,
                                                std::string_view running_version);

}  // namespace vtq::commands
