#pragma once
// Brings the schema up to the program's version at start, with one backup beforehand.
#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "datas/db/db.hpp"
#include "dtos/app_params_dto.hpp"
#include "lib/app_handle.hpp"

namespace vtq {

inline constexpr std::array<std::string_view, 3> AVAILABLE_APP_VERSIONS = {"7.2.0", "7.3.0",
                                                                           "7.3.21"};

// Runs every version step newer than params.APP_VERSION; after each save the record holds the
// saved row. Panics on a stop (invalid version, failed migration, failed save).
void upgrade_database(const AppHandle& app, AppParamsItemDto& params,
                      const db::DatabaseConnection& db, bool is_new_database);

// VACUUM INTO backups/database_v<version>_<UTC time>.db beside the database file.
std::expected<void, db::DbErr> backup_database(const db::DatabaseConnection& db,
                                               const std::filesystem::path& db_file,
                                               std::string_view stored_version);

// Keeps the `keep` most recently modified entries of the backups folder.
std::expected<void, std::string> cleanup_old_backups(const std::filesystem::path& db_file,
                                                     std::size_t keep);

}  // namespace vtq
