/*
 * Reads and writes the APP_PARAMS table through cached prepared statements. Column values pass
 * through helpers that check the stored type first, and a failure travels back to the caller as a
 * DbErr. The upsert updates or inserts depending on whether an ID was given, then reads the row
 * again so that the caller gets the stored values.
 */
#include "datas/dao/app_params_dao.hpp"

#include <ctime>

namespace vtq::dao {

using db::DbErr;

namespace {

// Text of one column: NULL is absent, anything but TEXT fails the read.
std::expected<std::optional<std::string>, DbErr> text_column(const db::Statement& st, int i,
                                                             const char* name) {
    // NULL is a success without a text, so callers test twice: first for an error, then for a
    // value.
    switch (st.column_type(i)) {
        case db::ColumnType::Null:
            return std::nullopt;
        case db::ColumnType::Text:
            return std::string(st.column_text(i));
        default:
            return std::unexpected(DbErr::type(std::string("mismatched types; column \"") + name +
                                               "\" does not hold a text"));
    }
}

std::expected<std::int32_t, DbErr> id_column(const db::Statement& st, int i) {
    // NULL is refused here too, so a caller that accepts a missing ID has to check for it
    // beforehand.
    if (st.column_type(i) != db::ColumnType::Integer)
        return std::unexpected(
            DbErr::type("mismatched types; column \"ID\" does not hold an integer"));
    auto v = st.column_int64(i);
    // The value is read as 64 bits and tested before narrowing: 2147483647 passes, 2147483648 is
    // an error instead of wrapping to a negative ID.
    if (v < INT32_MIN || v > INT32_MAX)
        return std::unexpected(DbErr::type("out of range integral type conversion attempted"));
    return static_cast<std::int32_t>(v);
}

std::string local_now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the caller's own struct, so concurrent calls do not share a result buffer.
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// The ID is 64 bits wide because it can come from last_insert_rowid as well as from a record.
std::expected<entity::AppParams, DbErr> find_by_id(db::Connection& conn, std::int64_t id) {
    auto st = conn.prepare_cached(
        "SELECT \"ID\", \"DEVICE_ID\", \"DATE_CREATION\", \"APP_VERSION\" FROM \"APP_PARAMS\" "
        "WHERE \"ID\" = ? LIMIT 1",
        DbErr::Kind::Query);
    if (!st) return std::unexpected(st.error());
    st->bind(1, id);
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(DbErr::not_found("Failed to find inserted item"));
    entity::AppParams p;
    auto i = id_column(*st, 0);
    if (!i) return std::unexpected(i.error());
    p.ID = *i;
    const char* names[] = {"DEVICE_ID", "DATE_CREATION", "APP_VERSION"};
    // Both arrays follow the SELECT's order, shifted by one because column 0 is the ID: c = 1
    // reads column 2 into DATE_CREATION. A change to one of the three lists needs the same change
    // in the others.
    std::optional<std::string>* fields[] = {&p.DEVICE_ID, &p.DATE_CREATION, &p.APP_VERSION};
    for (int c = 0; c < 3; ++c) {
        auto t = text_column(*st, c + 1, names[c]);
        if (!t) return std::unexpected(t.error());
        *fields[c] = std::move(*t);
    }
    return p;
}

}  // namespace

std::expected<std::optional<std::string>, DbErr> find_app_version(db::Connection& conn) {
    auto st = conn.prepare_cached("SELECT \"APP_VERSION\" FROM \"APP_PARAMS\" LIMIT 1",
                                  DbErr::Kind::Query);
    if (!st) return std::unexpected(st.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    // An empty table is a success without a version, whereas a row whose version is NULL is an
    // error below.
    if (!*row) return std::nullopt;
    auto t = text_column(*st, 0, "APP_VERSION");
    if (!t) return std::unexpected(t.error());
    if (!*t) return std::unexpected(DbErr::type("unexpected null; try decoding as an `Option`"));
    return t;
}

std::expected<AppParamsItemDto, DbErr> find_app_params(db::Connection& conn) {
    auto st = conn.prepare_cached("SELECT \"ID\", \"DEVICE_ID\" FROM \"APP_PARAMS\" LIMIT 1",
                                  DbErr::Kind::Query);
    if (!st) return std::unexpected(st.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    // Unlike find_app_version, this read treats an empty table as an error.
    if (!*row) return std::unexpected(DbErr::not_found("No AppParams record found"));
    AppParamsItemDto r;
    // A NULL ID leaves r.ID unset; without this test id_column would reject it.
    if (st->column_type(0) != db::ColumnType::Null) {
        auto id = id_column(*st, 0);
        if (!id) return std::unexpected(id.error());
        r.ID = *id;
    }
    auto dev = text_column(*st, 1, "DEVICE_ID");
    if (!dev) return std::unexpected(dev.error());
    r.DEVICE_ID = std::move(*dev);
    return r;
}

std::expected<entity::AppParams, DbErr> upsert_app_params(db::Connection& conn,
                                                          const AppParamsItemDto& r) {
    const std::string now = local_now();
    // The presence of an ID alone picks the update; an unknown ID ends in an error and does not
    // fall through to the insert.
    if (r.ID) {
        auto st = conn.prepare_cached(
            "UPDATE \"APP_PARAMS\" SET \"DEVICE_ID\" = ?, \"DATE_CREATION\" = ?, \"APP_VERSION\" = "
            "? "
            "WHERE \"ID\" = ?",
            DbErr::Kind::Exec);
        if (!st) return std::unexpected(st.error());
        // The UPDATE sets all three columns each time, so a field missing from the record does not
        // keep its old value by being left out.
        st->bind(1, r.DEVICE_ID);
        st->bind(2, std::string_view(now));
        st->bind(3, r.APP_VERSION);
        st->bind(4, *r.ID);
        if (auto done = st->run(); !done) return std::unexpected(done.error());
        // The count must be read right after the run, before another write changes it. Zero means
        // that no row has this ID, as rows rewritten with equal values count too.
        if (conn.changes() == 0) return std::unexpected(DbErr::not_updated());
        return find_by_id(conn, *r.ID);
    }
    auto st = conn.prepare_cached(
        "INSERT INTO \"APP_PARAMS\" (\"ID\", \"DEVICE_ID\", \"DATE_CREATION\", \"APP_VERSION\") "
        "VALUES (?, ?, ?, ?)",
        DbErr::Kind::Exec);
    if (!st) return std::unexpected(st.error());
    st->bind(1, 0);
    st->bind(2, r.DEVICE_ID);
    st->bind(3, std::string_view(now));
    st->bind(4, r.APP_VERSION);
    if (auto done = st->run(); !done) return std::unexpected(done.error());
    // last_insert_rowid belongs to the latest insert on this connection, so nothing may be
    // inserted in between. The lookup relies on ID being the table's rowid.
    return find_by_id(conn, conn.last_insert_rowid());
}

}  // namespace vtq::dao
