#pragma once
// The one way a database job is made: op(connection, args...), a data access of its own (a route's
// plain table operation) or a service's function on the connection (a whole ticket, the return
// header), run on the database thread. The data access only knows a connection; the job is made
// here.
#include <boost/asio/awaitable.hpp>
#include <type_traits>
#include <utility>

#include "datas/db/db.hpp"

namespace vtq::services {

// op(connection, args...) run as one job (which may share a commit with others queued with it).
// The arguments live in the coroutine until the job has run; each reaches op as an rvalue. A
// write whose failure is a broken invariant panics where it is asked for, so that the panic
// names that place.
template <class Op, class... Args>
auto run_job(const db::DatabaseConnection& pool, Op op, Args... args)
    -> boost::asio::awaitable<std::invoke_result_t<Op&, db::Connection&, Args&&...>> {
    // In a statement of its own: g++ 12 destroys a lambda made inside co_await twice.
    auto job = [&op, &args...](db::Connection& c) { return op(c, std::move(args)...); };
    co_return co_await pool->run(std::move(job));
}

}  // namespace vtq::services
