#pragma once
// The arguments of one page command, as the bridge read them from the page's call: each top-level
// key with its kind, its text (strings) or its JSON text (anything else).
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vtq::commands {

struct ArgValue {
    enum class Kind { Null, Bool, Number, String, Object, Array };
    Kind kind = Kind::Null;
    std::string text;  // the string itself for String; JSON text otherwise
    double number = 0;
    bool boolean = false;
    std::vector<ArgValue> items;                            // Array
    std::vector<std::pair<std::string, ArgValue>> members;  // Object

    const ArgValue* member(std::string_view key) const;
    // The value as JSON text.
    std::string json() const;
};

class CommandArgs {
  public:
    void set(std::string key, ArgValue value) { values_[std::move(key)] = std::move(value); }
    const ArgValue* find(std::string_view key) const;
    // A text argument when present and a text.
    std::optional<std::string> string(std::string_view key) const;

    // A required text argument, or the command layer's refusal of the call.
    std::expected<std::string, std::string> required_string(std::string_view command,
                                                            std::string_view key) const;

  private:
    std::map<std::string, ArgValue, std::less<>> values_;
};

// A text as a JSON string literal, escaped as the answers' writer escapes it.
std::string json_quote(std::string_view text);

}  // namespace vtq::commands
