#include "commands/invoke_handler.hpp"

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
    if (name == "cancel_download") {
        auto sent = cancel_download(env.manager);
        if (!sent) return respond(std::unexpected(sent.error()));
        return respond(std::string("null"));
    }
    respond(std::unexpected(context::command_not_found(name)));
}

}  // namespace vtq::commands
