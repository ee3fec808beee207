#pragma once
// The list record of every reference table, generic over its description: one optional value per
// list field, in field order, each read from the row by its field's kind and answered by it.
// Fields without a column are looked up like the others and, never found, stay absent.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "datas/db/db_err.hpp"
#include "datas/entity/table_desc.hpp"
#include "decimal/decimal.hpp"
#include "json/value.hpp"

namespace vtq::db {
class Row;
}
namespace vtq::json {
class JsonWriter;
}

namespace vtq::entity {

// A field's value; monostate is absent.
using ListValue =
    std::variant<std::monostate, std::int32_t, std::string, bool, Decimal, json::Value>;

struct ListRecord {
    const TableDesc* table = nullptr;
    std::vector<ListValue> values;  // one per list field of the table, in field order

    bool operator==(const ListRecord&) const = default;
};

// The table's list fields: its lines with a list kind, in field order.
std::vector<const ColumnDesc*> list_fields(const TableDesc& table);

// Reads every list field under prefix + name with the reader of its kind; the first failing field
// is the result and nothing read before it is kept.
std::expected<ListRecord, db::DbErr> list_item_from_row(const TableDesc& table, const db::Row& row,
                                                        std::string_view prefix);

// One record as a JSON object holding every key of its table, in field order (or in ascending
// byte order where the table says so): i and s as number and string, b as true/false, n by
// decimal_as_f64 with 0.0 when absent, t as a string of the decimal's exact text, j as the JSON
// value; any other absent field null.
void list_item_to_json(json::JsonWriter& w, const ListRecord& record);

// The records as one JSON array, in the order given.
void item_dto_list_to_json(std::string& out, std::span<const ListRecord> records);

}  // namespace vtq::entity
