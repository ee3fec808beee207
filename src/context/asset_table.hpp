#pragma once
// The embedded web build: every file stored as one brotli stream, keyed by its path
// ("/index.html"), unpacked anew on each request, with the fallbacks that let client routes reach
// the start page.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vtq::context {

struct AssetEntry {
    std::string_view path;      // begins with "/", exact case
    const unsigned char* data;  // brotli stream
    std::size_t size;           // stored bytes
    std::size_t unpacked_size;  // bytes once unpacked
};

class AssetTable {
  public:
    // `entries` must be sorted by path (the packer emits them so).
    AssetTable(std::span<const AssetEntry> entries, std::span<const std::string_view> script_hashes)
        : entries_(entries), script_hashes_(script_hashes) {}

    // The unpacked bytes of the entry with exactly this path, in a fresh buffer.
    std::optional<std::vector<unsigned char>> get(std::string_view path) const;
    bool contains(std::string_view path) const { return find(path) != nullptr; }
    std::size_t size() const { return entries_.size(); }
    std::span<const AssetEntry> entries() const { return entries_; }

    // The hashes of every script of the build, then those listed for this page (none are).
    std::vector<std::string> script_hashes_for(std::string_view html_path) const;

  private:
    const AssetEntry* find(std::string_view path) const;
    std::span<const AssetEntry> entries_;
    std::span<const std::string_view> script_hashes_;
};

struct ResolvedAsset {
    std::string path;  // the key that hit
    std::vector<unsigned char> bytes;
    std::string mime_type;
};

// Answers a request of the asset scheme: trailing "/" dropped, percent escapes decoded, then the
// key, the key + ".html", the key + "/index.html", and "/index.html" in turn.
std::optional<ResolvedAsset> resolve_asset_request(const AssetTable& table,
                                                   std::string_view request_path);

// %XX decoding; the result is made valid UTF-8 by replacing bad sequences with U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// Bad UTF-8 sequences replaced with U+FFFD, each maximal bad subpart once.
std::string utf8_lossy(std::string_view bytes);

// The content type for a path, by its extension.
std::string mime_type_for(std::string_view path);

}  // namespace vtq::context
