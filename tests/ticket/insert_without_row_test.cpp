// A create whose INSERT stores no row (a trigger put into the database by another program can make
// it do so) answers a failure, never the row that an earlier insert left as the last one.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../migrations/test_database.hpp"
#include "datas/dao/ticket_current_piece_dao.hpp"
#include "datas/dao/ticket_duplicata_dao.hpp"
#include "datas/dao/ticket_entete_dao.hpp"
#include "datas/migrations/upgrade.hpp"
#include "ticket_records.hpp"

namespace vtq {
namespace {

using migrations::testing::scalar;
using migrations::testing::TestDatabase;
namespace t = vtq::test;

struct Case {
    const char* table;
    // Creates one row; the error's text, or "" on success.
    std::function<std::string(db::Connection&, int)> create;
};
// A failing case prints as its name, not as the bytes of its record.
void PrintTo(const Case& c, std::ostream* os) { *os << c.table; }

template <class R>
std::string outcome(const std::expected<R, db::DbErr>& r) {
    return r ? "" : r.error().display();
}

class InsertWithoutRow : public ::testing::TestWithParam<Case> {};

TEST_P(InsertWithoutRow, AnswersTheFailureAndNotTheEarlierRow) {
    const Case& c = GetParam();
    TestDatabase db;
    ASSERT_TRUE(migrations::migrate_to_version(db.manager(), "7.2.0"));
    ASSERT_TRUE(migrations::migrate_to_version(db.manager(), "7.3.0"));
    ASSERT_EQ(c.create(db.conn(), 1), "");
    db.exec(std::string("CREATE TRIGGER swallow BEFORE INSERT ON \"") + c.table +
            "\" BEGIN SELECT RAISE(IGNORE); END");
    EXPECT_EQ(c.create(db.conn(), 2), "None of the records are inserted");
    EXPECT_EQ(scalar(db.conn(), std::string("SELECT COUNT(*) FROM \"") + c.table + "\""), "1");
}

INSTANTIATE_TEST_SUITE_P(Creates, InsertWithoutRow,
                         ::testing::Values(Case{"VTQ_TICKENTETE",
                                                [](db::Connection& conn, int n) {
                                                    return outcome(dao::insert_ticket_entete(
                                                        conn, t::header("T-" + std::to_string(n))));
                                                }},
                                           Case{"VTQ_TICKDUPLICATA",
                                                [](db::Connection& conn, int n) {
                                                    return outcome(dao::insert_ticket_duplicata(
                                                        conn,
                                                        t::duplicata("D-" + std::to_string(n))));
                                                }},
                                           Case{"VTQ_TICKCURRENTPIECE",
                                                [](db::Connection& conn, int n) {
                                                    dtos::VtqTickCurrentPieceItemDto piece;
                                                    piece.PK_ID = "P-" + std::to_string(n);
                                                    piece.DC_PIECE = "T-" + std::to_string(n);
                                                    return outcome(dao::insert_tick_current_piece(
                                                        conn, piece));
                                                }}),
                         [](const auto& info) { return std::string(info.param.table); });

}  // namespace
}  // namespace vtq
