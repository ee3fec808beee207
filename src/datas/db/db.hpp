#pragma once
// The database file and its single connection. One thread owns the connection and runs jobs
// strictly in arrival order; callers wait without blocking their own threads (co_await run) or
// block (run_sync, for the start-up task).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "datas/db/sqlite.hpp"
#include "lib/app_handle.hpp"

namespace vtq::db {

struct PoolSettings {
    std::chrono::milliseconds acquire_timeout{std::chrono::seconds(30)};
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(600)};
    std::chrono::milliseconds max_lifetime{std::chrono::seconds(1800)};
    OpenOptions open{};
};

class DbPool : public std::enable_shared_from_this<DbPool> {
  public:
    // A raw job receives the connection, or the acquisition error when none could be had. It
    // always runs alone.
    using Job = std::move_only_function<void(Connection*, const DbErr*)>;

    // Starts the database thread and establishes the first connection.
    static std::expected<std::shared_ptr<DbPool>, DbErr> open(std::filesystem::path path,
                                                              PoolSettings settings = {});
    ~DbPool();

    const std::filesystem::path& path() const { return path_; }
    void submit(Job job);

    // Runs f(Connection&) on the database thread, alone, and waits. f returns
    // std::expected<T, DbErr>; a panic or other exception thrown by f is rethrown here.
    template <class F>
    auto run_sync(F&& f) -> std::invoke_result_t<F&, Connection&> {
        using R = std::invoke_result_t<F&, Connection&>;
        std::promise<R> promise;
        auto future = promise.get_future();
        auto done = [&promise](std::exception_ptr ep, R r) {
            if (ep)
                promise.set_exception(ep);
            else
                promise.set_value(std::move(r));
        };
        enqueue(make_job(std::ref(f), std::move(done), true));
        return future.get();
    }

    // The same from a coroutine: the caller's thread is free while the job waits and runs.
    // Jobs queued together may share one commit (each in its own savepoint, see worker()); the
    // answer comes only once the commit is durable.
    // With g++ 12, build a job lambda that captures by value in its own statement, not inside
    // the co_await expression (such a temporary is destroyed twice there):
    //     auto job = [id](Connection& c) { ... };
    //     auto r = co_await db->run(std::move(job));
    template <class F>
    auto run(F f) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>> {
        return run_as(std::move(f), false);
    }

    // The same, but never sharing a commit with other jobs: for long jobs with their own
    // transaction (the reference-data replacement), whose commit must not wait for or fail others.
    template <class F>
    auto run_alone(F f) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>> {
        return run_as(std::move(f), true);
    }

    // Waits until every queued job has run and handed its result on. A result is posted to the
    // caller's executor, and asio signals that executor's threads after releasing its lock, so
    // an io_context must not be destroyed while the database thread may still be posting to it:
    // whoever destroys one calls this first (the I/O threads stopped, so no new job arrives).
    // Returns at once on the database thread itself.
    void drain();

    // For tests: whether the thread currently holds an open connection.
    bool has_open_connection();

    // One queued job: what the worker runs, answers, or fails. Public for the templates only.
    struct QueuedJob {
        virtual ~QueuedJob() = default;
        virtual void execute(Connection& c) = 0;
        // Replaces the job's result with an error (no connection, timed out, commit failed).
        virtual void refuse(const DbErr& e) = 0;
        // The database error the job's result holds, if any.
        virtual const DbErr* failure() const = 0;
        // Hands the result to the waiting caller.
        virtual void deliver() = 0;
        bool alone = false;
        std::chrono::steady_clock::time_point deadline;
    };

  private:
    DbPool(std::filesystem::path path, PoolSettings settings);
    void worker();
    Connection* acquire(DbErr& err);
    void enqueue(std::unique_ptr<QueuedJob> job);
    void run_batch(std::vector<std::unique_ptr<QueuedJob>>& batch);
    void run_shared(Connection& c, std::vector<QueuedJob*>& jobs);

    template <class F, class Done>
    static std::unique_ptr<QueuedJob> make_job(F f, Done done, bool alone) {
        using R = std::invoke_result_t<F&, Connection&>;
        struct Typed final : QueuedJob {
            Typed(F f, Done d) : f(std::move(f)), done(std::move(d)) {}
            F f;
            Done done;
            std::optional<R> result;
            std::exception_ptr ep;
            void execute(Connection& c) override {
                try {
                    result.emplace(f(c));
                } catch (...) {
                    ep = std::current_exception();
                    result.emplace(std::unexpected(DbErr::custom("job failed")));
                }
            }
            void refuse(const DbErr& e) override {
                ep = nullptr;
                result.emplace(std::unexpected(e));
            }
            const DbErr* failure() const override {
                if constexpr (std::is_same_v<typename R::error_type, DbErr>) {
                    if (result && !result->has_value()) return &result->error();
                }
                return nullptr;
            }
            void deliver() override { done(ep, std::move(*result)); }
        };
        auto job = std::make_unique<Typed>(std::move(f), std::move(done));
        job->alone = alone;
        return job;
    }

    template <class F>
    auto run_as(F f, bool alone) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>> {
        using R = std::invoke_result_t<F&, Connection&>;
        auto self = shared_from_this();
        // The initiation is a named local on purpose: g++ 12 destroys a capturing lambda passed
        // as a prvalue inside a co_await expression twice, which here released one reference to
        // the pool per call.
        auto initiation = [self, alone, f = std::move(f)](auto handler) mutable {
            auto done = [handler = std::move(handler)](std::exception_ptr ep, R r) mutable {
                auto ex = boost::asio::get_associated_executor(handler);
                boost::asio::post(ex, [h = std::move(handler), ep, r = std::move(r)]() mutable {
                    std::move(h)(ep, std::move(r));
                });
            };
            self->enqueue(make_job(std::move(f), std::move(done), alone));
        };
        co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                       void(std::exception_ptr, R)>(
            std::move(initiation), boost::asio::use_awaitable);
    }

    std::filesystem::path path_;
    PoolSettings settings_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::unique_ptr<QueuedJob>> queue_;
    bool stopping_ = false;
    std::unique_ptr<Connection> conn_;  // touched only by the database thread
    std::chrono::steady_clock::time_point last_used_;
    bool conn_open_flag_ = false;  // mirror of conn_ for other threads, under mutex_
    bool running_ = false;  // a batch taken from the queue is not yet delivered, under mutex_
    std::thread thread_;
};

// Handle on the pool; every copy shares the one connection.
using DatabaseConnection = std::shared_ptr<DbPool>;

// <data folder>/db.sqlite; creates the data folder. Panics when it cannot be found or created.
std::filesystem::path db_file_path(const AppHandle& app);
// True when anything is present at the database path (a folder too); a failed test is false.
bool db_file_exists(const AppHandle& app);
// Creates the file (in WAL mode) when missing and opens the pool. Panics on failure.
DatabaseConnection init_db(const AppHandle& app, PoolSettings settings = {});

}  // namespace vtq::db
