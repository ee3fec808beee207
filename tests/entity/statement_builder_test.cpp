// Insert and update texts built from a description and change sets: which columns are named,
// which values are bound, and what happens with nothing to write.
#include "datas/entity/statement_builder.hpp"

#include <gtest/gtest.h>

#include "datas/entity/vtq_tickcurrentpiece.hpp"
#include "row_fixture.hpp"

namespace vtq::entity {
namespace {

using Table = VtqTickCurrentPieceTable;
using Text = std::optional<std::string>;
using Int = std::optional<std::int32_t>;

TEST(InsertStatement, NamesEveryColumnThatAnyRowSets) {
    std::vector<VtqTickCurrentPieceChangeSet> rows(3);
    // Each row sets a different column, so the column list has to be the union over the rows. A
    // list taken from the first row alone would lose DC_PIECE and ID.
    rows[0].PK_ID.set("a");
    rows[1].DC_PIECE.set("p");
    // A value marked unchanged still counts for an insert: ID gets named and 5 gets bound, unlike
    // in an update, which leaves such columns out.
    rows[1].ID = Tracked<std::int32_t>::unchanged(5);
    rows[2].PK_ID.set(std::nullopt);
    auto s = insert_statement<Table>(std::span(rows));
    ASSERT_TRUE(s);
    EXPECT_EQ(
        s->sql,
        "INSERT INTO \"VTQ_TICKCURRENTPIECE\" (\"ID\", \"PK_ID\", \"DC_PIECE\") VALUES (?, ?, "
        "?), (?, ?, ?), (?, ?, ?)");
    // Values run row by row in the order of the named columns. A column that a row does not set is
    // bound as a NULL of its own type, so the first row gives Int(), "a", Text(). An explicit
    // NULL, as in the third row, binds the same way.
    const std::vector<ColumnValue> expected = {Int(),     Text("a"), Text(), Int(5), Text(),
                                               Text("p"), Int(),     Text(), Text()};
    EXPECT_EQ(s->values, expected);
    // Building the statement moves the values out of the rows and leaves them like new change
    // sets, so a caller cannot build a second insert from them.
    for (const auto& row : rows) EXPECT_EQ(row, VtqTickCurrentPieceChangeSet{});
}

TEST(InsertStatement, NothingToInsertOrNothingSet) {
    EXPECT_FALSE(insert_statement<Table>(std::span<VtqTickCurrentPieceChangeSet>()));

    // Rows that set nothing still become rows: the key alone, NULL, numbered by the table.
    std::vector<VtqTickCurrentPieceChangeSet> rows(2);
    auto s = insert_statement<Table>(std::span(rows));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->sql, "INSERT INTO \"VTQ_TICKCURRENTPIECE\" (\"ID\") VALUES (?), (?)");
    testing::MemoryDb db;
    db.exec(
        "CREATE TABLE \"VTQ_TICKCURRENTPIECE\" (ID integer NOT NULL PRIMARY KEY AUTOINCREMENT, "
        "PK_ID, MD_SITEGID, MD_SITE, MD_CAISSE, MD_CAISSE_SESSION, DC_PIECE)");
    // Only running the statement shows that a NULL key works: SQLite numbers an INTEGER PRIMARY
    // KEY itself when it is given NULL, so the two rows get 1 and 2.
    auto stmt = prepare_bound(db.conn(), *s, db::DbErr::Kind::Exec);
    ASSERT_TRUE(stmt && stmt->run());
    EXPECT_EQ(db.conn().last_insert_rowid(), 2);
}

TEST(InsertStatements, CutAtTheBoundVariableLimitWithTheSameColumns) {
    std::vector<VtqTickCurrentPieceChangeSet> rows(3);
    rows[0].PK_ID.set("a");
    rows[2].DC_PIECE.set("c");
    // Two named columns, four variables at most: two rows, then one.
    auto parts = insert_statements<Table>(std::span(rows), 4);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(
        parts[0].sql,
        "INSERT INTO \"VTQ_TICKCURRENTPIECE\" (\"PK_ID\", \"DC_PIECE\") VALUES (?, ?), (?, ?)");
    EXPECT_EQ(parts[1].sql,
              "INSERT INTO \"VTQ_TICKCURRENTPIECE\" (\"PK_ID\", \"DC_PIECE\") VALUES (?, ?)");
    // The last row sets no PK_ID, yet it is named and bound as NULL, because the columns are
    // settled over the whole span before it is cut.
    EXPECT_EQ(parts[1].values, (std::vector<ColumnValue>{Text(), Text("c")}));
    EXPECT_TRUE(insert_statements<Table>(std::span<VtqTickCurrentPieceChangeSet>(), 4).empty());
    // A limit below one row still makes one row per statement.
    EXPECT_EQ(insert_statements<Table>(std::span(rows), 1).size(), 3u);
}

TEST(UpdateStatement, WritesOnlySetColumnsUnderTheKey) {
    VtqTickCurrentPieceChangeSet cs;
    // The key goes into the WHERE clause and is bound last; it does not appear in the SET list
    // even though it is marked as set.
    cs.ID.set(4);
    cs.PK_ID = Tracked<Text>::unchanged("keep");
    cs.MD_SITE.set(std::nullopt);
    cs.DC_PIECE.set("p");
    auto s = update_statement<Table>(cs);
    // Two layers to check: the outer result holds an error, such as a missing key, and the inner
    // optional is empty when there is nothing to write.
    ASSERT_TRUE(s && *s);
    EXPECT_EQ((*s)->sql,
              "UPDATE \"VTQ_TICKCURRENTPIECE\" SET \"MD_SITE\" = ?, \"DC_PIECE\" = ? WHERE "
              "\"VTQ_TICKCURRENTPIECE\".\"ID\" = ?");
    const std::vector<ColumnValue> expected = {Text(), Text("p"), Int(4)};
    EXPECT_EQ((*s)->values, expected);
    EXPECT_EQ(cs.DC_PIECE.state, ChangeState::Set);  // left as it was
}

TEST(SelectStatement, QualifiedColumnsInRecordOrder) {
    EXPECT_EQ(
        select_all_sql<Table>(),
        "SELECT \"VTQ_TICKCURRENTPIECE\".\"ID\", \"VTQ_TICKCURRENTPIECE\".\"PK_ID\", "
        "\"VTQ_TICKCURRENTPIECE\".\"MD_SITEGID\", \"VTQ_TICKCURRENTPIECE\".\"MD_SITE\", "
        "\"VTQ_TICKCURRENTPIECE\".\"MD_CAISSE\", \"VTQ_TICKCURRENTPIECE\".\"MD_CAISSE_SESSION\", "
        "\"VTQ_TICKCURRENTPIECE\".\"DC_PIECE\" FROM \"VTQ_TICKCURRENTPIECE\"");
    auto by_key = select_by_key<Table>(12);
    EXPECT_TRUE(by_key.sql.ends_with(" WHERE \"VTQ_TICKCURRENTPIECE\".\"ID\" = ?"));
    EXPECT_EQ(by_key.values, std::vector<ColumnValue>{Int(12)});
}

TEST(BindValues, DecimalsGoAsReals) {
    testing::MemoryDb db;
    BoundStatement s{
        "SELECT typeof(?1), ?1, typeof(?2), typeof(?3), ?3, typeof(?4)",
        {std::optional<Decimal>(*Decimal::from_parts(false, 1250, 2)), Int(), Text("t"), Int(7)}};
    auto stmt = prepare_bound(db.conn(), s, db::DbErr::Kind::Query);
    ASSERT_TRUE(stmt && *stmt->step());
    // Result columns count from 0 while parameters count from 1, and ?1 and ?3 each fill two
    // columns. Use this only on columns that are not NULL: SQLite returns a null pointer for
    // those, which std::string cannot take. typeof(?2) is fine, as it yields the word "null".
    auto col = [&](int i) {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt->raw(), i)));
    };
    EXPECT_EQ(col(0), "real");
    EXPECT_EQ(sqlite3_column_double(stmt->raw(), 1), 12.5);
    EXPECT_EQ(col(2), "null");
    EXPECT_EQ(col(3), "text");
    EXPECT_EQ(col(4), "t");
    EXPECT_EQ(col(5), "integer");
}

}  // namespace
}  // namespace vtq::entity
