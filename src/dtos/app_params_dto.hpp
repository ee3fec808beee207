#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace vtq {

// The application parameters as the start-up, the upgrade and the router state hold them.
struct AppParamsItemDto {
    std::optional<std::int32_t> ID;
    std::optional<std::string> DEVICE_ID;
    std::optional<std::string> APP_VERSION;
    bool operator==(const AppParamsItemDto&) const = default;
};

}  // namespace vtq
