#include "main/page_bridge.hpp"

#include <atomic>
#include <memory>

#include "main/shell.hpp"

namespace vtq::shell {

namespace {

// Holds the reply until it is answered; an unanswered reply is released with the last copy.
struct PendingReply {
    JSCContext* context;
    WebKitScriptMessageReply* reply;
    std::atomic<bool> answered{false};
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    void answer(const std::string& text) {
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
};

}  // namespace

commands::Responder page_responder(Shell& shell, JSCValue* call, WebKitScriptMessageReply* reply) {
    // WebKit objects are released on the main thread, whichever thread drops the last copy.
    auto pending = std::shared_ptr<PendingReply>(
        new PendingReply{JSC_CONTEXT(g_object_ref(jsc_value_get_context(call))),
                         webkit_script_message_reply_ref(reply)},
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
