#pragma once
// The indexes of the look-ups that the cash desk makes for every article it puts on a ticket
// (article, customer, prices, taxes, conditions, family discounts, the lines already sold):
// equality filters on one column of tables of tens of thousands of rows; and those of the ticket
// tables, whose rows pile up day after day: a ticket's lines and payments by its piece, a
// session's headers by status, newest first. They are no part of the versioned schema: created
// at start-up with IF NOT EXISTS, so a database of any version gets them and a later schema
// change never has to know them.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "datas/db/db_err.hpp"
#include "datas/db/sqlite.hpp"
#include "datas/entity/table_desc.hpp"

namespace vtq::dao {

struct IndexColumn {
    std::string_view name;  // the name as the table's description gives it
    bool descending = false;
};

struct LookupIndex {
    const entity::TableDesc* table;
    std::vector<IndexColumn> columns;
    // IDX_<TABLE>_<COLUMN>[_<COLUMN>...]
    std::string name() const;
};

// The indexed look-ups, in creation order.
const std::vector<LookupIndex>& lookup_indexes();

// The columns that the lookup indexes on `table` hold, each once, in the indexes' order.
std::vector<std::string_view> indexed_columns(const entity::TableDesc& table);

// Indexes that an earlier start made and a lookup index now serves in their place.
const std::vector<std::string_view>& superseded_indexes();

// CREATE INDEX IF NOT EXISTS "<name>" ON "<TABLE>" ("<COLUMN>"[ DESC], ...).
std::string create_index_sql(const LookupIndex& index);

// Creates every missing lookup index, then drops the superseded ones; a table the database lacks
// is skipped (its index comes with the table at the next start).
std::expected<void, db::DbErr> create_lookup_indexes(db::Connection& conn);

}  // namespace vtq::dao
