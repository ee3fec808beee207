/*
 * Renders a read failure as text: the path of the offending value, the message and its position,
 * then the status and the whole body of the answer.
 */
#include "json/read_error.hpp"

#include <algorithm>

namespace vtq::json {

std::string path_text(const std::vector<PathSegment>& path) {
    if (path.empty()) return ".";
    std::string out;
    bool first = true;
    for (const auto& seg : path) {
        if (seg.kind == PathSegment::Kind::index) {
            out.push_back('[');
            out.append(std::to_string(seg.index));
            out.push_back(']');
        } else {
            // Keys and unread keys take a dot unless they come first; an index attaches directly
            // to what precedes it.
            if (!first) out.push_back('.');
            if (seg.kind == PathSegment::Kind::key) {
                out.append(seg.key);
            } else {
                out.push_back('?');
            }
        }
        first = false;
    }
    return out;
}

std::string ReadError::text() const {
    std::string out;
    // One key or index is enough to show the whole path. An empty path also gives false, so the
    // "." of path_text never appears in this text.
    const bool named = std::any_of(path.begin(), path.end(), [](const PathSegment& s) {
        return s.kind != PathSegment::Kind::unknown;
    });
    if (named) {
        out = path_text(path);
        out.append(": ");
    }
    out.append(message);
    out.append(" at line ");
    out.append(std::to_string(line));
    out.append(" column ");
    out.append(std::to_string(column));
    return out;
}

BodyError body_error(const ReadError& error) {
    BodyError b;
    const bool data = error.error_class == ErrorClass::data;
    b.status = data ? 422 : 400;
    b.text = data ? kDataErrorPrefix : kSyntaxErrorPrefix;
    b.text.append(": ");
    b.text.append(error.text());
    return b;
}

}  // namespace vtq::json
