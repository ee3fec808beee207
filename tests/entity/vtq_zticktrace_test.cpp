// The trace journal: its names, as the trace query writes them, and the reader of its record,
// every field optional.
#include "datas/entity/vtq_zticktrace.hpp"

#include <gtest/gtest.h>

#include "datas/entity/statement_builder.hpp"
#include "row_fixture.hpp"

namespace vtq::entity {
namespace {

using testing::error_text;
using testing::MemoryDb;
using testing::read_one;
using testing::row_select;
using Col = VtqZTickTraceColumn;

const std::span<const ColumnDesc> kDesc(kVtqZTickTraceDesc);

// Brings the record reader into the form that read_one calls, so each test can choose its own
// prefix.
auto reader = [](const db::Row& row, std::string_view prefix) {
    return vtq_zticktrace_from_row(row, prefix);
};

TEST(VtqZTickTraceNaming, Names) {
    auto columns = vtq_zticktrace_columns();
    // The size is asserted before front and back are used. The fixed position of ZSYNCUP_FLAG then
    // catches a reordering between the two ends.
    ASSERT_EQ(columns.size(), 20u);
    EXPECT_EQ(vtq_zticktrace_column_name(columns.front()), "TRACE_GID");
    EXPECT_EQ(vtq_zticktrace_column_name(columns.back()), "ZSYNCUP_FEEDID");
    EXPECT_EQ(static_cast<int>(Col::ZSYNCUP_FLAG), 15);
    // The value 99 is above the length of every name here, so the first column already lowers it.
    // The loop ends with 21 for ZSYNCUP_ERROR_MESSAGE and 8 for USER_GID.
    std::size_t longest = 0, shortest = 99;
    for (Col c : columns) {
        longest = std::max(longest, vtq_zticktrace_column_name(c).size());
        shortest = std::min(shortest, vtq_zticktrace_column_name(c).size());
    }
    EXPECT_EQ(longest, std::string_view("ZSYNCUP_ERROR_MESSAGE").size());
    EXPECT_EQ(shortest, std::string_view("USER_GID").size());
    EXPECT_EQ(vtq_zticktrace_table_text(), "VTQ_ZTICKTRACE");
    std::string sink;
    // The writers append, so table, dot and column build one qualified name in the same sink. It
    // has to be cleared before the next name is written.
    vtq_zticktrace_table_write_quoted(sink, kDoubleQuotes);
    sink += '.';
    vtq_zticktrace_column_write_quoted(Col::DO_PIECE_INTERNAL, sink, kDoubleQuotes);
    EXPECT_EQ(sink, "\"VTQ_ZTICKTRACE\".\"DO_PIECE_INTERNAL\"");
    sink.clear();
    vtq_zticktrace_column_write_quoted(Col::MD_SITE_LIB, sink, {'[', ']'});
    EXPECT_EQ(sink, "[MD_SITE_LIB]");
    // The delimiters are passed but do not appear in the returned name; only the writing form
    // above puts them around it.
    EXPECT_EQ(vtq_zticktrace_column_quoted(Col::MD_SITE_LIB, {'[', ']'}), "MD_SITE_LIB");
    EXPECT_TRUE(
        detail::select_all(vtq_zticktrace_table_name, kDesc)
            .starts_with(
                "SELECT \"VTQ_ZTICKTRACE\".\"TRACE_GID\", \"VTQ_ZTICKTRACE\".\"TRACE_DATEEVENT\""));
}

TEST(VtqZTickTraceRecord, Reads) {
    MemoryDb db;
    // -2147483648 is the lowest value of a 32-bit integer and must still fit. An empty string
    // stays a present, empty text and does not become NULL, and the text columns without an
    // override hold "x".
    auto all = read_one(
        db.conn(), row_select(kDesc, {{"ZSYNCUP_FLAG", "-2147483648"}, {"ZSYNCUP_DATETIME", "''"}}),
        reader);
    ASSERT_TRUE(all) << error_text(all);
    EXPECT_EQ(all->ZSYNCUP_FLAG, -2147483648);
    EXPECT_EQ(all->ZSYNCUP_DATETIME, "");
    EXPECT_EQ(all->TRACE_GID, "x");

    // Even TRACE_GID may be NULL: this record has no required key, so a row of nulls reads as an
    // empty record.
    auto nulls = read_one(db.conn(), row_select(kDesc, {}, "NULL"), reader);
    ASSERT_TRUE(nulls);
    EXPECT_EQ(*nulls, VtqZTickTrace{});

    auto two = read_one(
        db.conn(),
        "SELECT 'g' AS \"TRACE_GID\", 'p' AS \"DO_PIECE_INTERNAL\", 'l' AS \"trace_gid\"", reader);
    ASSERT_TRUE(two);
    VtqZTickTrace expected;
    expected.TRACE_GID = "g";
    expected.DO_PIECE_INTERNAL = "p";
    EXPECT_EQ(*two, expected);

    // With a prefix, only T_TRACE_GID is looked up; the bare column in the same row is not used as
    // a fallback.
    auto prefixed = read_one(db.conn(), "SELECT 'bare' AS \"TRACE_GID\", 'pre' AS \"T_TRACE_GID\"",
                             reader, "T_");
    ASSERT_TRUE(prefixed);
    EXPECT_EQ(prefixed->TRACE_GID, "pre");
}

TEST(VtqZTickTraceRecord, Failures) {
    MemoryDb db;
    const std::string prefix = "Query Error: error occurred while decoding column ";
    struct Case {
        testing::Overrides overrides;
        std::string expected;
    };
    // The literals choose the storage type: x'00' is a BLOB, and 1 + 1 is evaluated to an INTEGER,
    // which a text field refuses instead of converting. In the third case both columns are bad,
    // and TRACE_GID is reported because it is read first.
    for (const Case& c : {
             Case{{{"ZSYNCUP_FLAG", "2147483648"}},
                  prefix + "\"ZSYNCUP_FLAG\": out of range integral type conversion attempted"},
             Case{{{"ZSYNCUP_FLAG", "1.5"}},
                  prefix +
                      "\"ZSYNCUP_FLAG\": mismatched types; SQL type INTEGER of the field is not "
                      "compatible with SQL type REAL of the stored value"},
             Case{{{"TRACE_GID", "x'00'"}, {"ZSYNCUP_FLAG", "2147483648"}},
                  prefix + "\"TRACE_GID\": mismatched types; SQL type TEXT of the field is not "
                           "compatible with SQL type BLOB of the stored value"},
             Case{{{"USER_GID", "1 + 1"}},
                  prefix + "\"USER_GID\": mismatched types; SQL type TEXT of the field is not "
                           "compatible with SQL type INTEGER of the stored value"},
         }) {
        auto f = read_one(db.conn(), row_select(kDesc, c.overrides), reader);
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error().display(), c.expected);
    }
}

}  // namespace
}  // namespace vtq::entity
