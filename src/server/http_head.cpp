/*
 * Tests a request head for folded lines, line count and transfer coding, brings its target to one
 * form and builds the answer for a head that is refused. The functions share no state and do not
 * call one another, so the order is the caller's; some work on raw bytes, one on the fields Beast
 * has parsed.
 */
#include "server/http_head.hpp"

#include <algorithm>
#include <iterator>
#include <string>

#include "server/frame.hpp"

namespace vtq::server {

namespace http = boost::beast::http;

namespace {

constexpr unsigned kHeadRefusals[] = {400, 401, 403, 404, 405, 413, 415};

}  // namespace

bool refused_on_head(unsigned status) {
    return std::ranges::find(kHeadRefusals, status) != std::end(kHeadRefusals);
}

bool has_folded_line(std::string_view head) {
    // Written as i + 2 < size because size - 2 would wrap round for a head shorter than two bytes.
    for (std::size_t i = 0; i + 2 < head.size(); ++i) {
        if (head[i] == '\r' && head[i + 1] == '\n' && (head[i + 2] == ' ' || head[i + 2] == '\t'))
            return true;
    }
    return false;
}

std::size_t lines_of_head(std::string_view bytes) {
    std::size_t lines = 0;
    for (std::size_t at = bytes.find('\n'); at != std::string_view::npos;
         at = bytes.find('\n', at + 1)) {
        ++lines;
        // A blank line is a line end right after another, with or without a carriage return: "GET
        // / HTTP/1.1\r\nHost: a\r\n\r\n" gives 3.
        const bool blank = (at >= 1 && bytes[at - 1] == '\n') ||
                           (at >= 2 && bytes[at - 1] == '\r' && bytes[at - 2] == '\n');
        if (blank) break;
    }
    return lines;
}

bool readable_transfer_coding(const http::request_parser<http::empty_body>& parser) {
    const auto& msg = parser.get();
    auto fields = msg.equal_range(http::field::transfer_encoding);
    if (fields.first == fields.second) return true;
    if (msg.version() < 11) return false;
    int codings = 0;
    for (auto it = fields.first; it != fields.second; ++it) {
        std::string_view list(it->value().data(), it->value().size());
        while (!list.empty()) {
            auto comma = list.find(',');
            std::string_view item = list.substr(0, comma);
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
                item.remove_prefix(1);
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
                item.remove_suffix(1);
            if (item.empty()) continue;
            if (lower_ascii(item) != "chunked") return false;
            ++codings;
        }
    }
    // Codings are counted over all the header's lines: "chunked, chunked" gives 2 and an empty
    // value 0, and both are refused.
    return codings == 1 && parser.chunked();
}

Answer head_refusal(unsigned status) {
    Answer a = empty_answer(status);
    a.headers.emplace_back("vary", kVaryValue);
    return a;
}

std::string_view origin_form(std::string_view target) {
    if (target.starts_with("http://") || target.starts_with("https://")) {
        // Skips the slashes of the scheme, so that the next one found starts the path; a target
        // ending at the host has none and gives "/".
        auto start = target.find("://") + 3;
        auto slash = target.find('/', start);
        if (slash == std::string_view::npos) return "/";
        return target.substr(slash);
    }
    return target;
}

}  // namespace vtq::server
