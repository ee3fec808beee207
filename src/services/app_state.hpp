#pragma once
// What the handlers work with: the application parameters read at start and the database
// handle. Built once after the schema upgrade by the composition, never changed; each route's
// handler is bound with it, by reference, when the route is mounted (it outlives the server).
#include <optional>

#include "datas/db/db.hpp"
#include "dtos/app_params_dto.hpp"

namespace vtq {

struct AppState {
    std::optional<AppParamsItemDto> params;
    db::DatabaseConnection db;  // every copy shares the one pool
};

}  // namespace vtq
