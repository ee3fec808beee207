#pragma once
// The sessions' keys in the desktop's Secret Service, through libsecret (GLib only): one item a
// key in the default collection, its secret the key's PKCS#8 DER in base64, its attributes this
// application, the data folder it belongs to (two data folders of one account never share a key)
// and the session. The Secret Service keeps the items encrypted in the keyring; nothing of the key
// is written to a file of ours.
//
// No call asks the desktop for a password: a missing or locked default collection counts as no
// store. No session bus is started either: without DBUS_SESSION_BUS_ADDRESS and without
// $XDG_RUNTIME_DIR/bus there is no store. Each call is given up after `timeout`, so a service that
// does not answer (or shows a prompt) holds the calling thread that long at most.
#include <chrono>
#include <filesystem>
#include <memory>

#include "commands/key_store.hpp"

namespace vtq::commands {

inline constexpr std::chrono::milliseconds kSecretStoreTimeout{5000};

std::unique_ptr<KeyStore> secret_key_store(const std::filesystem::path& data_folder,
                                           std::chrono::milliseconds timeout = kSecretStoreTimeout);

}  // namespace vtq::commands
