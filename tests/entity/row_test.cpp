// Typed reads of one result column: one storage class per read, exact names, and the error
// texts that reach the API's answers.
#include "datas/db/row.hpp"

#include <gtest/gtest.h>

#include <string>

#include "../test_support.hpp"
#include "row_fixture.hpp"

namespace vtq::db {
namespace {

using entity::testing::MemoryDb;

// The order matters: read_case_name turns each enumerator into an index into kReads, so a read
// added or moved here needs the same change there.
enum class Read { I32, OptI32, Text, OptText, Dec, OptDec, OptBool };

// What a read gave: "=value", "absent", or the error's displayed text.
std::string show_value(std::int32_t v) { return std::to_string(v); }
std::string show_value(const std::string& v) { return v; }
std::string show_value(const Decimal& v) { return v.to_string(); }
std::string show_value(bool v) { return v ? "true" : "false"; }
// Two overloads share this name. A read that yields std::optional fits both, and the compiler
// takes the one below because its parameter is more specialised; this one serves the required
// reads.
template <class T>
std::string show_read(const std::expected<T, DbErr>& r) {
    if (!r) return r.error().display();
    return "=" + show_value(*r);
}
// The "=" mark keeps an empty text apart from a missing one: '' shows as "=", while NULL shows as
// "absent".
template <class T>
std::string show_read(const std::expected<std::optional<T>, DbErr>& r) {
    if (!r) return r.error().display();
    // The first * opens the expected and the second the optional, so **r is reached only when both
    // hold something.
    return *r ? "=" + show_value(**r) : "absent";
}

// Turns the read chosen by a case into a call, so that one test body covers reads of different
// result types by comparing strings.
std::string run_read(const Row& row, Read read, std::string_view label) {
    switch (read) {
        case Read::I32:
            return show_read(row.get_i32(label));
        case Read::OptI32:
            return show_read(row.try_i32(label));
        case Read::Text:
            return show_read(row.get_text(label));
        case Read::OptText:
            return show_read(row.try_text(label));
        case Read::Dec:
            return show_read(row.get_decimal(label));
        case Read::OptDec:
            return show_read(row.try_decimal(label));
        case Read::OptBool:
            return show_read(row.try_bool(label));
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return {};
}

// One row of the tables below: the SQL expression to store, the read to try on it, and the exact
// text that show_read must give.
struct Case {
    const char* expr;  // the value of column C; nullptr: the row has no column C
    Read read;
    std::string expected;
};
// A failing case prints as its name, not as the bytes of its record.
void PrintTo(const Case& c, std::ostream* os) { *os << (c.expr ? c.expr : "no column C"); }

// The first argument is the class the read asks for, the second the class SQLite stored. Swapping
// them still compiles but reverses the message.
std::string mismatch(const char* want, const char* found) {
    return std::string(
               "Query Error: error occurred while decoding column \"C\": mismatched types; "
               "SQL type ") +
           want + " of the field is not compatible with SQL type " + found + " of the stored value";
}
std::string decoding(const char* cause) {
    return std::string("Query Error: error occurred while decoding column \"C\": ") + cause;
}
// A NULL has its own "Type Error" prefix and a missing column its own wording, so neither is built
// through decoding().
const std::string kNull = "Type Error: A null value was encountered while decoding \"C\"";
const std::string kMissing = "Query Error: no column found for name: C";
const std::string kRange = decoding("out of range integral type conversion attempted");
// Unlike the range error, this text names no column, so it is compared without the decoding()
// prefix.
const std::string kConversion =
    "Failed to convert a 64-bit float into Decimal: Error while converting to Decimal";

class RowReadTest : public ::testing::TestWithParam<Case> {};

// The case as its name: the stored expression and the read, as in "x_01_I32_7".
std::string read_case_name(const ::testing::TestParamInfo<Case>& info) {
    static constexpr const char* kReads[] = {"I32", "OptI32", "Text",   "OptText",
                                             "Dec", "OptDec", "OptBool"};
    const Case& c = info.param;
    // The index keeps names distinct, which gtest requires within a suite, even if two expressions
    // differ only in punctuation.
    return test::case_name(
        std::string(c.expr ? c.expr : "no column") + " " + kReads[static_cast<int>(c.read)],
        info.index);
}

TEST_P(RowReadTest, ReadsOneStorageClass) {
    const Case& c = GetParam();
    MemoryDb db;
    // The row for a null expr still has a column, "c" in lower case holding 1. A lookup that
    // ignored case would find it and show "=1" instead of the missing-column result.
    std::string sql = c.expr ? std::string("SELECT ") + c.expr + " AS \"C\", 0 AS \"D\""
                             : std::string("SELECT 0 AS \"D\", 1 AS \"c\"");
    auto stmt = db.conn().prepare(sql, DbErr::Kind::Query);
    ASSERT_TRUE(stmt);
    // The reader returns the failed read's text as an ordinary value, so read_first_row succeeds
    // in either case and the error can be compared like any other result.
    auto got = read_first_row(*stmt, [&](const Row& row) -> std::expected<std::string, DbErr> {
        return run_read(row, c.read, "C");
    });
    // Two layers are checked before the double dereference: the statement ran, and it gave a row.
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, c.expected) << sql;
}

// The 32-bit limits are read whole and one step beyond either limit is a range error, not a
// wrapped number. 3.0 is refused although its value is whole, because the storage class decides.
INSTANTIATE_TEST_SUITE_P(Integers, RowReadTest,
                         ::testing::Values(Case{"2147483647", Read::I32, "=2147483647"},
                                           Case{"-2147483648", Read::OptI32, "=-2147483648"},
                                           Case{"2147483648", Read::I32, kRange},
                                           Case{"-2147483649", Read::OptI32, kRange},
                                           Case{"3.5", Read::OptI32, mismatch("INTEGER", "REAL")},
                                           Case{"3.0", Read::I32, mismatch("INTEGER", "REAL")},
                                           Case{"'12'", Read::OptI32, mismatch("INTEGER", "TEXT")},
                                           Case{"x'01'", Read::I32, mismatch("INTEGER", "BLOB")},
                                           Case{"NULL", Read::I32, kNull},
                                           Case{"NULL", Read::OptI32, "absent"},
                                           Case{nullptr, Read::I32, kMissing},
                                           Case{nullptr, Read::OptI32, "absent"}),
                         read_case_name);

// CAST of a blob to TEXT keeps its bytes unchecked, which is how malformed UTF-8 gets into a TEXT
// value. The index counts the valid bytes before the fault: x'41FF' has one good byte, so index 1.
// x'4142E282' ends inside a three-byte sequence begun at index 2, hence "incomplete"; in x'E28228'
// the third byte is no continuation, so two bytes are invalid.
INSTANTIATE_TEST_SUITE_P(
    Texts, RowReadTest,
    ::testing::Values(Case{"'abc'", Read::Text, "=abc"}, Case{"''", Read::OptText, "="},
                      Case{"'caf\xc3\xa9 \xe2\x82\xac'", Read::Text, "=caf\xc3\xa9 \xe2\x82\xac"},
                      Case{"12", Read::OptText, mismatch("TEXT", "INTEGER")},
                      Case{"1.5", Read::Text, mismatch("TEXT", "REAL")},
                      Case{"x'41'", Read::OptText, mismatch("TEXT", "BLOB")},
                      Case{"CAST(x'41FF' AS TEXT)", Read::OptText,
                           decoding("invalid utf-8 sequence of 1 bytes from index 1")},
                      Case{"CAST(x'4142E282' AS TEXT)", Read::Text,
                           decoding("incomplete utf-8 byte sequence from index 2")},
                      Case{"CAST(x'E228A1' AS TEXT)", Read::Text,
                           decoding("invalid utf-8 sequence of 1 bytes from index 0")},
                      Case{"CAST(x'E28228' AS TEXT)", Read::Text,
                           decoding("invalid utf-8 sequence of 2 bytes from index 0")},
                      Case{"CAST(x'F0908028' AS TEXT)", Read::Text,
                           decoding("invalid utf-8 sequence of 3 bytes from index 0")},
                      // Surrogates and overlong forms are not UTF-8.
                      Case{"CAST(x'EDA080' AS TEXT)", Read::Text,
                           decoding("invalid utf-8 sequence of 1 bytes from index 0")},
                      Case{"CAST(x'C0AF' AS TEXT)", Read::Text,
                           decoding("invalid utf-8 sequence of 1 bytes from index 0")},
                      Case{"NULL", Read::Text, kNull}, Case{"NULL", Read::OptText, "absent"},
                      Case{nullptr, Read::Text, kMissing}, Case{nullptr, Read::OptText, "absent"}),
    read_case_name);

// 9e999 overflows to infinity, which SQLite still stores as REAL, so it passes the class check and
// fails in the conversion. 1e30 is finite but fails with the same text. 0.30000000000000004 shows
// that the conversion drops the binary noise of a double.
INSTANTIATE_TEST_SUITE_P(Decimals, RowReadTest,
                         ::testing::Values(Case{"0.1", Read::Dec, "=0.1"},
                                           Case{"0.30000000000000004", Read::OptDec, "=0.3"},
                                           Case{"CAST(10 AS REAL)", Read::Dec, "=10"},
                                           // A decimal never comes from an INTEGER.
                                           Case{"10", Read::OptDec, mismatch("REAL", "INTEGER")},
                                           Case{"'1.5'", Read::Dec, mismatch("REAL", "TEXT")},
                                           Case{"x'00'", Read::OptDec, mismatch("REAL", "BLOB")},
                                           Case{"9e999", Read::Dec, kConversion},
                                           Case{"-9e999", Read::OptDec, kConversion},
                                           Case{"1e30", Read::OptDec, kConversion},
                                           Case{"NULL", Read::Dec, kNull},
                                           Case{"NULL", Read::OptDec, "absent"},
                                           Case{nullptr, Read::Dec, kMissing},
                                           Case{nullptr, Read::OptDec, "absent"}),
                         read_case_name);

// 4294967296 is 2 to the power 32, so its low 32 bits are all zero; narrowing before the test
// against zero would give false.
INSTANTIATE_TEST_SUITE_P(
    Booleans, RowReadTest,
    ::testing::Values(Case{"0", Read::OptBool, "=false"}, Case{"1", Read::OptBool, "=true"},
                      Case{"2", Read::OptBool, "=true"}, Case{"-1", Read::OptBool, "=true"},
                      // Every bit counts, not only the low 32.
                      Case{"4294967296", Read::OptBool, "=true"},
                      Case{"1.0", Read::OptBool, mismatch("INTEGER", "REAL")},
                      Case{"'true'", Read::OptBool, mismatch("INTEGER", "TEXT")},
                      Case{"NULL", Read::OptBool, "absent"},
                      Case{nullptr, Read::OptBool, "absent"}),
    read_case_name);

// "ID" is absent although the row has "id" and "ID ", which differ by case and by a trailing
// space. B is read first and again last to show that a read neither depends on column order nor
// uses up the value.
TEST(Row, FindsColumnsByExactNameInAnyOrder) {
    MemoryDb db;
    auto stmt = db.conn().prepare("SELECT 1 AS \"A\", 2 AS \"id\", 3 AS \"B\", 4 AS \"ID \"",
                                  DbErr::Kind::Query);
    ASSERT_TRUE(stmt);
    auto got = read_first_row(*stmt, [](const Row& row) -> std::expected<std::string, DbErr> {
        std::string out;
        for (const char* label : {"B", "A", "ID", "id", "B"})
            out += show_read(row.try_i32(label)) + ";";
        return out;
    });
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, "=3;=1;absent;=2;=3;");
}

TEST(Row, ListReadFailsWholeAtItsFirstBadRow) {
    MemoryDb db;
    // V has no declared type, so SQLite keeps each value in the class it was written with: rows
    // four and six stay TEXT among integers.
    db.exec("CREATE TABLE T (V); INSERT INTO T VALUES (1), (2), (3), ('four'), (5), ('six');");
    auto reader = [](const Row& row) { return row.get_i32("V"); };
    {
        auto stmt = db.conn().prepare("SELECT V FROM T ORDER BY rowid", DbErr::Kind::Query);
        // Three good rows come before 'four', yet the result is the error alone, without a partial
        // list.
        auto all = read_rows(*stmt, reader);
        ASSERT_FALSE(all);
        EXPECT_EQ(all.error().display(),
                  "Query Error: error occurred while decoding column \"V\": mismatched types; SQL "
                  "type INTEGER of the field is not compatible with SQL type TEXT of the stored "
                  "value");
    }
    {
        // The same reader succeeds once the query leaves out the text rows, giving 1, 2, 3 and 5
        // in rowid order.
        auto stmt = db.conn().prepare("SELECT V FROM T WHERE typeof(V) = 'integer' ORDER BY rowid",
                                      DbErr::Kind::Query);
        auto all = read_rows(*stmt, reader);
        ASSERT_TRUE(all);
        EXPECT_EQ(*all, (std::vector<std::int32_t>{1, 2, 3, 5}));
    }
    {
        // A query without rows is a success holding an empty optional, so callers must test both
        // layers before using the record.
        auto stmt = db.conn().prepare("SELECT V FROM T WHERE 0", DbErr::Kind::Query);
        auto first = read_first_row(*stmt, reader);
        ASSERT_TRUE(first);
        EXPECT_FALSE(*first);
    }
}

// A separator has to be part of the prefix itself, as the underscore in "p_" is, and an empty
// prefix leaves the name unchanged.
TEST(Row, LabelGluesThePrefixWithoutSeparator) {
    EXPECT_EQ(Label("", "ID").view(), "ID");
    EXPECT_EQ(Label("p_", "ID").view(), "p_ID");
}

}  // namespace
}  // namespace vtq::db
