#pragma once
// UTF-8 checks at the edges: path parameters must decode to UTF-8, and texts that leave as JSON
// strings (answers, error reports) must be UTF-8 for them to be JSON at all.
#include <string>
#include <string_view>

namespace vtq {

bool is_valid_utf8(std::string_view s);

// s unchanged when it is valid; otherwise each ill-formed byte becomes U+FFFD.
std::string to_valid_utf8(std::string s);

}  // namespace vtq
