#pragma once
// The v7_3 rebuild of the ticket line table: SQLite cannot change a column's declared type, so
// VTQ_TICKLIGNE is recreated with DL_QTE real (and every column but the key nullable) and its
// rows are copied over, IDs included.
#include <expected>
#include <string>

#include "datas/db/db_err.hpp"
#include "datas/migrations/schema_manager.hpp"

namespace vtq::migrations {

// The script, rendered once from the table description: foreign keys off, one transaction holding
// CREATE TABLE VTQ_TICKLIGNE_TMP, INSERT ... SELECT of every row, the key counter carried over,
// DROP, RENAME, then COMMIT and foreign keys on again.
const std::string& vtq_tickligne_rebuild_script();

// Refuses (a Custom error, nothing changed) unless VTQ_TICKLIGNE has exactly the 83 expected
// column names in order, since the copy goes by position. A failure inside the script is rolled
// back, foreign keys are turned on again, and the failing statement's error is returned.
std::expected<void, db::DbErr> rebuild_vtq_tickligne(SchemaManager& manager);

}  // namespace vtq::migrations
