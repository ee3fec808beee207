/*
 * Pins the two texts a DbErr gives: display(), a prefix for the kind followed by the message, and
 * debug(), the name of the kind with the message in quotes. Both are compared in full, so a
 * changed blank or colon fails.
 */
#include <gtest/gtest.h>

#include "datas/db/db_err.hpp"

using vtq::db::DbErr;

TEST(DbErr, DisplayTextsCarryTheirPrefixes) {
    struct Case {
        DbErr err;
        const char* text;
    } cases[] = {
        {DbErr::conn("x"), "Connection Error: x"},
        {DbErr::acquire(vtq::db::kPoolTimedOut), "Failed to acquire connection from pool: Connection pool timed out"},
        {DbErr::exec("x"), "Execution Error: x"},
        {DbErr::query("x"), "Query Error: x"},
        {DbErr::type("x"), "Type Error: x"},
        {DbErr::custom("Duplicata not found"), "Custom Error: Duplicata not found"},
        {DbErr::not_found("Failed to find updated item"), "RecordNotFound Error: Failed to find updated item"},
        {DbErr::not_updated(), "None of the records are updated"},
        {DbErr::not_inserted(), "None of the records are inserted"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.err.display(), c.text);
    // This text has no kind prefix of its own; passed to DbErr::exec, it would follow "Execution
    // Error: ".
    EXPECT_EQ(vtq::db::sqlite_error_text(1555, "UNIQUE constraint failed: T.ID"),
              "error returned from database: (code: 1555) UNIQUE constraint failed: T.ID");
}

// Quotes, backslashes, newlines and tabs in the message are escaped, so the result stays on one
// line. Kinds without a message give the bare name, with no parentheses.
TEST(DbErr, DebugFormIsTheKindWithTheMessageQuoted) {
    struct Case {
        DbErr err;
        const char* text;
    } cases[] = {
        {DbErr::exec("error returned from database: (code: 1299) NOT NULL constraint failed: T.A"),
         R"(Exec("error returned from database: (code: 1299) NOT NULL constraint failed: T.A"))"},
        {DbErr::acquire(vtq::db::kPoolTimedOut), R"(ConnectionAcquire("Connection pool timed out"))"},
        {DbErr::custom("a \"b\" \\ c\nd\te"), R"(Custom("a \"b\" \\ c\nd\te"))"},
        {DbErr::not_updated(), "RecordNotUpdated"},
        {DbErr::not_inserted(), "RecordNotInserted"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.err.debug(), c.text);
}
