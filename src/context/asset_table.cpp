/*
 * Looks up Brotli-compressed assets by path and turns a page's request path into the bytes and
 * MIME type to serve. `resolve_asset_request` decodes the path, tries a fixed series of candidate
 * names through `AssetTable::get`, and labels the first hit with `mime_type_for`. Both the decoded
 * path and HTML bodies pass through `utf8_lossy`, so they come out as valid UTF-8 whatever went
 * in.
 */
#include "context/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace vtq::context {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the valid UTF-8 sequence at `i`, or the length of the maximal bad subpart (>= 1)
// negated.
int utf8_sequence(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    int need;
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms.
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        // The second byte's range is narrowed to refuse overlong forms after 0xE0 and 0xF0,
        // surrogates after 0xED, and code points above U+10FFFF after 0xF4.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return -1;
    }
    for (int k = 1; k <= need; ++k) {
        std::size_t at = i + static_cast<std::size_t>(k);
        // For E2 82 41 the third byte fails at k = 2 and gives -2: the caller writes one
        // replacement character for two bytes, then reads 41 as a letter of its own.
        if (at >= s.size()) return -k;
        unsigned char cc = b(at);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (cc < l || cc > h) return -k;
    }
    return need + 1;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kMimeTypes = {{
    {".html", "text/html"},        {".htm", "text/html"},     {".js", "text/javascript"},
    {".mjs", "text/javascript"},   {".css", "text/css"},      {".json", "application/json"},
    {".map", "application/json"},  {".svg", "image/svg+xml"}, {".png", "image/png"},
    {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},   {".gif", "image/gif"},
    {".ico", "image/x-icon"},      {".webp", "image/webp"},   {".txt", "text/plain"},
    {".woff", "font/woff"},        {".woff2", "font/woff2"},  {".ttf", "font/ttf"},
    {".wasm", "application/wasm"}, {".scss", "text/x-scss"},
}};

}  // namespace

// A binary search, so `entries_` must be sorted by path in byte order. The match is exact and
// case-sensitive.
const AssetEntry* AssetTable::find(std::string_view path) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                               [](const AssetEntry& e, std::string_view p) { return e.path < p; });
    if (it == entries_.end() || it->path != path) return nullptr;
    return &*it;
}

std::optional<std::vector<unsigned char>> AssetTable::get(std::string_view path) const {
    const AssetEntry* e = find(path);
    if (e == nullptr) return std::nullopt;
    std::vector<unsigned char> out(e->unpacked_size);
    std::size_t out_size = out.size();
    // `out_size` goes in as the room available and comes out as the bytes written; a size other
    // than the recorded one counts as not found.
    auto rc = BrotliDecoderDecompress(e->size, e->data, &out_size, out.data());
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != e->unpacked_size) return std::nullopt;
    return out;
}

std::vector<std::string> AssetTable::script_hashes_for(std::string_view) const {
    return std::vector<std::string>(script_hashes_.begin(), script_hashes_.end());
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        int n = utf8_sequence(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            out.append("\xEF\xBF\xBD");
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

// Escapes become raw bytes first and UTF-8 is checked afterwards, since one character may span
// several: %C3%A9 is a single letter. A malformed or cut escape such as %zz or %4 stays as
// written.
std::string percent_decode_lossy(std::string_view text) {
    std::string raw;
    raw.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int h = hex_value(text[i + 1]), l = hex_value(text[i + 2]);
            if (h >= 0 && l >= 0) {
                raw.push_back(static_cast<char>(h * 16 + l));
                i += 2;
                continue;
            }
        }
        raw.push_back(text[i]);
    }
    return utf8_lossy(raw);
}

// Only the last path segment is searched for a dot, so /v1.2/readme has no extension and gets the
// default type. Case is ignored: APP.JS is text/javascript.
std::string mime_type_for(std::string_view path) {
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string ext(name.substr(dot));
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (auto [e, type] : kMimeTypes) {
            if (e == ext) return std::string(type);
        }
    }
    return "application/octet-stream";
}

// For /help/ the slash is dropped and the order is /help, /help.html, /help/index.html, then
// /index.html. That last candidate answers unknown paths with the start page, so nothing is
// returned only when it cannot be read either.
std::optional<ResolvedAsset> resolve_asset_request(const AssetTable& table,
                                                   std::string_view request_path) {
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string path = percent_decode_lossy(request_path);
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        // One leading slash is removed because `key` adds it back; a path given without one thus
        // resolves the same way.
        path.erase(0, 1);
    }
    const std::string key = "/" + path;
    for (const std::string& candidate :
         {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
        auto bytes = table.get(candidate);
        if (!bytes) continue;
        if (candidate.ends_with(".html")) {
            std::string text = utf8_lossy(
                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            bytes->assign(text.begin(), text.end());
        }
        // The type follows the candidate found, not the request: /help answered by /help.html is
        // text/html.
        return ResolvedAsset{candidate, std::move(*bytes), mime_type_for(candidate)};
    }
    return std::nullopt;
}

}  // namespace vtq::context
