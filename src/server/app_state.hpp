#pragma once
// The router state: built once after the schema upgrade, never changed, copied for every request.
#include <optional>

#include "datas/db/db.hpp"
#include "dtos/app_params_dto.hpp"

namespace vtq::server {

struct AppState {
    std::optional<AppParamsItemDto> params;
    db::DatabaseConnection db;  // every copy shares the one pool
};

inline AppState clone_app_state(const AppState& s) { return s; }

}  // namespace vtq::server
