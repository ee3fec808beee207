#include "commands/invoke_handler.hpp"

#include <optional>

#include "commands/cancel_updates_command.hpp"
#include "context/command_gate.hpp"
#include "lib/panic.hpp"

namespace vtq::commands {

void invoke_handler(std::string_view name, const CommandArgs& args, Responder respond,
                    InvokeEnv& env) {
    if (name == "download_latest_update") {
        auto url = args.required_string(name, "url");
        if (!url) return respond(std::unexpected(url.error()));
        auto save_path = args.required_string(name, "savePath");
        if (!save_path) return respond(std::unexpected(save_path.error()));
        env.spawn([&app = env.app, &manager = env.manager, url = *url, save_path = *save_path,
                   respond = std::move(respond)] {
            try {
                auto done = download_latest_update(app, manager, url, save_path);
                if (!done) {
                    respond(std::unexpected(done.error()));
                } else {
                    respond(std::string("null"));
                }
            } catch (const vtq::Panic&) {
                // The hook has logged and reported it; only this task ends, without an answer.
            }
        });
        return;
    }
    if (name == "local_api_address") return env.local_api_address(std::move(respond));
    if (name == "session_key_list") {
        return env.session_key_tasks([&keys = env.session_keys, respond = std::move(respond)] {
            const auto listing = keys.list();
            std::string out =
                std::string("{\"kept\":") + (listing.kept ? "true" : "false") + ",\"sessions\":[";
            for (std::size_t i = 0; i < listing.sessions.size(); ++i) {
                if (i > 0) out += ',';
                out += "{\"session\":" + json_quote(listing.sessions[i].first) +
                       ",\"publicKey\":" + json_quote(listing.sessions[i].second) + "}";
            }
            respond(out + "]}");
        });
    }
    if (name == "session_key_make" || name == "session_key_public" || name == "session_key_sign" ||
        name == "session_key_forget") {
        auto session = args.required_string(name, "session");
        if (!session) return respond(std::unexpected(session.error()));
        std::optional<std::string> data;
        if (name == "session_key_sign") {
            auto given = args.required_string(name, "data");
            if (!given) return respond(std::unexpected(given.error()));
            data = std::move(*given);
        }
        return env.session_key_tasks([&keys = env.session_keys, name = std::string(name),
                                      session = std::move(*session), data = std::move(data),
                                      respond = std::move(respond)] {
            auto held_answer = [](const SessionKeys::Held& held) {
                return "{\"publicKey\":" + json_quote(held.public_key) +
                       ",\"kept\":" + (held.kept ? "true" : "false") + "}";
            };
            if (name == "session_key_make") {
                auto made = keys.make(session);
                if (!made) return respond(std::unexpected(made.error()));
                return respond(held_answer(*made));
            }
            if (name == "session_key_public") {
                auto held = keys.public_key(session);
                return respond(held ? held_answer(*held) : std::string("null"));
            }
            if (name == "session_key_sign") {
                auto signature = keys.sign(session, *data);
                if (!signature) return respond(std::unexpected(signature.error()));
                return respond(json_quote(*signature));
            }
            auto forgotten = keys.forget(session);
            if (!forgotten) return respond(std::unexpected(forgotten.error()));
            respond(std::string("null"));
        });
    }
    if (name == "print_page") {
        const ArgValue* choose = args.find("choose");
        if (choose != nullptr && choose->kind != ArgValue::Kind::Bool &&
            choose->kind != ArgValue::Kind::Null) {
            return respond(std::unexpected(std::string("invalid args `choose` for command `") +
                                           std::string(name) + "`: expected a boolean"));
        }
        if (!env.print_page) {
            return respond(std::unexpected(std::string("Ce poste ne sait pas imprimer.")));
        }
        return env.print_page(choose != nullptr && choose->boolean, std::move(respond));
    }
    if (name == "print_state" || name == "print_release") {
        const auto& run = name == "print_state" ? env.print_state : env.print_release;
        if (!run) return respond(std::unexpected(std::string("Ce poste ne sait pas imprimer.")));
        return run(std::move(respond));
    }
    if (name == "cancel_download") {
        auto sent = cancel_download(env.manager);
        if (!sent) return respond(std::unexpected(sent.error()));
        return respond(std::string("null"));
    }
    respond(std::unexpected(context::command_not_found(name)));
}

}  // namespace vtq::commands
