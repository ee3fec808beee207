/*
 * Turns the rows of a stepped statement straight into JSON text appended to the caller's string. A
 * shape is first built from a table's column descriptions: the fields in writing order, plus the
 * way back to their record order. For each row, a RowWriter writes one object by passing every
 * field to a cell writer that checks the stored value as it reads it. The list and first-row
 * functions at the end drive the stepping. Whichever level fails cuts the string back to its
 * length on entry, so callers see a whole answer or none.
 */
#include "datas/entity/answer_writer.hpp"

#include <algorithm>
#include <numeric>
#include <optional>

#include "datas/db/row.hpp"
#include "json/writer.hpp"

namespace vtq::entity {

namespace {

// None falls through to Text only to complete the switch: list_answer_shape drops such columns
// before asking.
AnswerForm list_form(ListKind kind) {
    switch (kind) {
        case ListKind::Int32:
            return AnswerForm::Int32;
        case ListKind::Boolean:
            return AnswerForm::Boolean;
        case ListKind::Decimal:
            return AnswerForm::Decimal;
        case ListKind::DecimalText:
            return AnswerForm::DecimalText;
        case ListKind::Json:
            return AnswerForm::Json;
        case ListKind::Text:
        case ListKind::None:
            break;
    }
    return AnswerForm::Text;
}

// Unlike list_form, no case yields DecimalText, so a wire decimal takes the plain Decimal form.
AnswerForm wire_form(WireKind kind) {
    switch (kind) {
        case WireKind::Int32:
            return AnswerForm::Int32;
        case WireKind::Decimal:
            return AnswerForm::Decimal;
        case WireKind::Boolean:
            return AnswerForm::Boolean;
        case WireKind::Json:
            return AnswerForm::Json;
        case WireKind::Text:
        case WireKind::None:
            break;
    }
    return AnswerForm::Text;
}

// The input order is the record order. Keys c, a, b in byte order give by_key {1, 2, 0}, fields a,
// b, c and reading {2, 0, 1}: reading[0] = 2 says that the record's first field, c, is written
// third. Under another order both lists stay 0, 1, 2.
AnswerShape in_order(std::vector<AnswerField> fields, KeyOrder order) {
    AnswerShape shape;
    std::vector<std::size_t> by_key(fields.size());
    std::iota(by_key.begin(), by_key.end(), std::size_t{0});
    if (order == KeyOrder::ByteOrder) {
        // Stable, so fields with equal keys keep their record order.
        std::stable_sort(by_key.begin(), by_key.end(), [&](std::size_t a, std::size_t b) {
            return json::compare_keys(fields[a].key, fields[b].key) < 0;
        });
    }
    shape.reading.resize(fields.size());
    for (std::size_t k = 0; k < by_key.size(); ++k) {
        shape.fields.push_back(fields[by_key[k]]);
        shape.reading[by_key[k]] = k;
    }
    return shape;
}

// Writes one cell, or hands back its reading error.
std::optional<db::DbErr> write_cell(json::JsonWriter& w, const db::Statement& st, int i,
                                    const AnswerField& f) {
    switch (f.form) {
        case AnswerForm::Int32: {
            auto v = db::cell_i32(st, i, f.key);
            if (!v) return std::move(v.error());
            if (*v)
                w.i64(**v);
            else
                w.null();
            return std::nullopt;
        }
        case AnswerForm::Text: {
            auto v = db::cell_text(st, i, f.key);
            if (!v) return std::move(v.error());
            if (*v)
                w.string(**v);
            else
                w.null();
            return std::nullopt;
        }
        case AnswerForm::Boolean: {
            auto v = db::cell_bool(st, i, f.key);
            if (!v) return std::move(v.error());
            if (*v)
                w.boolean(**v);
            else
                w.null();
            return std::nullopt;
        }
        case AnswerForm::Decimal: {
            auto v = db::cell_decimal(st, i, f.key);
            if (!v) return std::move(v.error());
            // The optional goes to the writer whole, so an absent decimal is the writer's to
            // render, here and in DecimalText.
            w.decimal(*v);
            return std::nullopt;
        }
        case AnswerForm::DecimalText: {
            auto v = db::cell_decimal(st, i, f.key);
            if (!v) return std::move(v.error());
            w.decimal_text(*v);
            return std::nullopt;
        }
        case AnswerForm::Json: {
            auto v = db::cell_json(st, i, f.key);
            if (!v) return std::move(v.error());
            if (*v)
                w.value(**v);
            else
                w.null();
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The error of a row that failed, as a reader going through the fields in their record's order
// meets it first.
db::DbErr first_failure(const db::Statement& st, const AnswerShape& shape,
                        const std::vector<int>& at, db::DbErr fallback) {
    std::string scratch;
    for (std::size_t k : shape.reading) {
        // The output is thrown away; only the checks of the read matter. A new writer per cell
        // lets each value stand alone, without a key.
        json::JsonWriter w(scratch);
        if (auto err = write_cell(w, st, at[k], shape.fields[k])) return std::move(*err);
    }
    return fallback;
}

}  // namespace

AnswerShape list_answer_shape(const TableDesc& table) {
    std::vector<AnswerField> fields;
    for (const ColumnDesc& c : table.lines)
        if (c.list != ListKind::None) fields.push_back({c.name, list_form(c.list)});
    return in_order(std::move(fields), table.head->order);
}

// The table's own key order is not consulted here, unlike in list_answer_shape.
AnswerShape wire_answer_shape(const TableDesc& table) {
    std::vector<AnswerField> fields;
    for (const ColumnDesc& c : table.lines)
        if (c.wire != WireKind::None) fields.push_back({c.name, wire_form(c.wire)});
    return in_order(std::move(fields), KeyOrder::ByteOrder);
}

// The statement must stand on a row. Column positions are found on the first call and reused, so
// one writer serves one statement, and the shape must outlive it.
std::expected<void, db::DbErr> RowWriter::write(const db::Statement& st, std::string& out) {
    const AnswerShape& shape = *shape_;
    if (!found_) {
        // Looked up in the record's order, which is the columns' order: each name is then found
        // at the hint, not searched for among all of them.
        const db::ResultColumns columns(st);
        at_.resize(shape.fields.size());
        int hint = 0;
        for (std::size_t k : shape.reading) {
            const int i = columns.find(shape.fields[k].key, hint);
            // A missing column leaves the hint alone, so the next name is still tried where it
            // likely stands. Its -1 is kept and reads as absent on every row.
            if (i >= 0) hint = i + 1;
            at_[k] = i;
        }
        found_ = true;
    }
    const std::size_t start = out.size();
    json::JsonWriter w(out);
    w.begin_object();
    for (std::size_t k = 0; k < shape.fields.size(); ++k) {
        w.key(shape.fields[k].key);
        if (auto err = write_cell(w, st, at_[k], shape.fields[k])) {
            // Writing order can meet a different bad cell first: with record order c, a and both
            // cells bad, a fails here but c is the one reported. The row has not been stepped
            // past, so its cells can be read again.
            db::DbErr first = first_failure(st, shape, at_, std::move(*err));
            // Drops the half-written object, including the key whose value failed.
            out.resize(start);
            return std::unexpected(std::move(first));
        }
    }
    w.end_object();
    return {};
}

namespace {

// Steps every row of `stmt`; each is written as one object, into `out` for the first row or
// for every row (`all`), into a scratch buffer otherwise, so that every row must read. The
// answer is the number of rows; on a failure `out` is left as it was.
std::expected<std::size_t, db::DbErr> write_objects(db::Statement& stmt, const AnswerShape& shape,
                                                    std::string& out, bool all) {
    const std::size_t start = out.size();
    std::string scratch;
    RowWriter writer(shape);
    std::size_t rows = 0;
    for (;;) {
        auto more = stmt.step();
        if (!more) {
            out.resize(start);
            return std::unexpected(std::move(more.error()));
        }
        if (!*more) break;
        // With `all` false, row 0 goes to `out` and rows 1, 2 and on to scratch, so a bad later
        // row still fails the call and removes the first object too.
        std::string& into = (all || rows == 0) ? out : scratch;
        if (all && rows > 0) into += ',';
        if (auto done = writer.write(stmt, into); !done) {
            out.resize(start);
            return std::unexpected(std::move(done.error()));
        }
        // Keeps scratch from growing beyond one row's text.
        scratch.clear();
        ++rows;
    }
    return rows;
}

}  // namespace

std::expected<void, db::DbErr> write_rows(db::Statement& stmt, const AnswerShape& shape,
                                          std::string& out) {
    // Taken before the bracket, because write_objects restores only to the length after it. No
    // rows gives [].
    const std::size_t start = out.size();
    out += '[';
    auto rows = write_objects(stmt, shape, out, true);
    if (!rows) {
        out.resize(start);
        return std::unexpected(std::move(rows.error()));
    }
    out += ']';
    return {};
}

// False means no row came and `out` is unchanged; the caller chooses what to answer then. The
// statement is stepped to its end even after the first row is written.
std::expected<bool, db::DbErr> write_first_row(db::Statement& stmt, const AnswerShape& shape,
                                               std::string& out) {
    auto rows = write_objects(stmt, shape, out, false);
    if (!rows) return std::unexpected(std::move(rows.error()));
    return *rows > 0;
}

}  // namespace vtq::entity
