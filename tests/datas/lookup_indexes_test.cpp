// The lookup indexes: there after start-up on every look-up column, created again without fault
// on the next start (which drops an earlier build's index that one of them replaces), and used by
// the look-up statements.
#include "datas/dao/lookup_indexes.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>

#include "../test_support.hpp"
#include "datas/dao/ticket_entete_dao.hpp"
#include "datas/dao/ticket_ligne_dao.hpp"
#include "datas/db/db.hpp"
#include "local_api/local_server.hpp"

namespace vtq::test {
namespace {

// Runs one statement on a read-only connection of its own and returns each row as one string, its
// columns joined by "|" and NULL written as the word: a row of a, NULL gives "a|NULL". The set
// sorts the rows and merges equal ones, so callers can compare contents but not the order of the
// answer.
std::set<std::string> texts(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::set<std::string> out;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    // The failure is recorded but does not stop the function: st stays null, so the loop is
    // skipped, finalizing does nothing, and the caller gets an empty set.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db);
    }
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const auto* t = sqlite3_column_text(st, i);
            // The text is copied at once because SQLite's pointer holds only until the next step
            // or the finalize.
            row += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
        }
        out.insert(row);
    }
    // The statement goes first, since sqlite3_close refuses to close a connection that still has
    // one.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// Starts the back end on the data folder and stops it, its start-up print held back.
void start_once(const AppHandle& app) {
    LocalServerOptions o;
    // Port 0 lets the system pick a free port, so parallel runs do not collide.
    o.settings.listen_port = 0;
    o.threads = 1;
    testing::internal::CaptureStdout();
    // The returned server is destroyed on the spot, while output is still captured. Once
    // start_once() returns, no server is left running on the folder.
    LocalServer::start(app, o).reset();
    testing::internal::GetCapturedStdout();
}

// Puts superseded indexes back between two starts, then expects exactly the set that
// dao::lookup_indexes() declares, with none missing and none left over.
TEST(LookupIndexes, CreatedAtEveryStartAndUsedByTheLookups) {
    TempDir dir;
    const AppHandle app = AppHandle::with_data_dir(dir.path());
    start_once(app);
    const auto file = db::db_file_path(app);
    // The indexes of earlier builds that another one replaces, as those builds left them.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        // Plain CREATE INDEX fails if the name exists, so this step also shows that the first
        // start left none of the three names behind.
        EXPECT_EQ(sqlite3_exec(db,
                               "CREATE INDEX \"IDX_VTQ_TICKLIGNE_AR_REF\" ON \"VTQ_TICKLIGNE\" "
                               "(\"AR_REF\");"
                               "CREATE INDEX \"IDX_VTQ_TICKLIGNE_AR_REF_MD_CAISSE_SESSION\" ON "
                               "\"VTQ_TICKLIGNE\" (\"AR_REF\", \"MD_CAISSE_SESSION\");"
                               "CREATE INDEX \"IDX_VTQ_TICKLIGNE_MD_CAISSE_SESSION\" ON "
                               "\"VTQ_TICKLIGNE\" (\"MD_CAISSE_SESSION\")",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    start_once(app);  // IF NOT EXISTS: the second start finds them

    // The name filter keeps out the sqlite_autoindex entries that SQLite makes for key and unique
    // constraints.
    const auto indexes = texts(file,
                               "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' "
                               "AND name LIKE 'IDX_%'");
    std::set<std::string> expected;
    // Builds the same name|table strings that texts() makes from the two selected columns.
    for (const auto& index : dao::lookup_indexes()) {
        const std::string table(index.table->name());
        expected.insert(index.name() + "|" + table);
    }
    EXPECT_EQ(indexes, expected);
    const auto plan =
        texts(file,
              "EXPLAIN QUERY PLAN SELECT \"F_ARTCOMPTA\".\"ID\" FROM \"F_ARTCOMPTA\" "
              "WHERE \"F_ARTCOMPTA\".\"AR_REF\" = 'A' ORDER BY \"F_ARTCOMPTA\".\"ID\" DESC");
    // One step that names the index is enough; the plan may hold others.
    bool uses = false;
    for (const std::string& step : plan)
        uses |= step.find("INDEX IDX_F_ARTCOMPTA_AR_REF") != std::string::npos;
    EXPECT_TRUE(uses) << *plan.begin();
}

// The look-ups that the cash desk makes at every scan and every closing, and the reads of whole
// tickets, find their rows through an index, most already in their order: none walks a table,
// and none sorts more than the rows it answers, however many days the tables hold.
TEST(LookupIndexes, TicketLookUpsSearchAnIndexInTheirOrder) {
    TempDir dir;
    const AppHandle app = AppHandle::with_data_dir(dir.path());
    start_once(app);

    using dtos::FilterDto;
    using dtos::FilterOperator;
    // Starts from empty parameters and lets the case set just its own filters, then returns the
    // statement's SQL.
    auto headers = [](auto fill) {
        dtos::QueryParams_TickEntete p;
        fill(p);
        return dao::ticket_entete_list_statement(p).sql();
    };
    // DE_NO is not part of the expected index's name: the further filter must not draw the planner
    // away from searching by session and article.
    dtos::QueryParams_TickLigne sold;
    sold.AR_REF = "A";
    sold.DE_NO = 1;
    sold.MD_CAISSE_SESSION = "S";
    // The session alone is expected to use the same index as the case above, which works because
    // an index can be searched by its leading column.
    dtos::QueryParams_TickLigne of_session;
    of_session.MD_CAISSE_SESSION = "S";
    dtos::QueryParams_TickLigne of_piece;
    of_piece.DO_PIECE_INTERNAL = "P";
    struct Case {
        const char* what;
        std::string sql;
        const char* index;
        // True only lifts the check against sorting; it does not demand that the plan sorts.
        bool sorts;  // the rows answered only
    };
    const std::vector<Case> cases{
        {"the article's lines already sold in the session",
         dao::ticket_ligne_list_statement(sold).sql(), "IDX_VTQ_TICKLIGNE_MD_CAISSE_SESSION_AR_REF",
         false},
        {"the session's lines", dao::ticket_ligne_list_statement(of_session).sql(),
         "IDX_VTQ_TICKLIGNE_MD_CAISSE_SESSION_AR_REF", false},
        {"a ticket's lines", dao::ticket_ligne_list_statement(of_piece).sql(),
         "IDX_VTQ_TICKLIGNE_DO_PIECE_INTERNAL", false},
        {"the session's cancelled headers", headers([](auto& p) {
             p.MD_CAISSE_SESSION = "S";
             // With one session and one status fixed, the entries of the expected index lie in
             // creation date order, so the rows need no sort.
             p.ZTICKET_STATUS = std::vector<std::int32_t>{4};
         }),
         "IDX_VTQ_TICKENTETE_MD_CAISSE_SESSION_ZTICKET_STATUS_MD_DATE_CREATION", false},
        {"the cashier's active ticket", headers([](auto& p) {
             p.MD_SITEGID = "G";
             p.MD_CAISSE = "C";
             p.MD_CAISSE_SESSION = "S";
             p.MD_CAISSIERGID = "K";
             p.ZTICKET_STATUS = std::vector<std::int32_t>{0};
         }),
         "IDX_VTQ_TICKENTETE_MD_CAISSE_SESSION_ZTICKET_STATUS_MD_DATE_CREATION", false},
        {"the signature chain's last signed ticket", headers([](auto& p) {
             p.MD_CAISSE_SESSION = "S";
             // Two statuses would give two separate date runs in an index that has the status
             // before the date. The index expected here therefore has the date first and the
             // status after it.
             p.ZTICKET_STATUS = std::vector<std::int32_t>{2, 3};
             p.DO_PIECE_INTERNAL = FilterDto{"P", FilterOperator::ne};
             p.SORT_COLUMN = "DO_DATE";
             p.SORT_DIRECTION = "desc";
             p.PAGINATED = true;
             p.PAGESIZE = 1;
         }),
         "IDX_VTQ_TICKENTETE_MD_CAISSE_SESSION_MD_DATE_CREATION_ZTICKET_STATUS", false},
        {"a header by its piece", headers([](auto& p) {
             p.DO_PIECE_INTERNAL = FilterDto{"P", FilterOperator::eq};
         }),
         "IDX_VTQ_TICKENTETE_DO_PIECE_INTERNAL", true},
        {"a header by its piece in the session", headers([](auto& p) {
             // Adding the session moves the search to the wider index. Piece and session are then
             // both fixed and the date follows them, so this case must not sort, unlike the one
             // before.
             p.DO_PIECE_INTERNAL = FilterDto{"P", FilterOperator::eq};
             p.MD_CAISSE_SESSION = "S";
         }),
         "IDX_VTQ_TICKENTETE_DO_PIECE_INTERNAL_MD_CAISSE_SESSION_MD_DATE_CREATION", false},
        {"the tickets still to send", headers([](auto& p) { p.ZSYNCUP_FLAG = 0; }),
         "IDX_VTQ_TICKENTETE_ZSYNCUP_FLAG_ZSYNCUP_STATUS", true},
        {"the paused tickets, newest first", headers([](auto& p) {
             p.ZTICKET_STATUS = std::vector<std::int32_t>{1};
             p.SORT_COLUMN = "MD_DATE_CREATION";
             p.SORT_DIRECTION = "desc";
         }),
         "IDX_VTQ_TICKENTETE_ZTICKET_STATUS_MD_DATE_CREATION", false},
    };
    const auto file = db::db_file_path(app);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The steps arrive in text order, not plan order, which is enough for the substring checks
        // below.
        std::string steps;
        for (const std::string& step : texts(file, "EXPLAIN QUERY PLAN " + c.sql))
            steps += step + "\n";
        // The closing " (" ends the index name. Without it, IDX_VTQ_TICKENTETE_DO_PIECE_INTERNAL
        // would also match a plan that uses the longer index beginning with the same text. SQLite
        // writes the searched columns in these brackets.
        EXPECT_NE(steps.find("USING INDEX " + std::string(c.index) + " ("), std::string::npos)
            << steps;
        // SQLite writes SCAN for walking a whole table or index, and SEARCH for reading just a
        // part of it.
        EXPECT_EQ(steps.find("SCAN "), std::string::npos) << steps;
        if (!c.sorts) {
            // SQLite reports a sort it has to do itself as a temporary B-tree.
            EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
        }
    }
}

}  // namespace
}  // namespace vtq::test
