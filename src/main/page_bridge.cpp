#include "main/page_bridge.hpp"

#include <atomic>
#include <memory>

#include "main/shell.hpp"

namespace vtq::shell {

namespace {

// Holds the reply until it is answered; an unanswered reply is released with the last copy
// (WebKit then answers undefined itself).
struct PendingReply {
    WebKitScriptMessageReply* reply;
    std::atomic<bool> answered{false};
    ~PendingReply() { webkit_script_message_reply_unref(reply); }
    void answer(const std::string& text) {
        // WebKit reads the message as UTF-8; a text it cannot read would be no message at all.
        gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        webkit_script_message_reply_return_error_message(reply, valid);
        g_free(valid);
    }
};

}  // namespace

commands::Responder page_responder(Shell& shell, WebKitScriptMessageReply* reply) {
    // WebKit objects are released on the main thread, whichever thread drops the last copy.
    auto pending =
        std::shared_ptr<PendingReply>(new PendingReply{webkit_script_message_reply_ref(reply)},
                                      [&shell](PendingReply* p) { shell.post([p] { delete p; }); });
    return [&shell, pending](std::expected<std::string, std::string> result) {
        if (pending->answered.exchange(true)) return;
        std::string text =
            result ? "{\"ok\":true,\"value\":" + *result + "}"
                   : "{\"ok\":false,\"error\":" + commands::json_quote(result.error()) + "}";
        shell.post([pending, text = std::move(text)] { pending->answer(text); });
    };
}

}  // namespace vtq::shell
