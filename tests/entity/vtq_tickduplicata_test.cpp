// The duplicate: its stored record and reader, the list record's reader (without ID and
// MD_CAISSIER), change-set access, the key-name list, and create/update on the migrated table.
#include "datas/entity/vtq_tickduplicata.hpp"

#include <gtest/gtest.h>

#include "../migrations/test_database.hpp"
#include "datas/entity/statement_builder.hpp"
#include "datas/migrations/upgrade.hpp"
#include "dtos/vtq_tick_item_duplicata_dto.hpp"
#include "row_fixture.hpp"

namespace vtq::entity {
namespace {

using dtos::VtqTickItemDuplicataDto;
using testing::error_text;
using testing::MemoryDb;
using testing::read_one;
using testing::row_select;
using Col = VtqTickDuplicataColumn;

const std::span<const ColumnDesc> kDesc(kVtqTickDuplicataDesc);

auto model_reader = [](const db::Row& row, std::string_view prefix) {
    return vtq_tickduplicata_model_from_row(row, prefix);
};
auto dto_reader = [](const db::Row& row, std::string_view prefix) {
    return dtos::vtq_tickduplicata_dto_from_row(row, prefix);
};

TEST(VtqTickDuplicataDescription, NamesDefinitionsAndKey) {
    EXPECT_EQ(kVtqTickDuplicataColumnCount, 33u);
    // Columns are addressed by their position counted from 0, so adding or moving one in the
    // description shifts these numbers.
    EXPECT_EQ(vtq_tickduplicata_column_name(static_cast<Col>(20)), "VTQ_APP_VERSION");
    EXPECT_EQ(vtq_tickduplicata_column_def(static_cast<Col>(27)),
              (ColumnDef{ColumnType::Text, true}));
    int text_typed = 0, not_null = 0;
    // Each comparison adds 0 or 1. The single Text type found here is the column at position 27
    // checked above.
    for (Col c : vtq_tickduplicata_columns()) {
        text_typed += vtq_tickduplicata_column_def(c).type == ColumnType::Text;
        not_null += !vtq_tickduplicata_column_def(c).nullable;
    }
    EXPECT_EQ(text_typed, 1);
    EXPECT_EQ(not_null, 2);  // ID and ZSYNCUP_FLAG
    EXPECT_EQ(vtq_tickduplicata_primary_key_name(), std::vector<std::string>{"ID"});
    std::string sink;
    // Both calls append to the same string without clearing it or adding a separator, which is why
    // the table name and the column name come out joined.
    vtq_tickduplicata_table_unquoted(sink);
    vtq_tickduplicata_column_unquoted(Col::DUP_NUMIMP, sink);
    EXPECT_EQ(sink, "VTQ_TICKDUPLICATADUP_NUMIMP");
    // The wire record carries 31 columns: neither ID nor MD_CAISSIER.
    EXPECT_EQ(
        std::tuple_size_v<std::remove_cvref_t<decltype(dtos::kVtqTickItemDuplicataDtoFields)>>,
        31u);
}

TEST(VtqTickDuplicataModel, Reads) {
    MemoryDb db;
    testing::Overrides o;
    // Everything starts as NULL, then the two required columns get values. Assigning through the
    // map replaces the earlier entry, so the order of these steps matters.
    for (const ColumnDesc& d : kDesc) o[std::string(d.name)] = "NULL";
    o["ID"] = "4";
    o["ZSYNCUP_FLAG"] = "0";
    auto r = read_one(db.conn(), row_select(kDesc, o), model_reader);
    ASSERT_TRUE(r) << error_text(r);
    VtqTickDuplicata expected;
    expected.ID = 4;
    EXPECT_EQ(*r, expected);

    struct Case {
        testing::Overrides overrides;
        std::string prefix;
        std::string expected;
    };
    // A NULL in a required column is a Type Error, while a column missing from the SELECT is a
    // Query Error. With both ID and ZSYNCUP_FLAG NULL, ID is reported, as reading stops at the
    // first column that fails.
    for (const Case& c : {
             Case{{{"ID", "NULL"}},
                  "",
                  "Type Error: A null value was encountered while decoding \"ID\""},
             Case{{{"ID", "NULL"}, {"ZSYNCUP_FLAG", "NULL"}},
                  "",
                  "Type Error: A null value was encountered while decoding \"ID\""},
             Case{{{"ZSYNCUP_FLAG", "NULL"}},
                  "",
                  "Type Error: A null value was encountered while decoding \"ZSYNCUP_FLAG\""},
             Case{{{"ZSYNCUP_FLAG", std::nullopt}},
                  "",
                  "Query Error: no column found for name: ZSYNCUP_FLAG"},
             Case{{}, "dup_", "Query Error: no column found for name: dup_ID"},
         }) {
        // The prefix goes to the reader only and not to row_select. In the last case the SELECT
        // therefore offers ID while the reader looks for dup_ID.
        auto f = read_one(db.conn(), row_select(kDesc, c.overrides), model_reader, c.prefix);
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error().display(), c.expected);
    }
    // Here both sides get the prefix, so the names match. The empty overrides leave the default
    // literals in place.
    auto prefixed = read_one(db.conn(), row_select(kDesc, {}, {}, "dup_"), model_reader, "dup_");
    ASSERT_TRUE(prefixed) << error_text(prefixed);
    EXPECT_EQ(prefixed->MD_CAISSIER, "x");
}

TEST(VtqTickDuplicataDto, ReadsTheThirtyOneColumns) {
    MemoryDb db;
    // Whatever ID and MD_CAISSIER hold is never read.
    auto r = read_one(db.conn(),
                      row_select(kDesc, {{"ID", "x'00'"},
                                         {"MD_CAISSIER", "1.5"},
                                         {"DUP_PIECE_INTERNAL_PREVIOUS", "''"},
                                         {"DUP_NUMIMP", "-2147483648"},
                                         {"DUP_SIGNATURE_DATA", std::nullopt},
                                         {"DUP_MOTIF_LIB", "NULL"}}),
                      dto_reader);
    // Success shows that the two columns were skipped: a BLOB in ID and a REAL in MD_CAISSIER
    // would have failed to decode had they been read.
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(r->DUP_PIECE_INTERNAL_PREVIOUS, "");
    // -2147483648 is the lowest 32-bit value and still fits; the failing case below uses
    // 2147483648, one above the upper limit.
    EXPECT_EQ(r->DUP_NUMIMP, -2147483648);
    // This column is missing from the SELECT and the next one is NULL; the list record reads both
    // as no value.
    EXPECT_FALSE(r->DUP_SIGNATURE_DATA);
    EXPECT_FALSE(r->DUP_MOTIF_LIB);
    EXPECT_EQ(r->ZSYNCUP_FEEDID, "x");

    const std::string prefix = "Query Error: error occurred while decoding column ";
    struct Case {
        testing::Overrides overrides;
        std::string expected;
    };
    // Each case spoils two columns, and the expected text names the one that is read first. This
    // pins the reading order as well as the message, so reordering the field list can break these
    // cases.
    for (const Case& c : {
             Case{{{"DUP_NUMIMP", "2147483648"}, {"DUP_MOTIF", "'x'"}},
                  prefix + "\"DUP_NUMIMP\": out of range integral type conversion attempted"},
             Case{{{"DUP_SIGNATURE_OFFLINE", "1.5"}, {"DUP_SIGNATURE_REPORT", "'x'"}},
                  prefix + "\"DUP_SIGNATURE_OFFLINE\": mismatched types; SQL type INTEGER of the "
                           "field is not compatible with SQL type REAL of the stored value"},
             Case{{{"DUP_SIGNATURE_DATA", "x'01'"}, {"ZSYNCUP_FLAG", "'x'"}},
                  prefix +
                      "\"DUP_SIGNATURE_DATA\": mismatched types; SQL type TEXT of the field is "
                      "not compatible with SQL type BLOB of the stored value"},
         }) {
        auto f = read_one(db.conn(), row_select(kDesc, c.overrides), dto_reader);
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error().display(), c.expected);
    }
}

TEST(VtqTickDuplicataChangeSet, GetCopiesTakeEmpties) {
    VtqTickDuplicataChangeSet cs;
    cs.DUP_MOTIF_LIB.set(std::nullopt);
    cs.DUP_MOTIF.set(3);
    EXPECT_EQ(vtq_tickduplicata_change_set_get(cs, Col::DUP_MOTIF_LIB),
              (ColumnChange{ChangeState::Set, std::optional<std::string>()}));
    EXPECT_EQ(vtq_tickduplicata_change_set_take(cs, Col::DUP_MOTIF),
              (ColumnChange{ChangeState::Set, std::optional<std::int32_t>(3)}));
    // The first take emptied the column, so a second one reports NotSet.
    EXPECT_EQ(vtq_tickduplicata_change_set_take(cs, Col::DUP_MOTIF).state, ChangeState::NotSet);
    // A column that was not touched still reports a value of its own kind, here an empty integer
    // optional. ColumnChange compares state and value together, so the kind is checked too.
    EXPECT_EQ(vtq_tickduplicata_change_set_get(cs, Col::ID),
              (ColumnChange{ChangeState::NotSet, std::optional<std::int32_t>()}));
}

class DuplicataRoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(migrations::migrate_to_version(db_.manager(), "7.2.0"));
        ASSERT_TRUE(migrations::migrate_to_version(db_.manager(), "7.3.0"));
    }
    // Hands both layers to the caller instead of judging them: an error if the query or the
    // decoding fails, an empty optional if no row has this key. Tests must check both before
    // dereferencing twice.
    std::expected<std::optional<VtqTickDuplicata>, db::DbErr> read_back(std::int32_t id) {
        auto stmt = prepare_bound(db_.conn(), select_by_key<VtqTickDuplicataTable>(id),
                                  db::DbErr::Kind::Query);
        EXPECT_TRUE(stmt);
        return db::read_first_row(
            *stmt, [](const db::Row& row) { return vtq_tickduplicata_model_from_row(row, ""); });
    }
    migrations::testing::TestDatabase db_;
};

TEST_F(DuplicataRoundTrip, CreateWithoutKeyAndCashierThenUpdate) {
    // A creation sets every column but ID and MD_CAISSIER.
    VtqTickDuplicataChangeSet cs;
    // The loop takes addresses in one braced list, which compiles only if all the members have the
    // same type. The integer columns therefore have to be set one by one below.
    for (auto* t : {&cs.DUP_PIECE_INTERNAL, &cs.MD_SITEGID, &cs.MD_CAISSE, &cs.MD_CAISSE_LIB,
                    &cs.MD_CAISSIERGID, &cs.MD_CAISSIER_LIB, &cs.MD_CAISSE_SESSION, &cs.MD_LOCALGID,
                    &cs.MD_DATE_CREATION, &cs.DUP_DATE, &cs.DUP_DATE_UTC, &cs.DO_PIECE_INTERNAL,
                    &cs.DO_TYPE_OP, &cs.DO_DATE, &cs.ZSYNCUP_STATUS, &cs.ZSYNCUP_ERROR_MESSAGE,
                    &cs.ZSYNCUP_DATETIME, &cs.ZSYNCUP_FEEDID}) {
        t->set("v");
    }
    // Replaces the "v" from the loop with a distinct value, so the read-back can tell this column
    // from the others.
    cs.DUP_PIECE_INTERNAL.set("D1");
    cs.DUP_NUMIMP.set(1);
    cs.DUP_MOTIF.set(10);
    cs.DUP_MOTIF_AUTRE.set(std::nullopt);
    // The stored record's reader refuses NULL in this column, so the row needs a number here for
    // the read-back to work.
    cs.ZSYNCUP_FLAG.set(0);
    auto insert = insert_statement<VtqTickDuplicataTable>(cs);
    ASSERT_TRUE(insert);
    // The quotes are part of the search. Without them ID would be found inside MD_SITEGID, and
    // MD_CAISSIER inside MD_CAISSIERGID, and the checks would fail on a correct statement.
    EXPECT_EQ(insert->sql.find("\"ID\""), std::string::npos);
    EXPECT_EQ(insert->sql.find("\"MD_CAISSIER\""), std::string::npos);
    auto stmt = prepare_bound(db_.conn(), *insert, db::DbErr::Kind::Exec);
    ASSERT_TRUE(stmt);
    auto ran = stmt->run();
    ASSERT_TRUE(ran) << ran.error().display();
    // Take the number straight after the insert, since a later insert on this connection would
    // replace it. SQLite returns 64 bits and the key parameter is 32, hence the cast.
    const auto id = static_cast<std::int32_t>(db_.conn().last_insert_rowid());
    // Building the insert emptied the change set. The values now live in the statement, so running
    // it did not depend on cs.
    EXPECT_EQ(cs, VtqTickDuplicataChangeSet{});

    auto created = read_back(id);
    ASSERT_TRUE(created && *created) << error_text(created);
    EXPECT_EQ((*created)->DUP_PIECE_INTERNAL, "D1");
    EXPECT_FALSE((*created)->MD_CAISSIER);  // left to the table, which accepts NULL
    EXPECT_EQ((*created)->DUP_MOTIF, 10);

    // The record is moved from, so created must not be read after this line. Its columns start as
    // unchanged, which leaves only the two set below for the SET list.
    auto update_cs = vtq_tickduplicata_into_change_set(std::move(**created));
    update_cs.ZSYNCUP_FLAG.set(1);
    update_cs.ZSYNCUP_STATUS.set("sent");
    auto update = update_statement<VtqTickDuplicataTable>(update_cs);
    ASSERT_TRUE(update && *update);
    auto ustmt = prepare_bound(db_.conn(), **update, db::DbErr::Kind::Exec);
    ASSERT_TRUE(ustmt && ustmt->run());
    auto updated = read_back(id);
    ASSERT_TRUE(updated && *updated);
    EXPECT_EQ((*updated)->ZSYNCUP_FLAG, 1);
    EXPECT_EQ((*updated)->ZSYNCUP_STATUS, "sent");
    // This column was not part of the update, so it still holds the value from the insert.
    EXPECT_EQ((*updated)->DUP_PIECE_INTERNAL, "D1");
}

}  // namespace
}  // namespace vtq::entity
