/*
 * Lists, inserts, updates and deletes device rows through the shared statement builders. A list
 * takes two steps: the request becomes a ListStatement without touching the database, and that
 * statement is then run and read into DTOs. The update reads the row, merges the record into it,
 * writes it and reads it again, so its answer is what the table holds. Database failures come back
 * as the error of the result.
 */
#include "datas/dao/pdevice_dao.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "datas/dao/statement_run.hpp"
#include "datas/db/row.hpp"
#include "datas/entity/statement_builder.hpp"

namespace vtq::dao {

namespace {

using entity::PDeviceTable;
using Col = entity::PDeviceColumn;

constexpr std::string_view name(Col c) { return entity::pdevice_column_name(c); }

auto read_model = [](const db::Row& row) { return entity::pdevice_model_from_row(row, ""); };
auto read_dto = [](const db::Row& row) { return dtos::pdevice_dto_from_row(row, ""); };

}  // namespace

ListStatement pdevice_list_statement(const dtos::QueryParams_PDevice& p) {
    ListStatement s(entity::select_all_sql<PDeviceTable>(), PDeviceTable::kName);
    // A field left out of the request adds no term; with none of the three set, the list covers
    // the whole table. The ID is widened because SqlValue holds only 64-bit integers.
    if (p.ID) s.where_equal(name(Col::ID), std::int64_t{*p.ID});
    if (p.CAISSEGID) s.where_equal(name(Col::CAISSEGID), *p.CAISSEGID);
    if (p.CAISSE_SESSION) s.where_equal(name(Col::CAISSE_SESSION), *p.CAISSE_SESSION);
    // The sort column's text chooses nothing: the order is always by ID.
    s.order_by(p.SORT_COLUMN, p.SORT_DIRECTION, {}, name(Col::ID));
    if (p.DEBUG.value_or(false)) s.print_debug();
    if (auto page = ListStatement::page_of(p.PAGINATED, p.PAGESIZE, p.PAGENUMBER)) s.limit(*page);
    return s;
}

std::expected<PDeviceList, db::DbErr> list_pdevices(db::Connection& conn,
                                                    const ListStatement& statement) {
    auto stmt = statement.prepare(conn, db::DbErr::Kind::Query);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    return db::read_rows(*stmt, read_dto);
}

std::expected<void, db::DbErr> insert_pdevices(db::Connection& conn, PDeviceRows rows) {
    std::span<entity::PDeviceActiveRecord> all(rows);
    for (std::size_t at = 0; at < all.size(); at += kPDeviceChunk) {
        // The last chunk takes what is left: 250 rows go as 100, 100 and 50. An empty list never
        // enters the loop and succeeds.
        auto chunk = all.subspan(at, std::min(kPDeviceChunk, all.size() - at));
        auto statement = entity::insert_statement<PDeviceTable>(chunk);
        auto done = execute(conn, *statement, false);
        if (!done) return std::unexpected(std::move(done.error()));
    }
    return {};
}

std::expected<entity::PDevice, db::DbErr> update_pdevice(db::Connection& conn, std::int32_t id,
                                                         dtos::PDeviceItemDto record) {
    auto found = read_by_key<PDeviceTable>(conn, id, read_model);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) {
        return std::unexpected(
            db::DbErr::custom("PDevice item with id " + std::to_string(id) + " not found"));
    }
    // The key is the stored one, which is the path's: the body's ID is never read.
    const std::int32_t key = (*found)->ID;
    // The stored row is moved from here, so its ID had to be copied beforehand for the read at the
    // end.
    auto cs = entity::pdevice_update_from_dto(std::move(**found), std::move(record));
    auto update = entity::update_statement<PDeviceTable>(cs);
    if (!update) return std::unexpected(std::move(update.error()));
    auto done = execute(conn, **update);
    if (!done) return std::unexpected(std::move(done.error()));
    // An update that ran without changing a row is an error too; the count must be read before
    // another write replaces it.
    if (conn.changes() == 0) return std::unexpected(db::DbErr::not_updated());
    auto row = read_by_key<PDeviceTable>(conn, key, read_model);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(db::DbErr::not_found(kUpdatedItemMissing));
    return std::move(**row);
}

std::expected<std::uint64_t, db::DbErr> delete_all_pdevices(db::Connection& conn) {
    auto done = execute(conn, {"DELETE FROM \"" + std::string(PDeviceTable::kName) + "\"", {}});
    if (!done) return std::unexpected(std::move(done.error()));
    // The count belongs to the DELETE just run, so no other write on this connection may come
    // between.
    return static_cast<std::uint64_t>(conn.changes());
}

}  // namespace vtq::dao
