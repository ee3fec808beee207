// Power cuts during a sync-down: build/vtq-local-api is killed (SIGKILL) at a random moment while
// it replaces the reference tables from a posted object (the body still arriving, the check, the
// deletes and chunked inserts, the commit), then started again. The whole run is one transaction,
// so after the kill the file passes PRAGMA integrity_check and every reference table holds the
// previous data set or, all of them together, the new one: never a mix, never an empty table.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "../test_support.hpp"
#include "local_api_process.hpp"
#include "syncdown_sets.hpp"

using namespace vtq;
namespace t = vtq::test;

namespace {

constexpr const char* kRoute = "/api/cashdesk/sync-down";

}  // namespace

TEST(CrashDuringSyncDown, EveryReferenceTableHoldsItsPreviousOrItsNewDataSet) {
    t::TempDir dir;
    const auto db_path = t::data_folder(dir.path()) / "db.sqlite";
    // Two generations told apart by tag and length; long enough for kills to land inside a run.
    const t::Generation gens[2] = {{1, 1500}, {2, 1100}};
    const std::string bodies[2] = {t::generation_body(gens[0]), t::generation_body(gens[1])};

    int current = 0;
    std::chrono::microseconds run_time{0};  // the last run: a replacement like the rounds'
    {
        t::LocalApiProcess api(dir.path());
        ASSERT_TRUE(api.wait_started()) << api.output();
        for (int g : {0, 1, 0}) {
            const auto start = std::chrono::steady_clock::now();
            auto r = api.request("POST", kRoute, bodies[g]);
            ASSERT_EQ(r.status, 201) << r.body.substr(0, 300);
            run_time = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - start);
            std::printf("sync-down of generation %d: %lld ms\n", g,
                        static_cast<long long>(run_time.count() / 1000));
        }
    }

    std::mt19937 rng(std::random_device{}());
    const int rounds = t::reliability_rounds(8);
    // Where the kills landed, as a share of a whole run: before 25 %, 50 %, 75 %, 100 %, after.
    int moments[5] = {};
    int kept = 0, replaced = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int next = 1 - current;
        int status = -1;
        {
            t::LocalApiProcess api(dir.path());
            ASSERT_TRUE(api.wait_started()) << api.output();
            const auto delay = std::chrono::microseconds(
                std::uniform_int_distribution<long long>(0, run_time.count() * 23 / 20)(rng));
            ++moments[std::min<long long>(
                4, delay.count() * 4 / std::max<long long>(1, run_time.count()))];
            std::thread client([&] { status = api.request("POST", kRoute, bodies[next]).status; });
            std::this_thread::sleep_for(delay);
            api.kill();
            client.join();
        }

        t::DbFile db(db_path);
        ASSERT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
        const auto held = t::generation_of_tables(db, gens[current], gens[next]);
        ASSERT_TRUE(std::all_of(held.begin(), held.end(), [&](int g) { return g == held[0]; }) &&
                    held[0] != -1)
            << t::describe(db);
        if (status == 201) {
            EXPECT_EQ(held[0], 1) << "answered, then lost";
        }
        if (held[0] == 1) {
            ++replaced;
            current = next;
        } else {
            ++kept;
        }
    }

    // The killed file takes the next run.
    t::LocalApiProcess api(dir.path());
    ASSERT_TRUE(api.wait_started()) << api.output();
    EXPECT_EQ(api.request("POST", kRoute, bodies[1 - current]).status, 201);
    api.kill();
    t::DbFile db(db_path);
    const auto held = t::generation_of_tables(db, gens[current], gens[1 - current]);
    EXPECT_EQ(std::count(held.begin(), held.end(), 1), static_cast<long>(held.size()))
        << t::describe(db);
    std::printf(
        "crash points during sync-down: %d kills over runs of %lld ms (by quarter of a run: %d "
        "%d %d %d, after: %d); previous data kept %d, new data whole %d\n",
        rounds, static_cast<long long>(run_time.count() / 1000), moments[0], moments[1], moments[2],
        moments[3], moments[4], kept, replaced);
}
