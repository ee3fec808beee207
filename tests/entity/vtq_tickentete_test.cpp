// The ticket header: its column names and iteration, the stored record's reader (16 required
// fields), the list record's reader (every field optional) and the change-tracking record.
#include "datas/entity/vtq_tickentete.hpp"

#include <gtest/gtest.h>

#include "../test_support.hpp"
#include "dtos/vtq_tick_item_entete_dto.hpp"
#include "row_fixture.hpp"

namespace vtq::entity {
namespace {

using dtos::VtqTickItemEnteteDto;
using testing::error_text;
using testing::MemoryDb;
using testing::Overrides;
using testing::read_one;
using testing::row_select;
using Col = VtqTickEnteteColumn;

const std::span<const ColumnDesc> kDesc(kVtqTickEnteteDesc);

auto model_reader = [](const db::Row& row, std::string_view prefix) {
    return vtq_tickentete_model_from_row(row, prefix);
};
auto dto_reader = [](const db::Row& row, std::string_view prefix) {
    return dtos::vtq_tickentete_dto_from_row(row, prefix);
};

// Builds the expected decimals exactly from text, with no float involved. Made for short literals:
// std::stoull throws if no digits are left or the number exceeds 64 bits.
Decimal dec(const char* text) {
    // "12.50" -> coefficient 1250, scale 2
    std::string s(text);
    // The sign is passed on separately and must go before the digits are parsed: "-1.5" becomes
    // neg with "1.5", then coefficient 15 and scale 1.
    bool neg = s[0] == '-';
    if (neg) s.erase(0, 1);
    auto dot = s.find('.');
    // The scale is the number of digits after the point. For "12.50" the size is 5 and the point
    // is at 2, so 5 - 2 - 1 = 2; a text without a point gets scale 0. It has to be worked out
    // before the point is erased.
    std::uint32_t scale =
        dot == std::string::npos ? 0 : static_cast<std::uint32_t>(s.size() - dot - 1);
    if (dot != std::string::npos) s.erase(dot, 1);
    return *Decimal::from_parts(neg, static_cast<u128>(std::stoull(s)), scale);
}

TEST(VtqTickEnteteNaming, NamesEveryColumnInTableOrder) {
    EXPECT_EQ(kVtqTickEnteteColumnCount, 89u);
    EXPECT_EQ(vtq_tickentete_column_name(Col::ID), "ID");
    EXPECT_EQ(vtq_tickentete_column_name(Col::VTQ_APP_VERSION), "VTQ_APP_VERSION");
    EXPECT_EQ(static_cast<int>(Col::VTQ_APP_VERSION), 67);
    EXPECT_EQ(vtq_tickentete_column_name(Col::ZSYNCAGENTUP_FEEDID), "ZSYNCAGENTUP_FEEDID");
    auto columns = vtq_tickentete_columns();
    ASSERT_EQ(columns.size(), 89u);
    EXPECT_EQ(columns.front(), Col::ID);
    EXPECT_EQ(columns.back(), Col::ZSYNCAGENTUP_FEEDID);
    // Enum values must equal positions without gaps, because the tracked-record test below uses a
    // column's value as an index into the description table.
    for (std::size_t i = 0; i < columns.size(); ++i)
        EXPECT_EQ(static_cast<std::size_t>(columns[i]), i);
    // The shortest length starts at 99, above the length of the names, so the first one replaces
    // it.
    std::size_t longest = 0, shortest = 99;
    for (Col c : columns) {
        auto name = vtq_tickentete_column_name(c);
        longest = std::max(longest, name.size());
        shortest = std::min(shortest, name.size());
        // This form returns the name without surrounding marks; it only doubles closing marks
        // inside the name, and these names contain none. The write form below adds the marks
        // around it.
        EXPECT_EQ(vtq_tickentete_column_quoted(c, kDoubleQuotes), name);
        std::string sink;
        vtq_tickentete_column_write_quoted(c, sink, {'[', ']'});
        EXPECT_EQ(sink, "[" + std::string(name) + "]");
    }
    EXPECT_EQ(longest, 26u);
    EXPECT_EQ(shortest, 2u);
    // Kinds: 16 integers, 17 decimals, 56 texts; 16 required.
    int ints = 0, decs = 0, texts = 0, required = 0;
    // The three kinds add up to 16 + 17 + 56 = 89, the column count, so no column falls outside
    // them. A new column has to be added to one of these totals.
    for (const ColumnDesc& d : kDesc) {
        ints += d.kind() == ValueKind::Int32;
        decs += d.kind() == ValueKind::Decimal;
        texts += d.kind() == ValueKind::Text;
        required += d.required();
    }
    EXPECT_EQ(ints, 16);
    EXPECT_EQ(decs, 17);
    EXPECT_EQ(texts, 56);
    EXPECT_EQ(required, 16);
}

TEST(VtqTickEnteteNaming, TableForms) {
    std::string sink;
    vtq_tickentete_table_unquoted(sink);
    EXPECT_EQ(sink, "VTQ_TICKENTETE");
    EXPECT_EQ(vtq_tickentete_table_to_text(), "VTQ_TICKENTETE");
    EXPECT_EQ(vtq_tickentete_column_to_text(Col::DO_PIECE), "DO_PIECE");
    // Cleared so that the comparison below sees the quoted form alone.
    sink.clear();
    vtq_tickentete_table_write_quoted(sink, kDoubleQuotes);
    EXPECT_EQ(sink, "\"VTQ_TICKENTETE\"");
    // A closing quote inside a name is doubled, an opening one is not.
    EXPECT_EQ(name_quoted("A]B[C", {'[', ']'}), "A]]B[C");
}

// The 16 required columns hold values; every other column is NULL.
Overrides required_only() {
    Overrides o;
    // Required columns are not overridden here and so keep row_select's default literals; three of
    // them get specific values afterwards.
    for (const ColumnDesc& d : kDesc) {
        if (!d.required()) o[std::string(d.name)] = "NULL";
    }
    o["DO_REF"] = "''";
    o["DO_COURS"] = "2.50";
    o["ID"] = "7";
    return o;
}

TEST(VtqTickEnteteModel, RequiredValuesAndAbsentOptionals) {
    MemoryDb db;
    auto r = read_one(db.conn(), row_select(kDesc, required_only()), model_reader);
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(r->ID, 7);
    EXPECT_EQ(r->DO_REF, "");  // present and empty
    EXPECT_EQ(r->DO_COORD02, "x");
    // SQLite holds the literal 2.50 as a REAL, which keeps no trailing zero, so it is compared
    // with 2.5.
    EXPECT_EQ(r->DO_COURS, dec("2.5"));
    // DO_DEVISE and DO_TOTALTTC_P were not overridden: 1 and 1.5 are the default literals for
    // integers and decimals, as "x" is for text.
    EXPECT_EQ(r->DO_DEVISE, 1);
    EXPECT_EQ(r->DO_TOTALTTC_P, dec("1.5"));
    EXPECT_FALSE(r->MD_DOGID);
    EXPECT_FALSE(r->DO_TAXES);
    EXPECT_FALSE(r->ZSYNCAGENTUP_FEEDID);
}

// One row that must fail to read, with the full error text expected. The name in what also goes
// into the test's name and into the failure output. The prefix comes last with a default, so most
// cases can leave it out.
struct FailCase {
    const char* what;
    Overrides overrides;
    std::string expected;
    std::string prefix = {};
};
// A failing case prints as its name, not as the bytes of its record.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.what; }

class VtqTickEnteteModelFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(VtqTickEnteteModelFailure, FirstFailingColumnWins) {
    const FailCase& c = GetParam();
    MemoryDb db;
    // The prefix goes to the SELECT and to the reader alike, so a prefixed case fails because of
    // its value and not because of a name that is not found. The message then carries the prefixed
    // name.
    auto r =
        read_one(db.conn(), row_select(kDesc, c.overrides, {}, c.prefix), model_reader, c.prefix);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().display(), c.expected) << c.what;
}

// Cases with two bad columns expect the one read first, DO_COURS before DO_REF and ID before
// DO_PRINT_NB. The lower-case case relies on overrides being pasted into the SELECT: the text
// closes one column as "id" and opens another, so the row has id but no ID, which shows that names
// are matched by exact case. The literal 9e999 is too large for a double and becomes infinity in
// SQLite; it is read as a REAL but has no Decimal form, hence the different message.
INSTANTIATE_TEST_SUITE_P(
    Cases, VtqTickEnteteModelFailure,
    ::testing::Values(
        FailCase{"DO_TOTALTTC_P NULL (the table allows it)",
                 {{"DO_TOTALTTC_P", "NULL"}},
                 "Type Error: A null value was encountered while decoding \"DO_TOTALTTC_P\""},
        FailCase{"NULL in DO_COURS and DO_REF",
                 {{"DO_COURS", "NULL"}, {"DO_REF", "NULL"}},
                 "Type Error: A null value was encountered while decoding \"DO_COURS\""},
        FailCase{"missing required",
                 {{"DO_DEVISE_INV", std::nullopt}},
                 "Query Error: no column found for name: DO_DEVISE_INV"},
        FailCase{"lower-case id",
                 {{"ID", std::nullopt}, {"MD_DOGID", "'x' AS \"id\", 'y'"}},
                 "Query Error: no column found for name: ID"},
        FailCase{"out of range in ID and DO_PRINT_NB",
                 {{"ID", "2147483648"}, {"DO_PRINT_NB", "2147483648"}},
                 "Query Error: error occurred while decoding column \"ID\": out of range integral "
                 "type conversion attempted"},
        FailCase{"REAL in an optional integer",
                 {{"DO_PRINT_NB", "3.5"}},
                 "Query Error: error occurred while decoding column \"DO_PRINT_NB\": mismatched "
                 "types; SQL type INTEGER of the field is not compatible with SQL type REAL of the "
                 "stored value"},
        FailCase{"text in an optional decimal",
                 {{"DO_TAXES", "'abc'"}},
                 "Query Error: error occurred while decoding column \"DO_TAXES\": mismatched "
                 "types; SQL type REAL of the field is not compatible with SQL type TEXT of the "
                 "stored value"},
        FailCase{"blob in the last column",
                 {{"ZSYNCAGENTUP_FEEDID", "x'00'"}},
                 "Query Error: error occurred while decoding column \"ZSYNCAGENTUP_FEEDID\": "
                 "mismatched types; SQL type TEXT of the field is not compatible with SQL type "
                 "BLOB of the stored value"},
        FailCase{
            "infinite optional decimal",
            {{"DO_REMISE_MT", "9e999"}},
            "Failed to convert a 64-bit float into Decimal: Error while converting to Decimal"},
        FailCase{"prefixed null",
                 {{"DO_NETAPAYER", "NULL"}},
                 "Type Error: A null value was encountered while decoding \"h_DO_NETAPAYER\"",
                 "h_"}),
    [](const auto& info) { return test::case_name(info.param.what, info.index); });

TEST(VtqTickEnteteModel, PrefixedNamesOnly) {
    MemoryDb db;
    // The row has the bare names only. Reading stops at the first required column, ID, and the
    // error shows the name with its prefix.
    auto r = read_one(db.conn(), row_select(kDesc), model_reader, "h_");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Query Error: no column found for name: h_ID");
    auto p = read_one(db.conn(), row_select(kDesc, {}, {}, "h_"), model_reader, "h_");
    ASSERT_TRUE(p) << error_text(p);
    EXPECT_EQ(p->MD_DOGID, "x");
}

TEST(VtqTickEnteteDto, EveryFieldOptional) {
    MemoryDb db;
    // All columns are present and NULL, including the 16 that the stored record requires, and the
    // result equals a default record.
    auto all_null = read_one(db.conn(), row_select(kDesc, {}, "NULL"), dto_reader);
    ASSERT_TRUE(all_null) << error_text(all_null);
    EXPECT_EQ(*all_null, VtqTickItemEnteteDto{});

    // A hand-written SELECT with two columns: the missing ones read as empty instead of failing.
    // The name id does not match ID, so that value is not picked up either.
    auto none = read_one(db.conn(), "SELECT 1 AS \"id\", 'p' AS \"DO_PIECE_INTERNAL\"", dto_reader);
    ASSERT_TRUE(none) << error_text(none);
    EXPECT_FALSE(none->ID);
    EXPECT_EQ(none->DO_PIECE_INTERNAL, "p");

    auto values = read_one(db.conn(),
                           row_select(kDesc, {{"DO_TOTALTTC_P", "NULL"},
                                              {"DO_REF", "''"},
                                              {"DO_PRINT_NB", "2147483647"},
                                              {"DO_SIGNATURE_DATA", "'{\"a\":[1]}'"},
                                              {"DO_TOTALTTC", "12.50"}}),
                           dto_reader);
    ASSERT_TRUE(values) << error_text(values);
    // The stored record's reader rejects NULL in this column; the list record accepts it.
    EXPECT_FALSE(values->DO_TOTALTTC_P);
    EXPECT_EQ(values->DO_REF, "");
    EXPECT_EQ(values->DO_PRINT_NB, 2147483647);
    // JSON in a text column comes back character for character; it is not parsed.
    EXPECT_EQ(values->DO_SIGNATURE_DATA, "{\"a\":[1]}");
    EXPECT_EQ(values->DO_TOTALTTC, dec("12.5"));
    EXPECT_EQ(values->ZSYNCAGENTUP_FEEDID, "x");

    // With a prefix the bare names are not read.
    auto prefixed = read_one(db.conn(), row_select(kDesc), dto_reader, "h_");
    // With the prefix no name is found, so the read succeeds with an empty record where the stored
    // record's reader reports a missing h_ID. A wrong prefix therefore shows up here as empty
    // fields, not as an error.
    ASSERT_TRUE(prefixed);
    EXPECT_EQ(*prefixed, VtqTickItemEnteteDto{});
}

TEST(VtqTickEnteteDto, FailuresStillCount) {
    MemoryDb db;
    // Optional fields forgive absence, not bad values. 2147483648 is one above the 32-bit maximum,
    // and of the two columns that hold it, ID is read first.
    auto r = read_one(db.conn(),
                      row_select(kDesc, {{"ID", "2147483648"}, {"DO_PRINT_NB", "2147483648"}}),
                      dto_reader);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              "Query Error: error occurred while decoding column \"ID\": out of range integral "
              "type conversion attempted");
    // The value decodes as a REAL and fails only when it is turned into a Decimal, so the error
    // kind is Conversion and not one of the query kinds.
    auto inf = read_one(db.conn(), row_select(kDesc, {{"DO_COURS", "9e999"}}), dto_reader);
    ASSERT_FALSE(inf);
    EXPECT_EQ(inf.error().kind, db::DbErr::Kind::Conversion);
}

// A real column hands back a whole number written as an integer as a float.
TEST(VtqTickEnteteDto, IntegerWrittenIntoARealColumnReadsAsDecimal) {
    MemoryDb db;
    // The declared types matter: SQLite stores the integer 10 as 10.0 in a real column and keeps 1
    // as an integer in the other. A bare SELECT of literals has no such column type to convert it.
    db.exec("CREATE TABLE H (DO_COURS real, ID integer); INSERT INTO H VALUES (10, 1);");
    auto r = read_one(db.conn(), "SELECT DO_COURS, ID FROM H", dto_reader);
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(r->DO_COURS, dec("10"));
    EXPECT_EQ(r->ID, 1);
}

TEST(VtqTickEnteteTracked, FromStoredRecordEveryColumnUnchanged) {
    MemoryDb db;
    auto stored = read_one(db.conn(), row_select(kDesc, required_only()), model_reader);
    ASSERT_TRUE(stored) << error_text(stored);
    auto tracked = vtq_tickentete_into_tracked(*stored);

    // The record's plain integer comes back inside an optional, since ColumnChange uses the same
    // optional form for required and nullable columns.
    EXPECT_EQ(vtq_tickentete_tracked_get(tracked, Col::ID),
              (ColumnChange{ChangeState::Unchanged, std::optional<std::int32_t>(7)}));
    // A NULL that was read from the row counts as unchanged, not as NotSet, and the empty optional
    // keeps the column's own kind.
    EXPECT_EQ(vtq_tickentete_tracked_get(tracked, Col::DO_TAXES),
              (ColumnChange{ChangeState::Unchanged, std::optional<Decimal>()}));
    EXPECT_EQ(vtq_tickentete_tracked_get(tracked, Col::MD_DOGID),
              (ColumnChange{ChangeState::Unchanged, std::optional<std::string>()}));
    // Asking twice gives the same and changes nothing.
    auto copy = tracked;
    EXPECT_EQ(vtq_tickentete_tracked_get(tracked, Col::DO_REF),
              vtq_tickentete_tracked_get(tracked, Col::DO_REF));
    EXPECT_EQ(tracked, copy);

    int unchanged = 0;
    for (Col c : vtq_tickentete_columns()) {
        // Takes each column once. The state must be unchanged on the first take, and after it both
        // get and a second take must report NotSet.
        auto change = vtq_tickentete_tracked_take(tracked, c);
        unchanged += change.state == ChangeState::Unchanged;
        // The kind is checked against the description entry at the same position, which catches a
        // column wired to a member of another type.
        EXPECT_EQ(kind_of(change.value), kVtqTickEnteteDesc[static_cast<std::size_t>(c)].kind());
        EXPECT_EQ(vtq_tickentete_tracked_get(tracked, c).state, ChangeState::NotSet);
        EXPECT_EQ(vtq_tickentete_tracked_take(tracked, c).state, ChangeState::NotSet);
    }
    EXPECT_EQ(unchanged, 89);
    // Taking all the columns resets values as well as states; a value left behind would make this
    // comparison with a new record fail.
    EXPECT_EQ(tracked, VtqTickEnteteTracked{});
}

TEST(VtqTickEnteteTracked, SetValuesKeepTheirKind) {
    VtqTickEnteteTracked t;
    t.DO_REF.set("");
    t.MD_DOGID.set(std::nullopt);
    t.ZSYNCAGENTUP_FEEDID.set("feed");
    // An empty string that was set stays a present value, distinct from the NULL set on MD_DOGID
    // below, although both report the state Set.
    EXPECT_EQ(vtq_tickentete_tracked_get(t, Col::DO_REF),
              (ColumnChange{ChangeState::Set, std::optional<std::string>("")}));
    EXPECT_EQ(vtq_tickentete_tracked_get(t, Col::MD_DOGID),
              (ColumnChange{ChangeState::Set, std::optional<std::string>()}));
    EXPECT_EQ(vtq_tickentete_tracked_take(t, Col::ZSYNCAGENTUP_FEEDID),
              (ColumnChange{ChangeState::Set, std::optional<std::string>("feed")}));
    // A column that was not touched still answers with an empty value of its kind, here a decimal.
    EXPECT_EQ(vtq_tickentete_tracked_get(t, Col::DO_COURS),
              (ColumnChange{ChangeState::NotSet, std::optional<Decimal>()}));
}

}  // namespace
}  // namespace vtq::entity
