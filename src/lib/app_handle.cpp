#include "lib/app_handle.hpp"

#include <cstdlib>

namespace vtq {

AppHandle AppHandle::from_environment() {
    // A relative or empty XDG_DATA_HOME is ignored, as the base-directory convention says.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        return AppHandle{std::filesystem::path(xdg) / kAppIdentifier};
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return AppHandle{std::filesystem::path(home) / ".local" / "share" / kAppIdentifier};
    }
    return AppHandle{std::unexpected(std::string("neither XDG_DATA_HOME nor HOME is set"))};
}

std::expected<std::filesystem::path, std::string> AppHandle::log_dir() const {
    if (!data_dir) return std::unexpected(data_dir.error());
    return *data_dir / "logs";
}

}  // namespace vtq
