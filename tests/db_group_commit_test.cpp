// Jobs queued together on the database thread share one commit, and each still ends as it would
// alone: its own transaction rolls back alone, what it wrote before an error or a panic stays,
// it sees the jobs queued before it, and nobody is answered with success when the commit fails.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <future>
#include <string>
#include <vector>

#include "datas/db/db.hpp"
#include "datas/db/transaction.hpp"
#include "lib/panic.hpp"
#include "test_support.hpp"

using namespace vtq;
using db::Connection;
using db::DbErr;

namespace {

using Result = std::expected<std::string, DbErr>;
using JobFn = std::function<Result(Connection&)>;

int commits = 0;
int count_commit(void*) {
    ++commits;
    return 0;
}

class GroupCommit : public ::testing::Test {
  protected:
    void SetUp() override {
        pool_ = db::init_db(AppHandle::with_data_dir(dir_.path()));
        auto setup = pool_->run_sync([](Connection& c) {
            return c.execute_script(
                "CREATE TABLE T (K TEXT PRIMARY KEY);"
                "CREATE TABLE P (ID INTEGER PRIMARY KEY);"
                "CREATE TABLE C (P_ID INTEGER REFERENCES P(ID) DEFERRABLE INITIALLY DEFERRED);");
        });
        ASSERT_TRUE(setup);
        pool_->run_sync([](Connection& c) -> std::expected<void, DbErr> {
            sqlite3_commit_hook(c.raw(), count_commit, nullptr);
            return {};
        });
    }

    // Runs the jobs queued together behind a held database thread; their answers in job order
    // ("!" + the error's text for a failure, "panic" for a panic).
    std::vector<std::string> run_together(std::vector<JobFn> jobs) {
        std::promise<void> release;
        auto held = release.get_future().share();
        pool_->submit([held](Connection*, const DbErr*) { held.wait(); });
        boost::asio::io_context ioc;
        std::vector<std::string> answers(jobs.size());
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            boost::asio::co_spawn(
                ioc,
                [this, &answers, i, f = jobs[i]]() -> boost::asio::awaitable<void> {
                    try {
                        auto job = f;
                        auto r = co_await pool_->run(std::move(job));
                        answers[i] = r ? *r : "!" + r.error().display();
                    } catch (const Panic&) {
                        answers[i] = "panic";
                    }
                },
                boost::asio::detached);
        }
        ioc.poll();  // every coroutine has queued its job
        commits = 0;
        release.set_value();
        ioc.run();
        return answers;
    }

    std::string keys() {
        auto r = pool_->run_sync([](Connection& c) -> Result {
            auto st = c.prepare("SELECT group_concat(K, ',') FROM (SELECT K FROM T ORDER BY K)",
                                DbErr::Kind::Query);
            if (!st) return std::unexpected(st.error());
            if (sqlite3_step(st->raw()) != SQLITE_ROW) return std::string();
            auto t = sqlite3_column_text(st->raw(), 0);
            return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        });
        return r.value_or("?");
    }

    test::TempDir dir_;
    db::DatabaseConnection pool_;
};

JobFn insert(std::string key) {
    return [key](Connection& c) -> Result {
        auto done = c.execute_script("INSERT INTO T VALUES ('" + key + "')");
        if (!done) return std::unexpected(done.error());
        return key;
    };
}

TEST_F(GroupCommit, JobsQueuedTogetherShareOneCommitAndEachEndsAsItWouldAlone) {
    auto answers = run_together({
        insert("a"),
        // Its own transaction fails on its second statement: only its own writes go.
        [](Connection& c) -> Result {
            auto tx = db::Transaction::begin(c);
            if (!tx) return std::unexpected(tx.error());
            if (auto d = c.execute_script("INSERT INTO T VALUES ('tx1')"); !d)
                return std::unexpected(d.error());
            if (auto d = c.execute_script("INSERT INTO T VALUES ('a')"); !d)
                return std::unexpected(d.error());
            return "committed";
        },
        // Without a transaction, what it wrote before its error stays, as in autocommit.
        [](Connection& c) -> Result {
            (void)c.execute_script("INSERT INTO T VALUES ('b')");
            auto d = c.execute_script("INSERT INTO T VALUES ('b')");
            return d ? Result("no error") : Result(std::unexpected(d.error()));
        },
        // A panic after a write: the write stays, the caller gets the panic.
        [](Connection& c) -> Result {
            (void)c.execute_script("INSERT INTO T VALUES ('c')");
            panic("job gave up");
        },
        // A read sees the writes of every job queued before it.
        [](Connection& c) -> Result {
            auto st = c.prepare("SELECT COUNT(*) FROM T", DbErr::Kind::Query);
            sqlite3_step(st->raw());
            return std::to_string(sqlite3_column_int(st->raw(), 0));
        },
        insert("d"),
    });
    const std::string unique = "!Execution Error: error returned from database: (code: 1555) "
                               "UNIQUE constraint failed: T.K";
    EXPECT_EQ(answers,
              (std::vector<std::string>{"a", unique, unique, "panic", "3", "d"}));
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(keys(), "a,b,c,d");
}

TEST_F(GroupCommit, AFailedCommitFailsEveryJobOfTheBatchAndStoresNothing) {
    auto answers = run_together({
        insert("a"),
        // Deferred until the commit: the violation makes the shared COMMIT itself fail.
        [](Connection& c) -> Result {
            auto d = c.execute_script("INSERT INTO C VALUES (42)");
            return d ? Result("child") : Result(std::unexpected(d.error()));
        },
        insert("b"),
    });
    const std::string failed = "!Execution Error: error returned from database: (code: 787) "
                               "FOREIGN KEY constraint failed";
    EXPECT_EQ(answers, (std::vector<std::string>(3, failed)));
    EXPECT_EQ(keys(), "");
    // The connection is usable afterwards, outside any transaction.
    EXPECT_EQ(run_together({insert("e")}), std::vector<std::string>{"e"});
    EXPECT_EQ(keys(), "e");
}

TEST_F(GroupCommit, AJobThatMustRunAloneSplitsTheQueue) {
    std::promise<void> release;
    auto held = release.get_future().share();
    pool_->submit([held](Connection*, const DbErr*) { held.wait(); });
    boost::asio::io_context ioc;
    std::vector<std::string> got;
    auto spawn = [&](JobFn f, bool alone) {
        boost::asio::co_spawn(
            ioc,
            [this, &got, f, alone]() -> boost::asio::awaitable<void> {
                auto job = f;
                Result r;
                if (alone) r = co_await pool_->run_alone(std::move(job));
                else r = co_await pool_->run(std::move(job));
                got.push_back(r.value_or("!"));
            },
            boost::asio::detached);
    };
    spawn(insert("a"), false);
    spawn(insert("b"), false);
    spawn(insert("c"), true);
    spawn(insert("d"), false);
    spawn(insert("e"), false);
    ioc.poll();
    commits = 0;
    release.set_value();
    ioc.run();
    EXPECT_EQ(got.size(), 5u);
    EXPECT_EQ(commits, 3);  // a+b, c alone, d+e
    EXPECT_EQ(keys(), "a,b,c,d,e");
}

}  // namespace
