#pragma once
// Small generic JSON objects (error, panic and version answers): members ordered by the bytes of
// the key, written compact with the standard string escaping.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace vtq::server {

bool is_valid_utf8(std::string_view s);

// Appends s as a JSON string. Invalid UTF-8 sequences become U+FFFD, so the text stays JSON.
void append_json_string(std::string& out, std::string_view s);

class JsonObject {
  public:
    using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;

    JsonObject& set(std::string key, std::string value);
    JsonObject& set(std::string key, std::int64_t value);
    JsonObject& set_null(std::string key);

    std::string to_string() const;

  private:
    std::map<std::string, Value> members_;  // std::less on std::string orders by bytes
};

}  // namespace vtq::server
