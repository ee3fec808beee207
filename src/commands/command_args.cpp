/*
 * Looks up and checks a page command's arguments: the text getters go through find, and json_quote
 * turns plain text back into a JSON literal for ArgValue::json. The pointers handed out point into
 * the stored values, so they last only as long as those do.
 */
#include "commands/command_args.hpp"

#include <fmt/format.h>

#include "json/writer.hpp"

namespace vtq::commands {

const ArgValue* CommandArgs::find(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

// A missing key and a value of another kind both give nullopt, so callers cannot tell them apart.
std::optional<std::string> CommandArgs::string(std::string_view key) const {
    const ArgValue* v = find(key);
    if (v == nullptr || v->kind != ArgValue::Kind::String) return std::nullopt;
    return v->text;
}

const ArgValue* ArgValue::member(std::string_view key) const {
    // Linear, in stored order: with duplicate keys the first wins.
    for (const auto& [k, v] : members) {
        if (k == key) return &v;
    }
    return nullptr;
}

std::string ArgValue::json() const { return kind == Kind::String ? json_quote(text) : text; }

std::expected<std::string, std::string> CommandArgs::required_string(std::string_view command,
                                                                     std::string_view key) const {
    const ArgValue* v = find(key);
    // JSON null counts as missing.
    if (v == nullptr || v->kind == ArgValue::Kind::Null) {
        return std::unexpected(
            fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                        key, command, command, key));
    }
    if (v->kind != ArgValue::Kind::String) {
        return std::unexpected(
            fmt::format("invalid args `{}` for command `{}`: invalid type: {}, expected a string",
                        key, command, v->text));
    }
    return v->text;
}

std::string json_quote(std::string_view text) {
    std::string out;
    json::append_json_string(out, text);
    return out;
}

}  // namespace vtq::commands
