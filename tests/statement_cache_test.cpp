// The connection's prepared-statement cache lends a statement to one borrower at a time: a
// statement in use is never reset, rebound or finalized under its borrower.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datas/db/sqlite.hpp"
#include "test_support.hpp"

using namespace vtq;
using db::Connection;
using db::DbErr;
using db::Statement;

namespace {

// The two texts differ, so they are two cache entries, and their opposite order shows in the
// results which one ran.
constexpr std::string_view kAbove = "SELECT N FROM T WHERE N > ?1 ORDER BY N";
constexpr std::string_view kBelow = "SELECT N FROM T WHERE N < ?1 ORDER BY N DESC";

class StatementCache : public ::testing::Test {
  protected:
    void SetUp() override {
        // Room for a single entry, so a second text meets a full cache at once.
        auto c = Connection::open((dir_.path() / "cache.sqlite").string(),
                                  {.create = true, .statement_cache = 1});
        ASSERT_TRUE(c) << c.error().message;
        conn_ = std::move(*c);
        ASSERT_TRUE(conn_->execute_script(
            "CREATE TABLE T (N INTEGER); INSERT INTO T VALUES (1), (2), (3), (4), (5);"));
    }

    // The binding is set on each loan, since a cached statement may come back from an earlier one.
    Statement borrow(std::string_view sql, int bound) {
        auto st = conn_->prepare_cached(sql, DbErr::Kind::Query);
        EXPECT_TRUE(st) << st.error().message;
        st->bind(1, bound);
        return std::move(*st);
    }

    // Returns -1 at the end of the rows and on an error; the table holds 1 to 5, so no row can be
    // mistaken for it.
    static int next_value(Statement& st) {
        auto row = st.step();
        EXPECT_TRUE(row) << row.error().message;
        if (!row || !*row) return -1;
        return sqlite3_column_int(st.raw(), 0);
    }

    static std::vector<int> rest(Statement& st) {
        std::vector<int> out;
        for (int v; (v = next_value(st)) != -1;) out.push_back(v);
        return out;
    }

    // Declared before the connection, which is therefore closed before the directory goes.
    vtq::test::TempDir dir_;
    std::unique_ptr<Connection> conn_;
};

}  // namespace

TEST_F(StatementCache, NestedUseOfOneTextKeepsTheOuterBorrowersBindingAndPosition) {
    Statement outer = borrow(kAbove, 1);
    ASSERT_EQ(next_value(outer), 2);
    {
        Statement inner = borrow(kAbove, 3);
        EXPECT_NE(inner.raw(), outer.raw());
        EXPECT_EQ(rest(inner), (std::vector<int>{4, 5}));
    }
    // Sharing one statement would have left the outer loop with the inner binding 3, or at its
    // end.
    EXPECT_EQ(rest(outer), (std::vector<int>{3, 4, 5}));
}

TEST_F(StatementCache, AFullCacheDoesNotFinalizeAStatementStillInUse) {
    Statement outer = borrow(kAbove, 2);
    ASSERT_EQ(next_value(outer), 3);
    {
        // The only slot is on loan: the other text gets a statement of its own.
        Statement inner = borrow(kBelow, 3);
        EXPECT_EQ(rest(inner), (std::vector<int>{2, 1}));
        // The one entry is still the outer's; the extra statement was not added.
        EXPECT_EQ(conn_->cached_statements(), 1u);
    }
    EXPECT_EQ(rest(outer), (std::vector<int>{4, 5}));
}

TEST_F(StatementCache, AReturnedStatementIsLentAgainAndAFreeEntryMakesRoom) {
    sqlite3_stmt* first = nullptr;
    {
        Statement a = borrow(kAbove, 4);
        first = a.raw();
        EXPECT_EQ(conn_->statements_on_loan(), 1u);
        EXPECT_EQ(rest(a), (std::vector<int>{5}));
    }
    EXPECT_EQ(conn_->statements_on_loan(), 0u);
    {
        Statement again = borrow(kAbove, 0);
        EXPECT_EQ(again.raw(), first);  // the cached statement, reset and rebound
        // A leftover binding of 4 would give just 5, and a missing reset would not start from the
        // first row.
        EXPECT_EQ(rest(again), (std::vector<int>{1, 2, 3, 4, 5}));
    }
    {
        Statement other = borrow(kBelow, 2);  // evicts the free entry
        EXPECT_EQ(rest(other), (std::vector<int>{1}));
    }
    // Still one entry, now for the other text: it took the place of the free one.
    EXPECT_EQ(conn_->cached_statements(), 1u);
    EXPECT_EQ(conn_->statements_on_loan(), 0u);
    Statement moved = borrow(kBelow, 6);
    Statement holder(std::move(moved));  // the loan travels with the handle
    EXPECT_EQ(conn_->statements_on_loan(), 1u);
    // The binding came along too: the largest value below 6 is 5.
    EXPECT_EQ(next_value(holder), 5);
}
