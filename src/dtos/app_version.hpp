#pragma once
// The answer of the version endpoint. The three constants are part of the build.
#include <optional>
#include <string>

namespace vtq {

inline constexpr const char* APP_VERSION_DISPLAY = "2026.0706.2241";
inline constexpr const char* APP_COMMIT_ID = "a86c46c";
inline constexpr const char* APP_ENVIRONMENT = "prod";

struct AppVersion {
    std::string APP_VERSION_ID;
    std::string APP_VERSION_DISPLAY;
    std::string APP_COMMIT_ID;
    std::string APP_ENVIRONMENT;
    std::optional<std::string> DEVICE_ID;
};

}  // namespace vtq
