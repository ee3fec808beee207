#pragma once
// Answers written straight from the rows of a statement into the answer's buffer: each row
// becomes one JSON object while the statement stands on it, each cell read in place (a text
// straight from SQLite, an embedded JSON column parsed and written where it stands), with no
// record, value tree or copy of the row in between.
//
// The shape of an answer comes from a table's description: the list record of a reference
// table (its list fields in the table's key order) or the wire record of a ticket table (its
// wire fields, keys in ascending byte order as the records' JSON values hold them).
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "datas/db/db_err.hpp"
#include "datas/db/sqlite.hpp"
#include "datas/entity/table_desc.hpp"

namespace vtq::entity {

// How a field's value is read and written.
enum class AnswerForm : std::uint8_t {
    Int32,        // a JSON integer, null when absent
    Text,         // a JSON string, null when absent
    Boolean,      // an integer column as true/false, null when absent
    Decimal,      // a number by decimal_as_f64, 0.0 when absent
    DecimalText,  // the decimal's exact text in a string, null when absent
    Json,         // a text column holding JSON, written as that value, null when absent
};

struct AnswerField {
    std::string_view key;  // also the column's name
    AnswerForm form;
};

struct AnswerShape {
    std::vector<AnswerField> fields;   // in writing order
    std::vector<std::size_t> reading;  // positions in `fields`, in the record's field order
};

// The list record of a reference table.
AnswerShape list_answer_shape(const TableDesc& table);
// The wire record of a table whose wire kinds are described.
AnswerShape wire_answer_shape(const TableDesc& table);

// Writes the row that a statement stands on as one JSON object in the shape; each field's column
// is found by name at the first row and kept for the rows after it (one statement's rows).
class RowWriter {
  public:
    explicit RowWriter(const AnswerShape& shape) : shape_(&shape) {}
    // Appends the object to `out`; a row that does not read leaves `out` as it was and fails with
    // the error of its first failing field in the record's order.
    std::expected<void, db::DbErr> write(const db::Statement& st, std::string& out);

  private:
    const AnswerShape* shape_;
    std::vector<int> at_;  // each field's index in the result
    bool found_ = false;
};

// Appends every row of `stmt` (bound, not yet stepped) to `out` as one JSON array of objects.
// A field whose column the result lacks is null (0.0 for a decimal). The first row that does not
// read fails the whole list with the error of its first failing field in field order, and `out`
// is left as it was.
std::expected<void, db::DbErr> write_rows(db::Statement& stmt, const AnswerShape& shape,
                                          std::string& out);

// Appends the first row of `stmt` (bound, not yet stepped) to `out` as one JSON object, and
// answers whether there was one. The rows after it are read but not written: as in a list, a
// row that does not read fails the answer, and `out` is left as it was.
std::expected<bool, db::DbErr> write_first_row(db::Statement& stmt, const AnswerShape& shape,
                                               std::string& out);

}  // namespace vtq::entity
