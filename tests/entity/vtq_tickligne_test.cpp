// The ticket line: names and column definitions, the wire-record row reader, the change set of
// a received line with its defaults, and the round trip of lines through the migrated table.
#include "datas/entity/vtq_tickligne.hpp"

#include <gtest/gtest.h>

#include <set>

#include "../migrations/test_database.hpp"
#include "../test_support.hpp"
#include "datas/entity/statement_builder.hpp"
#include "datas/entity/ticket_ligne_change_set.hpp"
#include "datas/migrations/upgrade.hpp"
#include "dtos/vtq_tick_item_ligne_dto.hpp"
#include "row_fixture.hpp"

namespace vtq::entity {
namespace {

using dtos::VtqTickItemLigneDto;
using testing::error_text;
using testing::MemoryDb;
using testing::read_one;
using testing::row_select;
using Col = VtqTickLigneColumn;

// Every full-row test draws on this span: row_select builds one literal per descriptor, and a test
// replaces single columns through overrides. A column added to the descriptors therefore joins
// these rows without an edit here.
const std::span<const ColumnDesc> kDesc(kVtqTickLigneDesc);

// Adapts the record reader to the row-and-prefix call that read_one makes. The prefix goes in
// front of each column name that the reader looks up.
auto dto_reader = [](const db::Row& row, std::string_view prefix) {
    return dtos::vtq_tickligne_dto_from_row(row, prefix);
};

TEST(VtqTickLigneNaming, NamesAndDefinitions) {
    // The count and the fixed positions guard the numbering together: with 83 columns the last
    // position is 82, so a column inserted or moved before Z_CHECKED shifts a name that is checked
    // below.
    EXPECT_EQ(kVtqTickLigneColumnCount, 83u);
    EXPECT_EQ(vtq_tickligne_column_name(Col::ID), "ID");
    EXPECT_EQ(vtq_tickligne_column_name(static_cast<Col>(82)), "Z_CHECKED");
    EXPECT_EQ(vtq_tickligne_column_name(static_cast<Col>(32)), "DL_QTE");
    EXPECT_EQ(vtq_tickligne_column_name(static_cast<Col>(62)), "DL_MONTANTTTC_AVANTREMISE");
    std::size_t longest = 0;
    for (Col c : vtq_tickligne_columns())
        longest = std::max(longest, vtq_tickligne_column_name(c).size());
    // DL_MONTANTTTC_AVANTREMISE has 25 characters, and no other name is longer.
    EXPECT_EQ(longest, 25u);

    std::string sink;
    vtq_tickligne_table_unquoted(sink);
    EXPECT_EQ(sink, "VTQ_TICKLIGNE");
    EXPECT_EQ(vtq_tickligne_table_text(), "VTQ_TICKLIGNE");
    sink.clear();
    vtq_tickligne_table_write_quoted(sink, kDoubleQuotes);
    EXPECT_EQ(sink, "\"VTQ_TICKLIGNE\"");
    sink.clear();
    // The writers append to the sink rather than replace its text, which is why it is cleared
    // before each new check.
    vtq_tickligne_column_write_quoted(Col::DL_NO, sink, {'[', ']'});
    EXPECT_EQ(sink, "[DL_NO]");
    // Unlike the write_quoted form just above, this one returns the bare name even when delimiters
    // are passed, so a caller that needs them in the SQL must use the writer.
    EXPECT_EQ(vtq_tickligne_column_quoted(Col::DL_NO, {'[', ']'}), "DL_NO");

    // The condition form that the statements use.
    EXPECT_NE(
        detail::select_list("VTQ_TICKLIGNE", kDesc).find("\"VTQ_TICKLIGNE\".\"DO_PIECE_INTERNAL\""),
        std::string::npos);

    // Adds one for each column that refuses NULL. The total of 4 and the four names checked next
    // prove together that no further column is NOT NULL; the names alone would not show that.
    int not_null = 0;
    for (Col c : vtq_tickligne_columns()) not_null += !vtq_tickligne_column_def(c).nullable;
    EXPECT_EQ(not_null, 4);
    for (Col c : {Col::ID, Col::DL_TIMBRE, Col::DL_REMISEG, Col::NBLIGNES_SOUSTOTAL}) {
        EXPECT_FALSE(vtq_tickligne_column_def(c).nullable) << vtq_tickligne_column_name(c);
    }
    EXPECT_EQ(vtq_tickligne_column_def(Col::CL_EXTRAS), (ColumnDef{ColumnType::Text, true}));
    EXPECT_EQ(vtq_tickligne_column_def(Col::AR_REF), (ColumnDef{ColumnType::String, true}));
    EXPECT_EQ(vtq_tickligne_column_def(Col::DL_QTE), (ColumnDef{ColumnType::Decimal, true}));
}

TEST(VtqTickLigneDto, ReadsEveryFieldOptionally) {
    MemoryDb db;
    testing::Overrides only_id;
    // Override values are SQL text, so "NULL" becomes the SQL null and not a string. Every column
    // is nulled first and ID is overwritten afterwards; in the other order the loop would erase
    // the key.
    for (const ColumnDesc& d : kDesc) only_id[std::string(d.name)] = "NULL";
    only_id["ID"] = "3";
    auto r = read_one(db.conn(), row_select(kDesc, only_id), dto_reader);
    ASSERT_TRUE(r) << error_text(r);
    VtqTickItemLigneDto expected;
    expected.ID = 3;
    EXPECT_EQ(*r, expected);

    // The row holds three columns only. Columns missing from the result read as empty fields, just
    // as NULL does, and a name counts only when its case matches.
    auto some = read_one(db.conn(),
                         "SELECT 'P1' AS \"DO_PIECE_INTERNAL\", 0.5 AS \"DL_QTE\", 1 AS \"dl_no\"",
                         dto_reader);
    ASSERT_TRUE(some) << error_text(some);
    EXPECT_EQ(some->DO_PIECE_INTERNAL, "P1");
    EXPECT_EQ(some->DL_QTE->to_string(), "0.5");
    EXPECT_FALSE(some->DL_NO);  // names differ in case

    // The row has its columns under their plain names while the reader looks for names such as
    // l_ID. Nothing matches, and since no field is required the result is an empty record and not
    // an error.
    auto prefixed = read_one(db.conn(), row_select(kDesc), dto_reader, "l_");
    ASSERT_TRUE(prefixed);
    EXPECT_EQ(*prefixed, VtqTickItemLigneDto{});
}

// The table keeps flags as integers. Zero is false, a nonzero value is true even when negative,
// and NULL stays an empty optional instead of turning into false.
TEST(VtqTickLigneDto, BooleansFromIntegers) {
    MemoryDb db;
    struct Case {
        const char* stored;
        std::optional<bool> expected;
    };
    for (Case c : {Case{"0", false}, Case{"1", true}, Case{"2", true}, Case{"-1", true},
                   Case{"NULL", std::nullopt}}) {
        auto r = read_one(db.conn(), row_select(kDesc, {{"EST_SOUSTOTAL", c.stored}}), dto_reader);
        ASSERT_TRUE(r) << error_text(r);
        EXPECT_EQ(r->EST_SOUSTOTAL, c.expected) << c.stored;
    }
}

// One row that must not be read: the literals that replace the default ones, and the complete
// error text expected from the reader.
struct FailCase {
    testing::Overrides overrides;
    std::string expected;
};
// A failing case prints as its name, not as the bytes of its record.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.expected; }

class VtqTickLigneDtoFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(VtqTickLigneDtoFailure, FailsAtTheFirstBadColumn) {
    MemoryDb db;
    // Columns without an override keep the default literals of row_select, so the error can come
    // only from an overridden column. The whole message is compared, which also fixes which column
    // is reported when two are bad.
    auto r = read_one(db.conn(), row_select(kDesc, GetParam().overrides), dto_reader);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), GetParam().expected);
}

// Builds the message for failures that name their column. The Decimal conversion failure carries
// no column name, so its case spells out the text in full.
std::string decoding(const char* column, const char* cause) {
    return std::string("Query Error: error occurred while decoding column \"") + column +
           "\": " + cause;
}

// Each case breaks the reader in its own way. 2147483648 is an integer but one above the 32-bit
// maximum of 2147483647, so it fails on range and not on type. 9e999 overflows to infinity in
// SQLite: it is still a REAL and passes the type check, then fails as a Decimal. The DL_QTE case
// also holds a bad DL_PRIXUNITAIRE, which must not be the one reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, VtqTickLigneDtoFailure,
    ::testing::Values(
        FailCase{{{"EST_SOUSTOTAL", "1.0"}},
                 decoding("EST_SOUSTOTAL",
                          "mismatched types; SQL type INTEGER of the field is not "
                          "compatible with SQL type REAL of the stored value")},
        FailCase{{{"DL_LIGNE", "2147483648"}},
                 decoding("DL_LIGNE", "out of range integral type conversion attempted")},
        FailCase{{{"DL_NO", "'7'"}},
                 decoding("DL_NO",
                          "mismatched types; SQL type INTEGER of the field is not "
                          "compatible with SQL type TEXT of the stored value")},
        // A quantity stored as INTEGER, as the table held it before its rebuild.
        FailCase{{{"DL_QTE", "3"}, {"DL_PRIXUNITAIRE", "'bad'"}},
                 decoding("DL_QTE",
                          "mismatched types; SQL type REAL of the field is not "
                          "compatible with SQL type INTEGER of the stored value")},
        FailCase{{{"DL_MONTANTHT", "9e999"}},
                 "Failed to convert a 64-bit float into Decimal: Error while converting to "
                 "Decimal"}),
    // The first overridden column and its stored value, as in "DL_LIGNE_2147483648_1".
    [](const auto& info) {
        const auto& first = *info.param.overrides.begin();
        // An override without a value removes the column from the row, hence the word "absent".
        // The index keeps names unique when two cases would otherwise give the same text; DL_LIGNE
        // is the second case and so ends in 1.
        return test::case_name(first.first + " " + first.second.value_or("absent"), info.index);
    });

// Fields of a line with every field set.
VtqTickItemLigneDto full_line() {
    VtqTickItemLigneDto l;
    // The values sit at edges where a careless conversion would show: a key of 0, a negative
    // number, text with outer spaces, an empty string that must not become NULL, and a false flag
    // that is present.
    l.ID = 0;
    l.DO_PIECE_INTERNAL = "T1";
    l.DL_NO = 0;
    l.DE_NO = -1;
    l.DL_DESIGN = "  Pain  ";
    l.AR_REF = "";
    // The parts are the sign, the digits and the scale: 1250 with scale 2 is 12.50. The trailing
    // zero lets the tests see where the scale is kept and where it is lost.
    l.DL_QTE = *Decimal::from_parts(false, 1250, 2);
    l.DL_TIMBRE = 1;
    l.EST_SOUSTOTAL = true;
    l.DL_GIFTCARD = false;
    // Broken JSON on purpose: the column is plain text, and its content must pass through without
    // being parsed.
    l.CL_EXTRAS = "{not json";
    return l;
}

TEST(TicketLigneChangeSet, DefaultsOfAnEmptyLine) {
    auto cs = ticket_ligne_change_set(VtqTickItemLigneDto{});
    // The columns that receive 0 when the received line leaves them empty. The NOT NULL columns
    // other than ID are among them, so an empty line does not break those constraints.
    const std::set<std::string_view> zeros = {"DE_NO",
                                              "AG_NO1",
                                              "AG_NO2",
                                              "DL_REMISE01REM_TYPE",
                                              "DL_REMISE02REM_TYPE",
                                              "DL_REMISE03REM_TYPE",
                                              "DL_TYPETAUX1",
                                              "DL_TYPETAXE1",
                                              "DL_TYPETAUX2",
                                              "DL_TYPETAXE2",
                                              "DL_TYPETAUX3",
                                              "DL_TYPETAXE3",
                                              "DL_LCREC",
                                              "LC_REC_TYPE",
                                              "DL_TIMBRE",
                                              "DL_REMISEG",
                                              "NBLIGNES_SOUSTOTAL",
                                              "EST_SOUSTOTAL",
                                              "DL_GIFTCARD",
                                              "Z_CHECKED"};
    int nulls = 0;
    for (Col c : vtq_tickligne_columns()) {
        auto name = vtq_tickligne_column_name(c);
        // Taking a change moves it out of the set and leaves NotSet behind, which the second take
        // at the end of the loop confirms. Each column must therefore be taken once and kept in a
        // local for all the checks.
        auto change = vtq_tickligne_change_set_take(cs, c);
        if (c == Col::ID) {
            // An absent ID is left out of the set altogether, unlike other absent fields, which
            // are set to NULL or 0. This lets the database number the line.
            EXPECT_EQ(change.state, ChangeState::NotSet);
        } else if (zeros.contains(name)) {
            // Flags such as EST_SOUSTOTAL are compared with the integer 0 as well, because the
            // change set carries booleans as 32-bit integers.
            EXPECT_EQ(change, (ColumnChange{ChangeState::Set, std::optional<std::int32_t>(0)}))
                << name;
        } else {
            EXPECT_EQ(change.state, ChangeState::Set) << name;
            EXPECT_TRUE(is_null(change.value)) << name;
            ++nulls;
        }
        EXPECT_EQ(vtq_tickligne_change_set_take(cs, c).state, ChangeState::NotSet);
    }
    // 83 columns less ID and the 20 names in zeros leave 62. A column that gains or loses a
    // default changes this number.
    EXPECT_EQ(nulls, 62);
}

TEST(TicketLigneChangeSet, ValuesPassUnchanged) {
    auto cs = ticket_ligne_change_set(full_line());
    auto get = [&](Col c) { return vtq_tickligne_change_set_get(cs, c); };
    auto set_int = [](std::int32_t v) {
        return ColumnChange{ChangeState::Set, std::optional<std::int32_t>(v)};
    };
    EXPECT_EQ(get(Col::ID), set_int(0));  // a present 0 is a key, not left to the database
    EXPECT_EQ(get(Col::DL_NO), set_int(0));
    EXPECT_EQ(get(Col::DE_NO), set_int(-1));
    EXPECT_EQ(get(Col::DL_TIMBRE), set_int(1));
    EXPECT_EQ(get(Col::EST_SOUSTOTAL), set_int(1));
    EXPECT_EQ(get(Col::DL_GIFTCARD), set_int(0));
    EXPECT_EQ(get(Col::Z_CHECKED), set_int(0));
    EXPECT_EQ(get(Col::DL_DESIGN),
              (ColumnChange{ChangeState::Set, std::optional<std::string>("  Pain  ")}));
    EXPECT_EQ(get(Col::AR_REF), (ColumnChange{ChangeState::Set, std::optional<std::string>("")}));
    // The change value is a variant, so the Decimal alternative is unpacked first. Comparing the
    // text shows the scale: 12.50 must not have become 12.5.
    auto qte = std::get<std::optional<Decimal>>(get(Col::DL_QTE).value);
    ASSERT_TRUE(qte);
    EXPECT_EQ(qte->to_string(), "12.50");  // the scale stays
}

class LigneRoundTrip : public ::testing::Test {
  protected:
    // The migrations run in version order, so the tests work on the table as it stands after
    // 7.3.0. A fatal failure here keeps the test body from running on a half-migrated database.
    void SetUp() override {
        ASSERT_TRUE(migrations::migrate_to_version(db_.manager(), "7.2.0"));
        ASSERT_TRUE(migrations::migrate_to_version(db_.manager(), "7.3.0"));
    }
    // Returns the lines of one ticket in ID order, which lets the tests address them by insertion
    // position. A failed read is recorded and gives an empty vector, so callers assert the size
    // before they index.
    std::vector<VtqTickItemLigneDto> lines(std::string_view piece) {
        std::string sql =
            select_all_sql<entity::VtqTickLigneTable>() +
            " WHERE \"VTQ_TICKLIGNE\".\"DO_PIECE_INTERNAL\" = ? ORDER BY \"VTQ_TICKLIGNE\".\"ID\"";
        auto stmt = db_.conn().prepare(sql, db::DbErr::Kind::Query);
        EXPECT_TRUE(stmt);
        // SQLite numbers its parameters from 1, not 0.
        stmt->bind(1, piece);
        auto all = db::read_rows(
            *stmt, [](const db::Row& row) { return dtos::vtq_tickligne_dto_from_row(row, ""); });
        EXPECT_TRUE(all) << error_text(all);
        return all ? *all : std::vector<VtqTickItemLigneDto>{};
    }
    migrations::testing::TestDatabase db_;
};

TEST_F(LigneRoundTrip, LinesInsertedInOneStatementReadBack) {
    VtqTickItemLigneDto first;
    first.DO_PIECE_INTERNAL = "T1";
    first.DL_QTE = *Decimal::from_parts(false, 5, 1);
    first.AR_REF = "A";
    VtqTickItemLigneDto second = full_line();
    // With the key removed, neither line sets ID, so the statement omits that column and the
    // database assigns the numbers.
    second.ID.reset();
    std::vector<VtqTickLigneChangeSet> sets;
    sets.push_back(ticket_ligne_change_set(first));
    sets.push_back(ticket_ligne_change_set(second));
    // Building the statement takes the values out of the change sets through the span. They are
    // empty afterwards, as checked below, and cannot serve for a second insert.
    auto insert = insert_statement<entity::VtqTickLigneTable>(std::span(sets));
    ASSERT_TRUE(insert);
    EXPECT_EQ(insert->values.size(), 2u * 82u);  // ID is set by neither line
    auto stmt = prepare_bound(db_.conn(), *insert, db::DbErr::Kind::Exec);
    ASSERT_TRUE(stmt) << stmt.error().display();
    ASSERT_TRUE(stmt->run());
    EXPECT_EQ(sets[0], VtqTickLigneChangeSet{});  // every column was taken

    auto back = lines("T1");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].ID, 1);
    EXPECT_EQ(back[0].DL_QTE->to_string(), "0.5");
    EXPECT_EQ(back[0].AR_REF, "A");
    EXPECT_EQ(back[0].DE_NO, 0);
    EXPECT_EQ(back[0].EST_SOUSTOTAL, false);
    EXPECT_FALSE(back[0].DL_NO);
    EXPECT_EQ(back[1].ID, 2);
    // The line was sent as 12.50. The column stores a REAL, which has no scale, so the quantity
    // comes back as 12.5.
    EXPECT_EQ(back[1].DL_QTE->to_string(), "12.5");
    EXPECT_EQ(back[1].DL_DESIGN, "  Pain  ");
    EXPECT_EQ(back[1].EST_SOUSTOTAL, true);
    EXPECT_EQ(back[1].DE_NO, -1);
    EXPECT_EQ(back[1].CL_EXTRAS, "{not json");
}

// 400 lines of 82 columns pass SQLite's limit of bound values for one statement.
TEST_F(LigneRoundTrip, ManyLinesGoInSeveralStatements) {
    std::vector<VtqTickLigneChangeSet> sets;
    for (int i = 0; i < 400; ++i) {
        VtqTickItemLigneDto l;
        l.DO_PIECE_INTERNAL = "BIG";
        l.DL_NO = i;
        sets.push_back(ticket_ligne_change_set(l));
    }
    // No line sets ID, so each one binds 82 values: 400 times 82 is 32800, more than the limit
    // passed here, and the lines are split over two statements.
    auto parts = insert_statements<entity::VtqTickLigneTable>(std::span(sets),
                                                              db::OpenOptions{}.max_variables);
    ASSERT_EQ(parts.size(), 2u);
    for (const auto& part : parts) {
        auto stmt = prepare_bound(db_.conn(), part, db::DbErr::Kind::Exec);
        ASSERT_TRUE(stmt) << stmt.error().display();
        ASSERT_TRUE(stmt->run());
    }
    auto back = lines("BIG");
    ASSERT_EQ(back.size(), 400u);
    // The lines are read in ID order, so finding DL_NO 399 at the last position shows that the
    // split kept the order of the input.
    EXPECT_EQ(back[399].DL_NO, 399);
}

// All lines of one INSERT share a column list. Since one line gives its ID, the other must supply
// NULL in that column; SQLite then numbers it one above the largest key, here 40 + 1 = 41.
TEST_F(LigneRoundTrip, ANullKeyBesideAGivenOneIsNumbered) {
    VtqTickItemLigneDto keyed;
    keyed.ID = 40;
    keyed.DO_PIECE_INTERNAL = "T2";
    VtqTickItemLigneDto unkeyed;
    unkeyed.DO_PIECE_INTERNAL = "T2";
    std::vector<VtqTickLigneChangeSet> sets{ticket_ligne_change_set(keyed),
                                            ticket_ligne_change_set(unkeyed)};
    auto insert = insert_statement<entity::VtqTickLigneTable>(std::span(sets));
    ASSERT_TRUE(insert);
    auto stmt = prepare_bound(db_.conn(), *insert, db::DbErr::Kind::Exec);
    ASSERT_TRUE(stmt && stmt->run());
    auto back = lines("T2");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].ID, 40);
    EXPECT_EQ(back[1].ID, 41);
}

}  // namespace
}  // namespace vtq::entity
