// The database thread from coroutines: results come back on the caller's executor and the pool's
// reference count is the same after any number of jobs (g++ 12 once destroyed the initiation
// lambda twice, releasing one reference per job).
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <string>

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
    ASSERT_EQ(got.size(), 20u);
    EXPECT_EQ(got.front(), "job-0");
    EXPECT_EQ(got.back(), "job-19");
    EXPECT_EQ(pool.use_count(), before);
}
