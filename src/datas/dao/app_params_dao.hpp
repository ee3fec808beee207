#pragma once
#include <expected>
#include <optional>
#include <string>

#include "datas/db/sqlite.hpp"
#include "datas/entity/app_params.hpp"
#include "dtos/app_params_dto.hpp"

namespace vtq::dao {

// APP_VERSION of the first row; absent when the table has no row, an error for NULL.
std::expected<std::optional<std::string>, db::DbErr> find_app_version(db::Connection& conn);
// ID and DEVICE_ID of the first row; "No AppParams record found" when there is none.
std::expected<AppParamsItemDto, db::DbErr> find_app_params(db::Connection& conn);
// Updates the row of R.ID, or inserts row 0 when R has no ID; returns the row read back.
std::expected<entity::AppParams, db::DbErr> upsert_app_params(db::Connection& conn,
                                                              const AppParamsItemDto& r);

}  // namespace vtq::dao
