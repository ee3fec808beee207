#pragma once
// The router state: built once after the schema upgrade by the composition root, never changed,
// handed to every request by reference (it outlives the server). The HTTP frame only carries it.
#include <optional>

#include "datas/db/db.hpp"
#include "dtos/app_params_dto.hpp"

namespace vtq {

struct AppState {
    std::optional<AppParamsItemDto> params;
    db::DatabaseConnection db;  // every copy shares the one pool
};

}  // namespace vtq
