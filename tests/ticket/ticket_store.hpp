#pragma once
// A migrated database of its own for each test, with the router state that the ticket services
// take and a way to run their coroutines to the end from a test.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "../test_support.hpp"
#include "datas/db/db.hpp"
#include "lib/app_handle.hpp"
#include "local_api/upgrade_database.hpp"
#include "services/app_params_service.hpp"
#include "services/app_state.hpp"

namespace vtq::test {

class TicketStore {
  public:
    TicketStore() : app_(AppHandle::with_data_dir(dir_.path())) {
        testing::internal::CaptureStdout();  // the upgrade's lines
        state_.db = db::init_db(app_);
        AppParamsItemDto params = services::get_app_params(state_.db);
        upgrade_database(app_, params, state_.db, true);
        state_.params = params;
        testing::internal::GetCapturedStdout();
    }

    AppState state() const { return state_; }

    // Runs a coroutine of the services to its end; a panic inside it is rethrown here.
    template <class T>
    T run(boost::asio::awaitable<T> work) {
        boost::asio::io_context& ctx = ctx_;
        ctx.restart();
        std::optional<T> result;
        std::exception_ptr failure;
        // The database thread posts its answers back: the context must wait for them.
        auto guard = boost::asio::make_work_guard(ctx);
        boost::asio::co_spawn(ctx, std::move(work), [&](std::exception_ptr e, T value) {
            guard.reset();
            failure = e;
            if (!e) result.emplace(std::move(value));
        });
        ctx.run();
        if (failure) std::rethrow_exception(failure);
        return std::move(*result);
    }

    // SQL of a test's own, on the database thread.
    void exec(std::string_view sql) {
        auto done = state_.db->run_sync([&](db::Connection& c) { return c.execute_script(sql); });
        ASSERT_TRUE(done) << done.error().display();
    }
    // The rows of a query, each as its values' text joined by '|' (NULL as "NULL").
    std::vector<std::string> rows(std::string_view sql) {
        auto out = state_.db->run_sync(
            [&](db::Connection& c) -> std::expected<std::vector<std::string>, db::DbErr> {
                auto stmt = c.prepare(sql, db::DbErr::Kind::Query);
                if (!stmt) return std::unexpected(stmt.error());
                std::vector<std::string> lines;
                for (;;) {
                    auto more = stmt->step();
                    if (!more) return std::unexpected(more.error());
                    if (!*more) return lines;
                    std::string line;
                    for (int i = 0; i < stmt->column_count(); ++i) {
                        if (i) line += '|';
                        const unsigned char* t = sqlite3_column_text(stmt->raw(), i);
                        line += t ? reinterpret_cast<const char*>(t) : "NULL";
                    }
                    lines.push_back(std::move(line));
                }
            });
        EXPECT_TRUE(out) << out.error().display();
        return out ? *out : std::vector<std::string>{};
    }
    std::string scalar(std::string_view sql) {
        auto r = rows(sql);
        return r.empty() ? "" : r.front();
    }

  private:
    // Outlives the database thread, which may still hold the context's executor after an answer.
    boost::asio::io_context ctx_;
    TempDir dir_;
    AppHandle app_;
    AppState state_;
};

}  // namespace vtq::test
