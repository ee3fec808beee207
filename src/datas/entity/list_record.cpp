/*
 * Reads rows into list records and writes those records as JSON, both driven by the list fields of
 * the table description. A value is tied to its field by position alone: reading pushes one value
 * for each list field in line order, and writing looks up field and value with the same index, so
 * both sides must pick the same lines. The order of the keys is a separate list of positions,
 * which leaves fields and values where they are.
 */
#include "datas/entity/list_record.hpp"

#include <algorithm>
#include <utility>

#include "datas/db/row.hpp"
#include "json/writer.hpp"

namespace vtq::entity {

namespace {

// Folds a reader's three outcomes into one: an error passes on, an empty optional becomes
// monostate, and a present value is stored as exactly T, without a variant conversion.
template <class T>
std::expected<ListValue, db::DbErr> present_or_absent(
    std::expected<std::optional<T>, db::DbErr> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    if (!*r) return ListValue{};
    return ListValue(std::in_place_type<T>, std::move(**r));
}

std::expected<ListValue, db::DbErr> read_field(const db::Row& row, std::string_view label,
                                               ListKind kind) {
    switch (kind) {
        case ListKind::Int32:
            return present_or_absent(row.try_i32(label));
        case ListKind::Text:
            return present_or_absent(row.try_text(label));
        case ListKind::Boolean:
            return present_or_absent(row.try_bool(label));
        case ListKind::Decimal:
        // Both decimal kinds are read alike; they part only in write_value.
        case ListKind::DecimalText:
            return present_or_absent(row.try_decimal(label));
        case ListKind::Json:
            return present_or_absent(row.try_json(label));
        case ListKind::None:
            break;
    }
    return ListValue{};
}

// The positions of the fields in the order their keys are written.
std::vector<std::size_t> key_order(const TableDesc& table,
                                   const std::vector<const ColumnDesc*>& fields) {
    std::vector<std::size_t> order(fields.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Only the positions are sorted: fields named B, A give the order 1, 0, while any other key
    // order keeps 0, 1.
    if (table.head->order == KeyOrder::ByteOrder) {
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return json::compare_keys(fields[a]->name, fields[b]->name) < 0;
        });
    }
    return order;
}

void write_value(json::JsonWriter& w, const ColumnDesc& field, const ListValue& value) {
    // Must come before the visit, which would write an absent decimal as null and a present one as
    // a string; that string form is left to DecimalText.
    if (field.list == ListKind::Decimal) {
        const Decimal* d = std::get_if<Decimal>(&value);
        w.f64(d ? decimal_as_f64(*d) : 0.0);
        return;
    }
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                w.null();
            } else if constexpr (std::is_same_v<V, std::int32_t>) {
                w.i64(v);
            } else if constexpr (std::is_same_v<V, std::string>) {
                w.string(v);
            } else if constexpr (std::is_same_v<V, bool>) {
                w.boolean(v);
            } else if constexpr (std::is_same_v<V, Decimal>) {
                w.string(v.to_string());
            } else {
                w.value(v);
            }
        },
        value);
}

// The record needs a value for each entry of fields, as the lookup by position is unchecked.
void write_record(json::JsonWriter& w, const std::vector<const ColumnDesc*>& fields,
                  const std::vector<std::size_t>& order, const ListRecord& record) {
    w.begin_object();
    for (std::size_t i : order) {
        w.key(fields[i]->name);
        write_value(w, *fields[i], record.values[i]);
    }
    w.end_object();
}

}  // namespace

// The pointers refer into the table's lines and hold only as long as those do.
std::vector<const ColumnDesc*> list_fields(const TableDesc& table) {
    std::vector<const ColumnDesc*> out;
    for (const ColumnDesc& c : table.lines)
        if (c.list != ListKind::None) out.push_back(&c);
    return out;
}

std::expected<ListRecord, db::DbErr> list_item_from_row(const TableDesc& table, const db::Row& row,
                                                        std::string_view prefix) {
    ListRecord record{&table, {}};
    for (const ColumnDesc& c : table.lines) {
        if (c.list == ListKind::None) continue;
        const db::Label label(prefix, c.name);
        auto value = read_field(row, label.view(), c.list);
        if (!value) return std::unexpected(std::move(value.error()));
        record.values.push_back(std::move(*value));
    }
    return record;
}

void list_item_to_json(json::JsonWriter& w, const ListRecord& record) {
    const auto fields = list_fields(*record.table);
    write_record(w, fields, key_order(*record.table, fields), record);
}

void item_dto_list_to_json(std::string& out, std::span<const ListRecord> records) {
    json::JsonWriter w(out);
    w.begin_array();
    // The guard protects front(); an empty list is written as [].
    if (!records.empty()) {
        // One table per list: its fields and key order are worked out once.
        const auto fields = list_fields(*records.front().table);
        const auto order = key_order(*records.front().table, fields);
        for (const ListRecord& r : records) write_record(w, fields, order, r);
    }
    w.end_array();
}

}  // namespace vtq::entity
