#pragma once
// Semantic versions (major.minor.patch[-pre][+build]), strictly parsed, compared by precedence.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vtq {

class SemVer {
public:
    static std::optional<SemVer> parse(std::string_view text);

    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // pre-release identifiers; empty for a release
    std::string build;             // ignored by precedence

    // Precedence: build metadata does not count; a pre-release is lower than its release.
    std::strong_ordering operator<=>(const SemVer& other) const;
    bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

}  // namespace vtq
