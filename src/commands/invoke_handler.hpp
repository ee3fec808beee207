#pragma once
// The command table of the program's own page commands (names without "plugin:"), reached only
// through the command gate: the window "main" showing the embedded application.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "commands/command_args.hpp"
#include "commands/download_updates_command.hpp"
#include "commands/session_keys.hpp"
#include "helpers/updater_manager.hpp"

namespace vtq::commands {

// Answers one call: a JSON value, or the error text the page receives. Callable from any thread.
using Responder = std::function<void(std::expected<std::string, std::string>)>;

struct InvokeEnv {
    UpdateHost& app;
    helpers::updater_manager::UpdaterManager& manager;
    // Runs a task away from the GUI thread without waiting for it.
    std::function<void(std::function<void()>)> spawn;
    // Answers `local_api_address`: the local API's bound address and token, once known.
    std::function<void(Responder)> local_api_address;
    // The sessions' signing keys, which the `session_key_*` commands make, use and drop.
    SessionKeys& session_keys;
    // Runs the `session_key_*` commands one after another in the order called, away from the GUI
    // thread (the key store's calls may take seconds); each answers through its Responder.
    std::function<void(std::function<void()>)> session_key_tasks;
    // Answers `print_page`: prints the page on the workstation's printer (through the print
    // dialog first when none is chosen yet, or when `choose`) and answers how it ended.
    std::function<void(bool choose, Responder)> print_page;
    // Answers `print_state`: whether a printer is chosen (a print without `choose` then opens
    // no dialog), with `print_state_json`.
    std::function<void(Responder)> print_state;
    // Answers `print_release`: the page gave up waiting for the print that runs; its slot is
    // freed for the next one (that print still answers its own call when it ends).
    std::function<void(Responder)> print_release;
};

// `download_latest_update` runs as a task and answers when it ends (on failure only, since success
// restarts the program); `cancel_download` answers at once; `local_api_address` answers once the
// back end's start has succeeded or failed. The session keys' commands run as session-key tasks:
// `session_key_make` {session} answers the new key's {"publicKey": base64 SPKI, "kept": whether
// the store keeps it across restarts}, refused while the session has a key; `session_key_public`
// {session} the same for the key held, or null; `session_key_sign` {session, data} the signature
// (a base64 text); `session_key_forget` {session} null; `session_key_list` {} {"kept": whether
// keys are kept across restarts, "sessions": [{"session", "publicKey"}, …] by session name}.
// `print_page` {choose?: boolean} answers once the print has ended, with `print_outcome_json`;
// `print_state` {} answers at once with `print_state_json`; `print_release` {} answers null.
// Names match exactly.
void invoke_handler(std::string_view name, const CommandArgs& args, Responder respond,
                    InvokeEnv& env);

}  // namespace vtq::commands
