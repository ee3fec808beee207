#pragma once
// The APP_PARAMS row: the device identifier and the version the database was last upgraded to.
#include <cstdint>
#include <optional>
#include <string>

namespace vtq::entity {

struct AppParams {
    std::int32_t ID = 0;
    std::optional<std::string> DEVICE_ID;
    std::optional<std::string> DATE_CREATION;
    std::optional<std::string> APP_VERSION;
    bool operator==(const AppParams&) const = default;
};

}  // namespace vtq::entity
