// The piece in progress: stored record and list record readers, change-set access, and the
// create/update statements on the table in the shape that the migrations leave.
#include "datas/entity/vtq_tickcurrentpiece.hpp"

#include <gtest/gtest.h>

#include "../migrations/test_database.hpp"
#include "datas/entity/statement_builder.hpp"
#include "datas/migrations/upgrade.hpp"
#include "dtos/vtq_tick_current_piece_item_dto.hpp"
#include "row_fixture.hpp"

namespace vtq::entity {
namespace {

using dtos::VtqTickCurrentPieceItemDto;
using testing::error_text;
using testing::MemoryDb;
using testing::read_one;
using testing::row_select;
using Col = VtqTickCurrentPieceColumn;

const std::span<const ColumnDesc> kDesc(kVtqTickCurrentPieceDesc);

auto model_reader = [](const db::Row& row, std::string_view prefix) {
    return vtq_tickcurrentpiece_model_from_row(row, prefix);
};
auto dto_reader = [](const db::Row& row, std::string_view prefix) {
    return dtos::vtq_tickcurrentpiece_dto_from_row(row, prefix);
};

TEST(VtqTickCurrentPieceModel, ReadsAndFails) {
    MemoryDb db;
    // Overrides are SQL expressions: "7" becomes a literal, std::nullopt leaves the column out of
    // the SELECT, and the last argument fills the columns not overridden. So this row lacks
    // DC_PIECE altogether and holds NULL in the others except ID, and both forms read as no value.
    auto r =
        read_one(db.conn(), row_select(kDesc, {{"ID", "7"}, {"DC_PIECE", std::nullopt}}, "NULL"),
                 model_reader);
    ASSERT_TRUE(r) << error_text(r);
    VtqTickCurrentPiece expected;
    expected.ID = 7;
    EXPECT_EQ(*r, expected);

    // Without quotes, 5 is an INTEGER in SQLite. The reader does not turn it into text, even for
    // an optional column.
    auto bad = read_one(db.conn(), row_select(kDesc, {{"DC_PIECE", "5"}}), model_reader);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(),
              "Query Error: error occurred while decoding column \"DC_PIECE\": mismatched types; "
              "SQL type TEXT of the field is not compatible with SQL type INTEGER of the stored "
              "value");
    // ID is required, so leaving it out of the SELECT is an error, whereas the missing DC_PIECE
    // above was accepted.
    auto no_id = read_one(db.conn(), row_select(kDesc, {{"ID", std::nullopt}}), model_reader);
    ASSERT_FALSE(no_id);
    EXPECT_EQ(no_id.error().display(), "Query Error: no column found for name: ID");
    EXPECT_EQ(vtq_tickcurrentpiece_primary_key_name(), std::vector<std::string>{"ID"});
    EXPECT_EQ(vtq_tickcurrentpiece_column_def(Col::MD_SITEGID),
              (ColumnDef{ColumnType::String, true}));
    EXPECT_EQ(vtq_tickcurrentpiece_column_def(Col::ID), (ColumnDef{ColumnType::Integer, false}));
}

TEST(VtqTickCurrentPieceDto, EveryFieldOptional) {
    MemoryDb db;
    // 2147483647 is the largest value that fits the 32-bit field; the case list below goes one
    // past the lower limit instead. Columns not overridden get a default literal, which is why
    // DC_PIECE reads as "x".
    auto r = read_one(db.conn(), row_select(kDesc, {{"ID", "2147483647"}, {"PK_ID", std::nullopt}}),
                      dto_reader);
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(r->ID, 2147483647);
    EXPECT_FALSE(r->PK_ID);
    EXPECT_EQ(r->DC_PIECE, "x");
    const std::string prefix = "Query Error: error occurred while decoding column ";
    struct Case {
        testing::Overrides overrides;
        std::string expected;
    };
    // Optional here means that NULL or a missing column is accepted, not that a bad value turns
    // into an empty field. Each case stores one value of the wrong storage class or size: quoted
    // '7' is TEXT and is not parsed as a number, -2147483649 is one below the 32-bit minimum, and
    // x'01' is a BLOB.
    for (const Case& c : {
             Case{{{"ID", "'7'"}},
                  prefix + "\"ID\": mismatched types; SQL type INTEGER of the field "
                           "is not compatible with SQL type TEXT of the stored value"},
             Case{{{"ID", "-2147483649"}},
                  prefix + "\"ID\": out of range integral type conversion attempted"},
             Case{{{"MD_CAISSE", "x'01'"}},
                  prefix + "\"MD_CAISSE\": mismatched types; SQL type TEXT of the "
                           "field is not compatible with SQL type BLOB of the "
                           "stored value"},
         }) {
        auto f = read_one(db.conn(), row_select(kDesc, c.overrides), dto_reader);
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error().display(), c.expected);
    }
}

TEST(VtqTickCurrentPieceChangeSet, ValueAndTake) {
    VtqTickCurrentPieceChangeSet cs;
    cs.DC_PIECE.set(std::nullopt);
    cs.MD_SITE.set("S");
    // Setting NULL is a change in its own right: the state is Set and the value is an empty string
    // optional. That keeps it apart from a column that was not touched, which reports NotSet.
    EXPECT_EQ(vtq_tickcurrentpiece_change_set_get(cs, Col::DC_PIECE),
              (ColumnChange{ChangeState::Set, std::optional<std::string>()}));
    EXPECT_EQ(vtq_tickcurrentpiece_change_set_get(cs, Col::PK_ID).state, ChangeState::NotSet);
    // Taking hands the change over and resets the column, so the second take of the same column
    // finds NotSet. The get function above leaves the change set as it is.
    EXPECT_EQ(vtq_tickcurrentpiece_change_set_take(cs, Col::MD_SITE),
              (ColumnChange{ChangeState::Set, std::optional<std::string>("S")}));
    EXPECT_EQ(vtq_tickcurrentpiece_change_set_take(cs, Col::MD_SITE).state, ChangeState::NotSet);
}

// Gives each test a fresh database whose tables come from the real migrations, so the generated
// SQL is checked against the actual column names and constraints.
class CurrentPieceRoundTrip : public ::testing::Test {
  protected:
    // The versions are applied in ascending order. A fatal failure here makes GoogleTest skip the
    // test body, so no test runs on a half-built schema.
    void SetUp() override {
        ASSERT_TRUE(migrations::migrate_to_version(db_.manager(), "7.2.0"));
        ASSERT_TRUE(migrations::migrate_to_version(db_.manager(), "7.3.0"));
    }
    VtqTickCurrentPiece read_back(std::int32_t id) {
        auto stmt = prepare_bound(db_.conn(), select_by_key<VtqTickCurrentPieceTable>(id),
                                  db::DbErr::Kind::Query);
        auto r = db::read_first_row(
            *stmt, [](const db::Row& row) { return vtq_tickcurrentpiece_model_from_row(row, ""); });
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns one. The result has two layers: the outer one fails on a query or decoding
        // error, the inner one is empty when no row has this key.
        EXPECT_TRUE(r && *r) << error_text(r);
        // On failure a default record is returned, so the caller's own comparisons still run and
        // fail too.
        return r && *r ? **r : VtqTickCurrentPiece{};
    }
    // Prepares and runs a statement that returns no rows. An ASSERT that fails in here marks the
    // test as failed but only leaves this helper; the calling test carries on.
    void run(const BoundStatement& s) {
        auto stmt = prepare_bound(db_.conn(), s, db::DbErr::Kind::Exec);
        ASSERT_TRUE(stmt);
        auto done = stmt->run();
        ASSERT_TRUE(done) << done.error().display();
    }
    migrations::testing::TestDatabase db_;
};

TEST_F(CurrentPieceRoundTrip, InsertNamesOnlyTheSetColumns) {
    VtqTickCurrentPieceChangeSet without_key;
    without_key.PK_ID.set("uuid-1");
    without_key.MD_SITEGID.set("G");
    without_key.MD_SITE.set("S");
    without_key.MD_CAISSE.set("C");
    without_key.MD_CAISSE_SESSION.set("CS");
    without_key.DC_PIECE.set("T000001");
    auto insert = insert_statement<VtqTickCurrentPieceTable>(without_key);
    ASSERT_TRUE(insert);
    EXPECT_EQ(insert->sql,
              "INSERT INTO \"VTQ_TICKCURRENTPIECE\" (\"PK_ID\", \"MD_SITEGID\", \"MD_SITE\", "
              "\"MD_CAISSE\", \"MD_CAISSE_SESSION\", \"DC_PIECE\") VALUES (?, ?, ?, ?, ?, ?)");
    run(*insert);
    // ID was not named in the insert, so SQLite numbered the row itself, starting at 1 in the
    // empty table.
    EXPECT_EQ(db_.conn().last_insert_rowid(), 1);

    VtqTickCurrentPieceChangeSet with_key;
    // Once a key is set it is named and bound like other columns, so the row is stored under 9 and
    // not under the next free number.
    with_key.ID.set(9);
    with_key.PK_ID.set("uuid-9");
    auto keyed = insert_statement<VtqTickCurrentPieceTable>(with_key);
    EXPECT_EQ(keyed->sql, "INSERT INTO \"VTQ_TICKCURRENTPIECE\" (\"ID\", \"PK_ID\") VALUES (?, ?)");
    run(*keyed);
    EXPECT_EQ(read_back(9).PK_ID, "uuid-9");

    // An update that sets only DC_PIECE writes DC_PIECE alone, under the key.
    auto cs = vtq_tickcurrentpiece_into_change_set(read_back(1));
    cs.DC_PIECE.set("T000002");
    auto update = update_statement<VtqTickCurrentPieceTable>(cs);
    ASSERT_TRUE(update && *update);
    EXPECT_EQ((*update)->sql,
              "UPDATE \"VTQ_TICKCURRENTPIECE\" SET \"DC_PIECE\" = ? WHERE "
              "\"VTQ_TICKCURRENTPIECE\".\"ID\" = ?");
    run(**update);
    // Reading the row back shows that columns left out of the SET list keep their stored values.
    // An update naming all columns would pass this check too, which is why the SQL text is
    // compared as well.
    auto after = read_back(1);
    EXPECT_EQ(after.DC_PIECE, "T000002");
    EXPECT_EQ(after.PK_ID, "uuid-1");
    EXPECT_EQ(after.MD_SITE, "S");
}

TEST(CurrentPieceUpdate, NeedsTheKeyAndSomethingToWrite) {
    VtqTickCurrentPieceChangeSet no_key;
    no_key.DC_PIECE.set("T");
    // The key is checked before any SQL is returned. Without it there would be nothing to put in
    // the WHERE clause, so the result is an error and not a statement.
    auto refused = update_statement<VtqTickCurrentPieceTable>(no_key);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Custom Error: Failed to get primary key from model");

    VtqTickCurrentPiece stored;
    stored.ID = 3;
    // All columns of a record turned into a change set are unchanged, so no SET list can be
    // formed. This is a success with an empty optional, not an error, and callers have to test
    // both layers before they run anything.
    auto nothing =
        update_statement<VtqTickCurrentPieceTable>(vtq_tickcurrentpiece_into_change_set(stored));
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
}

}  // namespace
}  // namespace vtq::entity
