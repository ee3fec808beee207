#include "main/page_bridge.hpp"

#include <atomic>
#include <memory>

#include "main/shell.hpp"

namespace vtq::shell {

namespace {

constexpr int kMaxDepth = 32;

std::string take_string(gchar* s) {
    std::string out = s != nullptr ? s : "";
    g_free(s);
    return out;
}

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

commands::ArgValue read_arg_value(JSCValue* value, int depth) {
    using Kind = commands::ArgValue::Kind;
    commands::ArgValue out;
    if (value == nullptr || jsc_value_is_null(value) || jsc_value_is_undefined(value)) {
        out.kind = Kind::Null;
        out.text = "null";
    } else if (jsc_value_is_boolean(value)) {
        out.kind = Kind::Bool;
        out.boolean = jsc_value_to_boolean(value);
        out.text = out.boolean ? "true" : "false";
    } else if (jsc_value_is_number(value)) {
        out.kind = Kind::Number;
        out.number = jsc_value_to_double(value);
        out.text = take_string(jsc_value_to_json(value, 0));
    } else if (jsc_value_is_string(value)) {
        out.kind = Kind::String;
        out.text = take_string(jsc_value_to_string(value));
    } else {
        out.kind = jsc_value_is_array(value) ? Kind::Array : Kind::Object;
        out.text = take_string(jsc_value_to_json(value, 0));
        if (out.text.empty()) out.text = out.kind == Kind::Array ? "[]" : "{}";
        if (depth >= kMaxDepth) return out;
        if (out.kind == Kind::Array) {
            JSCValue* length = jsc_value_object_get_property(value, "length");
            int n = jsc_value_to_int32(length);
            g_object_unref(length);
            for (int i = 0; i < n; ++i) {
                JSCValue* item =
                    jsc_value_object_get_property_at_index(value, static_cast<guint>(i));
                out.items.push_back(read_arg_value(item, depth + 1));
                g_object_unref(item);
            }
        } else {
            gchar** names = jsc_value_object_enumerate_properties(value);
            for (gchar** p = names; p != nullptr && *p != nullptr; ++p) {
                JSCValue* member = jsc_value_object_get_property(value, *p);
                if (!jsc_value_is_undefined(member)) {
                    out.members.emplace_back(*p, read_arg_value(member, depth + 1));
                }
                g_object_unref(member);
            }
            g_strfreev(names);
        }
    }
    return out;
}

commands::CommandArgs read_command_args(JSCValue* args) {
    commands::CommandArgs out;
    if (args == nullptr || !jsc_value_is_object(args)) return out;
    commands::ArgValue all = read_arg_value(args);
    for (auto& [key, value] : all.members) out.set(key, std::move(value));
    return out;
}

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
