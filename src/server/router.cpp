/*
 * Maps a method and a raw path to a handler. Registration files each pattern once in entries_,
 * indexed either by exact text or in a list of patterns with parameters. A lookup tries the exact
 * text first, then the parameter patterns in registration order, and only afterwards compares the
 * method, so a known path with a wrong method is told apart from an unknown one.
 */
#include "server/router.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "lib/panic.hpp"

namespace vtq::server {

namespace {

// The path must begin with a slash, which both callers check first: removing a prefix from an
// empty view is undefined. The segments are views into the caller's text. A lone "/" gives one
// empty segment.
std::vector<std::string_view> split_segments(std::string_view path) {
    // "/a/b/" gives "a", "b", "": the trailing empty segment keeps such a path apart.
    std::vector<std::string_view> out;
    path.remove_prefix(1);
    for (;;) {
        auto slash = path.find('/');
        out.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Decodes in one pass, so decoded bytes are not examined again: "%2541" gives "%41", not "A". For
// "%41" the digits 4 and 1 give 4 * 16 + 1 = 65, the letter A.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]);
            int lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

void Router::add(Method method, std::string_view path, Handler handler) {
    if (path.empty() || path.front() != '/')
        panic(fmt::format("route path `{}` must begin with /", path));
    if (method == Method::Head || method == Method::Options || method == Method::Other) {
        panic(fmt::format("route `{}`: HEAD and OPTIONS are answered by the frame", path));
    }
    // Methods of one pattern share an entry, found by its exact text. Patterns that differ only in
    // a parameter's name are separate entries.
    std::size_t index;
    if (auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.pattern == path; });
        it != entries_.end()) {
        index = static_cast<std::size_t>(it - entries_.begin());
    } else {
        Entry e;
        e.pattern = std::string(path);
        bool has_param = false;
        for (std::string_view seg : split_segments(path)) {
            if (seg.size() >= 2 && seg.front() == '{' && seg.back() == '}') {
                std::string name(seg.substr(1, seg.size() - 2));
                for (const auto& s : e.segments) {
                    if (s.param && s.text == name)
                        panic(fmt::format("route `{}`: parameter twice", path));
                }
                e.segments.push_back({std::move(name), true});
                has_param = true;
            } else {
                // Braces are accepted only around a whole segment, so "a{id}" and "{}" both end in
                // a panic.
                if (seg.find_first_of("{}") != std::string_view::npos) {
                    panic(fmt::format("route `{}`: malformed parameter segment", path));
                }
                e.segments.push_back({std::string(seg), false});
            }
        }
        // Both lookups keep indices rather than pointers, because entries_ may move its elements
        // as it grows.
        index = entries_.size();
        entries_.push_back(std::move(e));
        if (has_param)
            with_params_.push_back(index);
        else
            literal_.emplace(std::string(path), index);
    }
    Entry& e = entries_[index];
    for (const auto& [m, h] : e.methods) {
        if (m == method)
            panic(fmt::format("route {} `{}` registered twice", method_name(method), path));
    }
    e.methods.emplace_back(method, std::move(handler));
    // Rebuilt whole at each registration: GET then POST gives "GET,HEAD,POST".
    e.allow.clear();
    for (const auto& [m, h] : e.methods) {
        if (!e.allow.empty()) e.allow += ',';
        e.allow += method_name(m);
        if (m == Method::Get) e.allow += ",HEAD";
    }
    ++route_count_;
}

const Router::Entry* Router::find_entry(std::string_view path,
                                        std::vector<PathParam>* params) const {
    // A literal route wins over a parameter pattern that would also fit, whichever was registered
    // first.
    if (auto it = literal_.find(path); it != literal_.end()) return &entries_[it->second];
    if (with_params_.empty() || path.empty() || path.front() != '/') return nullptr;
    auto segments = split_segments(path);
    for (std::size_t index : with_params_) {
        const Entry& e = entries_[index];
        if (e.segments.size() != segments.size()) continue;
        bool ok = true;
        for (std::size_t i = 0; i < segments.size() && ok; ++i) {
            const Segment& s = e.segments[i];
            // An empty segment never fills a parameter, so "/a/" does not match "/a/{id}".
            ok = s.param ? !segments[i].empty() : s.text == segments[i];
        }
        if (!ok) continue;
        // Parameters are stored only once the whole pattern fits, so a failed candidate leaves
        // none behind.
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (e.segments[i].param)
                params->push_back({e.segments[i].text, percent_decode(segments[i])});
        }
        return &e;
    }
    return nullptr;
}

void Router::fill_outcome(const Entry& e, Method method, RouteMatch& m) {
    // HEAD is looked up as GET, since add refuses HEAD routes.
    Method wanted = method == Method::Head ? Method::Get : method;
    for (const auto& [mm, h] : e.methods) {
        if (mm == wanted) {
            m.outcome = RouteMatch::Outcome::Found;
            // The handler pointer and the allow view below point into the entry, so a match must
            // not outlive the router or a later add.
            m.handler = &h;
            return;
        }
    }
    m.outcome = RouteMatch::Outcome::MethodNotAllowed;
    m.allow = e.allow;
    // find_entry has already stored the values, which belong only to a found route.
    m.params.clear();
}

RouteMatch Router::match(Method method, std::string_view path) const {
    RouteMatch m;
    const Entry* e = find_entry(path, &m.params);
    if (!e) return m;
    fill_outcome(*e, method, m);
    return m;
}

}  // namespace vtq::server
