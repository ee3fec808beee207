#pragma once
#include "datas/db/db.hpp"
#include "datas/entity/app_params.hpp"
#include "dtos/app_params_dto.hpp"

namespace vtq::services {

// Always a record: the stored one, or a fallback with a new device identifier and "1.0.0".
AppParamsItemDto get_app_params(const db::DatabaseConnection& db);
std::expected<entity::AppParams, db::DbErr> save_app_params(const db::DatabaseConnection& db,
                                                            const AppParamsItemDto& r);

// A version-4 UUID: 36 lower-case characters in the groups 8-4-4-4-12.
std::string new_uuid_v4();

}  // namespace vtq::services
