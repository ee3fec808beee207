#pragma once
// Update packages run only as named by a manifest that the publisher's key signed: the product,
// the version (newer than the running one), the package's SHA-256 and an expiry date, so that
// neither other bytes, nor an older signed package (a replay), nor a manifest past its date can
// be installed.
//
// The publisher serves `<package URL>.manifest`, a text of lines `<key> <value>`:
//   product verdal-tessan-workspace-app
//   version <semantic version of the package>
//   sha256 <lower-case hex SHA-256 of the package>
//   expires <UTC time, YYYY-MM-DDTHH:MM:SSZ>
//   signature <base64 of the signature>
// each once, the signature line last. The signature is over the manifest's bytes before the
// signature line. RSA and EC keys sign them with SHA-256 (openssl dgst -sha256 -sign); Ed25519
// keys sign the bytes themselves (openssl pkeyutl -sign -rawin).
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vtq::commands {

inline constexpr const char* kUpdatePublicKeyVariable = "VTQ_UPDATE_PUBLIC_KEY";
inline constexpr std::string_view kSignedProduct = "verdal-tessan-workspace-app";

// The publisher's public key in PEM form: VTQ_UPDATE_PUBLIC_KEY holds the PEM text itself or the
// path of a PEM file, used only when that file is owned by root or by this user and writable by
// nobody else. Fails when the setting is absent or the file cannot be read or is not so kept.
std::expected<std::string, std::string> update_public_key();

struct UpdateManifest {
    std::string product;
    std::string version;
    std::string sha256;  // lower-case hex
    std::chrono::system_clock::time_point expires;
    std::string signed_text;  // the bytes the signature covers
    std::string signature;    // raw bytes
};

// Reads the manifest's lines; fails with the refusal text.
std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view text);

// Checks the manifest's signature against `public_key_pem`, its product, that it has not expired
// at `now`, and that its version is newer than `running_version`.
std::expected<void, std::string> verify_manifest(const UpdateManifest& manifest,
                                                 std::string_view public_key_pem,
                                                 std::string_view running_version,
                                                 std::chrono::system_clock::time_point now);

// Lower-case hex SHA-256 of everything readable from `fd` from offset 0 (pread: the file offset
// is left alone).
std::expected<std::string, std::string> sha256_of_open_file(int fd);

// Whether the open file `fd` is the package the (verified) manifest names.
std::expected<void, std::string> package_matches(int fd, const UpdateManifest& manifest);

}  // namespace vtq::commands
