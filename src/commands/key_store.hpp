#pragma once
// Where the sessions' private keys are kept between runs. `SessionKeys` keeps its own copy in
// memory and calls the store only to find the keys at start, to keep a new one and to drop one;
// the calls may take seconds (a desktop service), so they run away from the GUI thread.
#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace vtq::commands {

class KeyStore {
  public:
    virtual ~KeyStore() = default;
    // Reaches the store and reads every key it keeps for this data folder: session name to the
    // key's PKCS#8 DER. An error when no store answers; the keys then live in memory only.
    virtual std::expected<std::map<std::string, std::string>, std::string> open() = 0;
    // Keeps `der` (PKCS#8) as the session's key, in place of any it kept.
    virtual std::expected<void, std::string> put(std::string_view session,
                                                 std::string_view der) = 0;
    // Drops the session's key; none kept is no error.
    virtual std::expected<void, std::string> remove(std::string_view session) = 0;
};

}  // namespace vtq::commands
