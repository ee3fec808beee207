// The database thread from coroutines: results come back on the caller's executor and the pool's
// reference count is the same after any number of jobs (g++ 12 once destroyed the initiation
// lambda twice, releasing one reference per job); an io_context whose I/O thread has stopped is
// destroyed only once the database thread has posted the results of the jobs still running.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <string>
#include <thread>

#include "datas/db/db.hpp"
#include "test_support.hpp"

using namespace vtq;

TEST(DbPoolCoroutine, JobsReturnTheirValuesAndKeepThePoolsReferencesIntact) {
    vtq::test::TempDir dir;
    auto pool = db::init_db(AppHandle::with_data_dir(dir.path()));
    long before = pool.use_count();
    boost::asio::io_context ioc;
    std::vector<std::string> got;
    boost::asio::co_spawn(
        ioc,
        [&]() -> boost::asio::awaitable<void> {
            for (int i = 0; i < 20; ++i) {
                std::string tag = "job-" + std::to_string(i);
                auto job = [tag](db::Connection&) -> std::expected<std::string, db::DbErr> {
                    return tag;
                };
                auto r = co_await pool->run(std::move(job));
                got.push_back(r.value_or("<error>"));
            }
        },
        boost::asio::detached);
    ioc.run();
    // The last result's post may still be signalling the io_context: it must finish first.
    pool->drain();
    ASSERT_EQ(got.size(), 20u);
    EXPECT_EQ(got.front(), "job-0");
    EXPECT_EQ(got.back(), "job-19");
    EXPECT_EQ(pool.use_count(), before);
}

TEST(DbPoolCoroutine, DrainWaitsForTheRunningJobToPostItsResultBeforeTheContextGoes) {
    vtq::test::TempDir dir;
    auto pool = db::init_db(AppHandle::with_data_dir(dir.path()));
    std::atomic<bool> started{false}, finished{false};
    {
        boost::asio::io_context ioc;
        auto guard = boost::asio::make_work_guard(ioc);
        std::thread io([&] { ioc.run(); });
        boost::asio::co_spawn(
            ioc,
            [&]() -> boost::asio::awaitable<void> {
                auto job = [&](db::Connection&) -> std::expected<int, db::DbErr> {
                    started = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(150));
                    finished = true;
                    return 1;
                };
                auto r = co_await pool->run(std::move(job));
                (void)r;
            },
            boost::asio::detached);
        while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // As the server stops: the I/O thread ends while the job still runs.
        ioc.stop();
        io.join();
        pool->drain();
        EXPECT_TRUE(finished);
    }  // the io_context goes, with the result posted to it and never run
}
