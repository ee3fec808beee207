// Rows written straight into an answer: a column the result lacks, the first failing field of a
// row in record order when the keys are written in byte order, and the buffer left untouched.
#include "datas/entity/answer_writer.hpp"

#include <gtest/gtest.h>

#include "datas/db/sqlite.hpp"

namespace vtq::entity {
namespace {

constexpr TableHead kHead{"T", "t", "T", "TItemDto", KeyOrder::ByteOrder};
// clang-format off
constexpr ColumnDesc kLines[] = {
    VTQ_COL_DESC(ZED, integer, NL, _, C, OPT, i, _, _, _)
    VTQ_COL_DESC(AMOUNT, real, NL, _, C, OPT, n, _, _, _)
    VTQ_COL_DESC(NOTE, text, NL, _, C, OPT, j, _, _, _)
    VTQ_FIELD_DESC(EXTRA, s)
};
// clang-format on
constexpr TableDesc kTable{&kHead, kLines};

std::string written(std::string_view select, std::string* error = nullptr) {
    auto conn = db::Connection::open(":memory:", {});
    EXPECT_TRUE(conn);
    auto stmt = (*conn)->prepare(select, db::DbErr::Kind::Query);
    EXPECT_TRUE(stmt) << stmt.error().display();
    std::string out = "<before>";
    auto done = write_rows(*stmt, list_answer_shape(kTable), out);
    if (!done && error) *error = done.error().display();
    return out;
}

TEST(AnswerWriter, KeysInByteOrderMissingColumnsAbsent) {
    EXPECT_EQ(written(R"(SELECT 3 AS "ZED", NULL AS "AMOUNT", ' [1, {"b":2,"a":1}] ' AS "NOTE")"),
              R"(<before>[{"AMOUNT":0.0,"EXTRA":null,"NOTE":[1,{"a":1,"b":2}],"ZED":3}])");
    EXPECT_EQ(written(R"(SELECT 1 AS "OTHER" WHERE 0)"), "<before>[]");
}

TEST(AnswerWriter, FirstFailingFieldInRecordOrderAndNothingWritten) {
    std::string error;
    // AMOUNT is written before ZED, but ZED comes first in the record: its error is the one.
    EXPECT_EQ(written(R"(SELECT 1 AS "ZED", 2.5 AS "AMOUNT" UNION ALL SELECT 'x', 5)", &error),
              "<before>");
    EXPECT_EQ(error,
              "Query Error: error occurred while decoding column \"ZED\": mismatched types; SQL "
              "type INTEGER of the field is not compatible with SQL type TEXT of the stored value");
    EXPECT_EQ(written(R"(SELECT 1 AS "ZED", '{' AS "NOTE")", &error), "<before>");
    EXPECT_TRUE(error.starts_with("Query Error: error occurred while decoding column \"NOTE\": "))
        << error;
}

}  // namespace
}  // namespace vtq::entity
