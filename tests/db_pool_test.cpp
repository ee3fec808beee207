/*
 * Checks a database pool against real SQLite files in temporary folders: how a file is created and
 * opened, what stops the start, and how jobs are run. Jobs go in through submit, which returns
 * without waiting, or through run_sync, which blocks and hands back the job's std::expected
 * result. Promises and atomics shared by the test thread, helper threads and jobs fix the order of
 * events, so whatever is captured by reference must outlive its users. The time-out tests open a
 * second pool with short limits over a file that init_db has already created.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "datas/db/db.hpp"
#include "lib/panic.hpp"
#include "test_support.hpp"

using namespace vtq;
using db::Connection;
using db::DbErr;

TEST(DbFile, ExistenceAndCreation) {
    vtq::test::TempDir dir;
    // Neither of the two nested levels exists yet, so the directory check below shows that missing
    // parents are created too.
    auto app = AppHandle::with_data_dir(dir.path() / "missing" / "app");
    EXPECT_FALSE(db::db_file_exists(app));  // creates the folder
    EXPECT_TRUE(std::filesystem::is_directory(*app.data_dir));
    auto pool = db::init_db(app);
    EXPECT_TRUE(db::db_file_exists(app));
    auto mode = pool->run_sync([](Connection& c) -> std::expected<std::string, DbErr> {
        auto st = c.prepare("PRAGMA journal_mode", DbErr::Kind::Query);
        if (!st) return std::unexpected(st.error());
        (void)st->step();
        // The text belongs to the statement, so it is copied into a std::string before st is
        // destroyed.
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), 0)));
    });
    EXPECT_EQ(*mode, "wal");
    auto fk = pool->run_sync([](Connection& c) -> std::expected<int, DbErr> {
        auto st = c.prepare("PRAGMA foreign_keys", DbErr::Kind::Query);
        (void)st->step();
        return sqlite3_column_int(st->raw(), 0);
    });
    EXPECT_EQ(*fk, 1);
    auto limit = pool->run_sync([](Connection& c) -> std::expected<int, DbErr> {
        // A new limit of -1 makes sqlite3_limit return the current value and leave it unchanged.
        return sqlite3_limit(c.raw(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    });
    EXPECT_EQ(*limit, 32766);
}

TEST(DbFile, AFolderInPlaceOfTheFileStopsTheStart) {
    vtq::test::TempDir dir;
    auto app = AppHandle::with_data_dir(dir.path());
    std::filesystem::create_directories(dir.path() / "db.sqlite");
    // A folder at this path counts as existing too, so the check does not tell it from a database
    // file.
    EXPECT_TRUE(db::db_file_exists(app));
    // Caught by hand rather than with EXPECT_THROW because the start of the message is checked as
    // well.
    try {
        db::init_db(app);
        FAIL() << "expected a panic";
    } catch (const Panic& p) {
        EXPECT_TRUE(p.message().starts_with("Impossible de se connecter à la DB: ")) << p.message();
    }
}

TEST(DbFile, MissingDataFolderSettingStops) {
    // data_dir holds an error instead of a path, and asking for the file path turns that error
    // into a Panic.
    AppHandle app{std::unexpected(std::string("no home"))};
    EXPECT_THROW(db::db_file_path(app), Panic);
}

TEST(DbPool, JobsRunOneAtATimeInArrivalOrder) {
    vtq::test::TempDir dir;
    auto pool = db::init_db(AppHandle::with_data_dir(dir.path()));
    // A plain vector without a lock: this relies on jobs not overlapping, and on reading it after
    // the joins.
    std::vector<int> order;
    std::atomic<int> running{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // Submit sequentially so arrival order is known, but wait from other threads.
        auto done = std::make_shared<std::promise<void>>();
        // i is copied because the loop goes on changing it, and done is shared because the job and
        // the waiting thread can both outlive this iteration.
        pool->submit([&, i, done](Connection*, const DbErr*) {
            // fetch_add returns the count before the addition, so 0 means that no other job was
            // under way.
            EXPECT_EQ(running.fetch_add(1), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            order.push_back(i);
            running.fetch_sub(1);
            done->set_value();
        });
        threads.emplace_back([done] { done->get_future().wait(); });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

namespace {

// A pool of a short time-out: its opening's own first job may itself wait past it while the
// machine is loaded and the worker thread starts late, so the opening is tried again then.
std::shared_ptr<db::DbPool> open_pool(const std::filesystem::path& file, db::PoolSettings s) {
    // Attempts run from 0 to 50, so the 51st failure is reported and gives a null pointer, which
    // the caller has to check.
    for (int attempt = 0;; ++attempt) {
        auto pool = db::DbPool::open(file, s);
        if (pool) return *pool;
        if (attempt == 50) {
            ADD_FAILURE() << "the pool does not open: " << pool.error().display();
            return nullptr;
        }
    }
}

}  // namespace

TEST(DbPool, WaitingPastTheAcquireTimeoutFailsWithoutTouchingTheDatabase) {
    vtq::test::TempDir dir;
    db::PoolSettings s;
    s.acquire_timeout = std::chrono::milliseconds(50);
    auto app = AppHandle::with_data_dir(dir.path());
    db::init_db(app);  // create the file
    auto pool = open_pool(db::db_file_path(app), s);
    ASSERT_TRUE(pool);
    std::promise<void> release;
    // A shared_future can be copied, which keeps the lambda that captures it copyable.
    auto blocker = release.get_future().share();
    pool->submit([blocker](Connection*, const DbErr*) { blocker.wait(); });
    std::atomic<bool> asking{false};
    std::thread late([&] {
        asking = true;
        auto r = pool->run_sync([](Connection&) -> std::expected<int, DbErr> { return 1; });
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(),
                  "Failed to acquire connection from pool: Connection pool timed out");
    });
    // The blocker holds the connection until the late caller has asked, however long its
    // thread takes to start, and well past its time-out (which it notices when its turn comes).
    while (!asking) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Ten times the 50 ms limit, which also leaves room for the gap between setting asking and
    // entering run_sync.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    release.set_value();
    late.join();
}

TEST(DbPool, IdleConnectionIsClosedAndReopenedOnDemand) {
    vtq::test::TempDir dir;
    db::PoolSettings s;
    // Long enough for the first look to come before it on a loaded machine.
    s.idle_timeout = std::chrono::milliseconds(2000);
    auto app = AppHandle::with_data_dir(dir.path());
    db::init_db(app);
    auto pool = *db::DbPool::open(db::db_file_path(app), s);
    EXPECT_TRUE(pool->has_open_connection());
    // Bounds the wait at 30 s, so a connection that stays open fails the check below instead of
    // hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pool->has_open_connection() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(pool->has_open_connection());
    // The connection was just seen closed, so success here means that the job was given a new one.
    auto r = pool->run_sync([](Connection& c) { return c.execute_script("SELECT 1"); });
    EXPECT_TRUE(r);
}

TEST(DbPool, APanicInAJobReachesTheCaller) {
    vtq::test::TempDir dir;
    auto pool = db::init_db(AppHandle::with_data_dir(dir.path()));
    EXPECT_THROW(
        pool->run_sync([](Connection&) -> std::expected<int, DbErr> { throw Panic("boom", "x"); }),
        Panic);
    // A second job shows that the pool still works after the exception has been passed to the
    // caller.
    auto r = pool->run_sync([](Connection&) -> std::expected<int, DbErr> { return 7; });
    EXPECT_EQ(*r, 7);
}
