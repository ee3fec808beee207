#pragma once
// The one row reader behind every generated reader: the fields of a record read one by one in
// their declared order, each under its label (the prefix glued to its column name) with the
// read that its type selects. The first failing read ends the reading with its error unchanged;
// the half-filled record is dropped.
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "datas/db/row.hpp"
#include "datas/entity/column_desc.hpp"
#include "json/field_tuple.hpp"

namespace vtq::entity {

template <class Record, class... T>
std::expected<Record, db::DbErr> read_record(const db::Row& row, std::string_view prefix,
                                             const json::FieldTuple<FieldRef<Record, T>...>& fields) {
    Record record;
    std::optional<db::DbErr> failure;
    auto read_one = [&](const auto& field) {
        const db::Label label(prefix, field.name);
        auto done = row.read(label.view(), record.*(field.member));
        if (!done) {
            failure = std::move(done.error());
            return false;
        }
        return true;
    };
    json::apply([&](const auto&... field) { (read_one(field) && ...); }, fields);
    if (failure) return std::unexpected(std::move(*failure));
    return record;
}

}  // namespace vtq::entity
