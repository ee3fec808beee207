#pragma once
// One data-access operation as one job of its own on the database thread: the plain table
// operations of the routes, which add nothing to the operation itself, and the steps of the
// services that hold more. The data access only knows a connection; the job is made here.
#include <boost/asio/awaitable.hpp>
#include <type_traits>
#include <utility>

#include "datas/db/db.hpp"
#include "lib/panic.hpp"

namespace vtq::services {

// op(connection, args...) run as one job (which may share a commit with others queued with it).
// The arguments live in the coroutine until the job has run; each reaches op as an rvalue.
template <class Op, class... Args>
auto run_job(const db::DatabaseConnection& pool, Op op, Args... args)
    -> boost::asio::awaitable<std::invoke_result_t<Op&, db::Connection&, Args&&...>> {
    // In a statement of its own: g++ 12 destroys a lambda made inside co_await twice.
    auto job = [&op, &args...](db::Connection& c) { return op(c, std::move(args)...); };
    co_return co_await pool->run(std::move(job));
}

// The same for a write whose failure is a broken invariant (a failed insert): a panic, which the
// frame answers 500; the stored value otherwise.
template <class Op, class... Args>
auto run_job_or_panic(const db::DatabaseConnection& pool, Op op, Args... args)
    -> boost::asio::awaitable<
        typename std::invoke_result_t<Op&, db::Connection&, Args&&...>::value_type> {
    auto job = [&op, &args...](db::Connection& c) { return op(c, std::move(args)...); };
    auto done = co_await pool->run(std::move(job));
    if (!done) panic(done.error().display());
    co_return std::move(*done);
}

}  // namespace vtq::services
