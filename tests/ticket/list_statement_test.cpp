// The list statement of the ticket lists: sort column and direction, paging arithmetic, and the
// debug text with the values in place.
#include "datas/dao/list_statement.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "lib/panic.hpp"

using vtq::dao::ListStatement;
using vtq::dao::Page;
using vtq::dao::SortChoice;

namespace {

// Maps the text a request sends to the column it sorts by. The two differ in case here, so a row
// below can send the column's own name and show that it isn't accepted as a choice.
constexpr SortChoice kChoices[] = {{"do_piece_internal", "DO_PIECE_INTERNAL"}};

// Returns only what order_by appended, by cutting off the length of the SELECT text; that literal
// must stay identical to the one given to the constructor.
std::string order_of(std::optional<std::string> col, std::optional<std::string> dir) {
    ListStatement s("SELECT 1 FROM \"T\"", "T");
    s.order_by(col, dir, kChoices, "MD_DATE_CREATION");
    return s.sql().substr(std::string("SELECT 1 FROM \"T\"").size());
}

// A direction counts only when a column text is given: "asc" alone still sorts descending. An
// unlisted column falls back to the default column but keeps its direction.
TEST(ListStatement, OnlyTheListedTextsChooseAColumnAndOnlyAscIsAscending) {
    struct Case {
        std::optional<std::string> col, dir;
        const char* order;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, R"( ORDER BY "T"."MD_DATE_CREATION" DESC)"},
        {std::nullopt, "asc", R"( ORDER BY "T"."MD_DATE_CREATION" DESC)"},
        {"do_piece_internal", "asc", R"( ORDER BY "T"."DO_PIECE_INTERNAL" ASC)"},
        {"do_piece_internal", "ASC", R"( ORDER BY "T"."DO_PIECE_INTERNAL" DESC)"},
        {"DO_PIECE_INTERNAL", "asc", R"( ORDER BY "T"."MD_DATE_CREATION" ASC)"},
        {"DO_DATE", "", R"( ORDER BY "T"."MD_DATE_CREATION" DESC)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(order_of(c.col, c.dir), c.order) << c.col.value_or("-") << c.dir.value_or("-");
    }
    // A column with no direction panics, whereas the empty direction in the last row above is
    // accepted and sorts descending.
    EXPECT_THROW(order_of("do_piece_internal", std::nullopt), vtq::Panic);
}

TEST(ListStatement, PagingIsCheckedNeverWrapped) {
    // Held unsigned, so kMax + 1 is 2^63 and doesn't overflow.
    constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::optional<bool> paginated;
        std::optional<std::uint64_t> size, number;
        std::optional<std::pair<std::int64_t, std::int64_t>> page;  // nullopt: no paging
        bool panics;
    };
    // The offset is (number - 1) * size: size 5, page 3 gives 10. Size 1, page kMax + 1 gives
    // exactly kMax, the largest offset accepted. Zeros panic only when paging is on.
    const Case cases[] = {
        {std::nullopt, 0, 0, std::nullopt, false},
        {false, 0, 0, std::nullopt, false},
        {true, std::nullopt, std::nullopt, std::pair{10, 0}, false},
        {true, 5, 3, std::pair{5, 10}, false},
        {true, 1, kMax + 1, std::pair{1, kMax}, false},
        {true, 0, 1, std::nullopt, true},
        {true, 10, 0, std::nullopt, true},
        {true, kMax + 1, 1, std::nullopt, true},
        {true, 2, kMax, std::nullopt, true},                 // offset past 2^63 - 1
        {true, 1ull << 32, 1ull << 33, std::nullopt, true},  // product past 64 bits
    };
    for (const Case& c : cases) {
        if (c.panics) {
            EXPECT_THROW(ListStatement::page_of(c.paginated, c.size, c.number), vtq::Panic);
            continue;
        }
        auto page = ListStatement::page_of(c.paginated, c.size, c.number);
        // Fatal on mismatch, so c.page holds a value wherever it is dereferenced below.
        ASSERT_EQ(page.has_value(), c.page.has_value());
        if (page) {
            EXPECT_EQ(page->limit, c.page->first);
            EXPECT_EQ(page->offset, c.page->second);
        }
    }
    // The zero-size row above already requires the throw; this call reads its message.
    try {
        ListStatement::page_of(true, 0, 1);
    } catch (const vtq::Panic& p) {
        EXPECT_EQ(p.message(), "page_size should not be zero");
    }
}

TEST(ListStatement, DebugTextShowsEveryValueInPlace) {
    ListStatement s("SELECT \"T\".\"A\" FROM \"T\"", "T");
    s.where_equal("A", std::string("it's"));
    s.where_not_equal("B", std::int64_t{3});
    // An empty list adds no condition and no value: the expected text goes from "B" straight to
    // "D".
    s.where_in("C", {});
    s.where_in("D", {std::string("x"), std::string("y")});
    s.where_equal("E", 1.5);
    s.order_by(std::nullopt, std::nullopt, {}, "ID");
    EXPECT_EQ(
        s.debug_text(),
        R"(SELECT "T"."A" FROM "T" WHERE "T"."A" = 'it''s' AND "T"."B" <> 3 AND "T"."D" IN ('x', 'y') AND "T"."E" = 1.5 ORDER BY "T"."ID" DESC)");
    // Added after the debug text is compared, so that text has no LIMIT. The seven values are
    // it's, 3, x, y, 1.5, then 10 and 20.
    s.limit(Page{10, 20});
    EXPECT_TRUE(s.sql().ends_with(" LIMIT ? OFFSET ?"));
    EXPECT_EQ(s.values().size(), 7u);
}

}  // namespace
