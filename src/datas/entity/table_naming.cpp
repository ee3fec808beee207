/*
 * Writes names as quoted SQL text by doubling the closing quote: with double quotes, a"b becomes
 * "a""b", so the inner quote does not end the name.
 */
#include "datas/entity/table_naming.hpp"

namespace vtq::entity {

std::string name_quoted(std::string_view name, QuotePair quotes) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        out.push_back(c);
        // An opening quote that differs from the closing one stays single, as it cannot end the
        // name.
        if (c == quotes.close) out.push_back(c);
    }
    return out;
}

void write_quoted(std::string& sink, std::string_view name, QuotePair quotes) {
    sink.push_back(quotes.open);
    sink.append(name_quoted(name, quotes));
    sink.push_back(quotes.close);
}

}  // namespace vtq::entity
