#include "datas/db/db.hpp"

#include <fmt/format.h>

#include "lib/panic.hpp"

namespace vtq::db {

DbPool::DbPool(std::filesystem::path path, PoolSettings settings)
    : path_(std::move(path)), settings_(settings) {}

std::expected<std::shared_ptr<DbPool>, DbErr> DbPool::open(std::filesystem::path path,
                                                           PoolSettings settings) {
    std::shared_ptr<DbPool> pool(new DbPool(std::move(path), settings));
    pool->thread_ = std::thread([p = pool.get()] { p->worker(); });
    // The first connection is made now, so that a file that is no database fails the start.
    auto first = pool->run_sync([](Connection&) -> std::expected<bool, DbErr> { return true; });
    if (!first) return std::unexpected(first.error());
    return pool;
}

DbPool::~DbPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

namespace {

// A job given as a raw function: it always runs alone and answers by itself.
struct RawJob final : DbPool::QueuedJob {
    explicit RawJob(DbPool::Job f) : f(std::move(f)) {}
    DbPool::Job f;
    void execute(Connection& c) override { std::exchange(f, nullptr)(&c, nullptr); }
    void refuse(const DbErr& e) override {
        if (f) std::exchange(f, nullptr)(nullptr, &e);
    }
    const DbErr* failure() const override { return nullptr; }
    void deliver() override {}
};

// More jobs than this wait for the next commit, so that one batch's answers are not held back
// behind an unbounded queue.
constexpr std::size_t kMaxBatch = 128;

}  // namespace

void DbPool::submit(Job job) {
    auto raw = std::make_unique<RawJob>(std::move(job));
    raw->alone = true;
    enqueue(std::move(raw));
}

void DbPool::enqueue(std::unique_ptr<QueuedJob> job) {
    job->deadline = std::chrono::steady_clock::now() + settings_.acquire_timeout;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    cv_.notify_one();
}

void DbPool::drain() {
    if (thread_.get_id() == std::this_thread::get_id()) return;
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return (queue_.empty() && !running_) || !thread_.joinable(); });
}

bool DbPool::has_open_connection() {
    std::lock_guard lock(mutex_);
    return conn_open_flag_;
}

Connection* DbPool::acquire(DbErr& err) {
    if (!conn_) {
        OpenOptions options = settings_.open;
        options.create = false;
        options.wal = false;
        auto c = Connection::open(path_.string(), options);
        if (!c) {
            err = c.error();
            return nullptr;
        }
        conn_ = std::move(*c);
        std::lock_guard lock(mutex_);
        conn_open_flag_ = true;
    }
    return conn_.get();
}

void DbPool::run_batch(std::vector<std::unique_ptr<QueuedJob>>& batch) {
    // A job that waited past its time fails without touching the database.
    auto now = std::chrono::steady_clock::now();
    std::vector<QueuedJob*> live;
    live.reserve(batch.size());
    for (auto& job : batch) {
        if (now > job->deadline) {
            job->refuse(DbErr::acquire(kPoolTimedOut));
            job->deliver();
        } else {
            live.push_back(job.get());
        }
    }
    if (live.empty()) return;
    DbErr err;
    Connection* c = acquire(err);
    if (!c) {
        for (auto* job : live) {
            job->refuse(err);
            job->deliver();
        }
        return;
    }
    if (live.size() == 1 || c->in_transaction()) {
        for (auto* job : live) {
            job->execute(*c);
            job->deliver();
        }
        return;
    }
    run_shared(*c, live);
}

// Jobs queued together share one transaction and one commit. Each runs inside a savepoint of its
// own that is released whatever the job's outcome: what a job leaves written after an error is
// what it would have left alone in autocommit, and its own transactions are nested savepoints
// that roll back alone. Nobody is answered before the commit; a failed commit fails them all.
void DbPool::run_shared(Connection& c, std::vector<QueuedJob*>& jobs) {
    std::vector<QueuedJob*> pending;
    pending.reserve(jobs.size());
    auto settle = [&](const DbErr* refusal) {
        for (auto* job : pending) {
            if (refusal) job->refuse(*refusal);
            job->deliver();
        }
        pending.clear();
    };
    std::size_t next = 0;
    while (next < jobs.size()) {
        if (!c.execute_cached("BEGIN IMMEDIATE")) {
            // No shared transaction to be had: the rest run alone, as they would have.
            for (; next < jobs.size(); ++next) {
                jobs[next]->execute(c);
                jobs[next]->deliver();
            }
            return;
        }
        for (; next < jobs.size(); ++next) {
            QueuedJob* job = jobs[next];
            if (auto mark = c.execute_cached("SAVEPOINT vtq_job"); !mark) {
                job->refuse(mark.error());
                job->deliver();
                continue;
            }
            job->execute(c);
            if (!c.in_transaction()) {
                // SQLite rolled the whole transaction back (an I/O error, a full disk): the
                // earlier jobs' writes are gone with it, so they fail with this job's error.
                const DbErr* cause = job->failure();
                DbErr lost = cause ? *cause : DbErr::custom("the transaction was rolled back");
                settle(&lost);
                job->deliver();
                ++next;
                break;
            }
            (void)c.execute_cached("RELEASE vtq_job");
            pending.push_back(job);
        }
        if (!c.in_transaction()) continue;  // the rest start a new transaction
        auto committed = c.execute_cached("COMMIT");
        if (!committed) {
            if (c.in_transaction()) (void)c.execute_script("ROLLBACK");
            settle(&committed.error());
        } else {
            settle(nullptr);
        }
    }
}

void DbPool::worker() {
    std::unique_lock lock(mutex_);
    std::vector<std::unique_ptr<QueuedJob>> batch;
    for (;;) {
        if (queue_.empty()) {
            if (stopping_) break;
            if (conn_) {
                auto idle_until = last_used_ + settings_.idle_timeout;
                if (!cv_.wait_until(lock, idle_until,
                                    [&] { return stopping_ || !queue_.empty(); })) {
                    conn_.reset();  // idle too long
                    conn_open_flag_ = false;
                }
            } else {
                cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            }
            continue;
        }
        // A job that must run alone is a batch of its own; the others are taken together up
        // to the first such job.
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
        if (!batch.front()->alone) {
            while (!queue_.empty() && !queue_.front()->alone && batch.size() < kMaxBatch) {
                batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
        }
        running_ = true;
        lock.unlock();

        run_batch(batch);
        batch.clear();

        auto now = std::chrono::steady_clock::now();
        if (conn_ && now - conn_->opened_at() > settings_.max_lifetime) conn_.reset();
        lock.lock();
        last_used_ = now;
        conn_open_flag_ = conn_ != nullptr;
        running_ = false;
        // For drain(); the worker's own waits have their predicates.
        if (queue_.empty()) cv_.notify_all();
    }
    lock.unlock();
    // Jobs left at shutdown are told the pool is gone.
    std::deque<std::unique_ptr<QueuedJob>> rest;
    {
        std::lock_guard g(mutex_);
        rest.swap(queue_);
    }
    for (auto& job : rest) {
        job->refuse(DbErr::acquire(kPoolClosed));
        job->deliver();
    }
    conn_.reset();
}

std::filesystem::path db_file_path(const AppHandle& app) {
    if (!app.data_dir) panic("failed to get data_dir: " + app.data_dir.error());
    std::error_code ec;
    std::filesystem::create_directories(*app.data_dir, ec);
    if (ec) panic("error creating directory " + ec.message());
    return *app.data_dir / "db.sqlite";
}

bool db_file_exists(const AppHandle& app) {
    auto path = db_file_path(app);
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

DatabaseConnection init_db(const AppHandle& app, PoolSettings settings) {
    auto path = db_file_path(app);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        OpenOptions create = settings.open;
        create.create = true;
        create.wal = true;
        auto c = Connection::open(path.string(), create);
        if (!c) panic("failed to create database: " + c.error().display());
    }
    auto pool = DbPool::open(path, settings);
    if (!pool) panic("Impossible de se connecter à la DB: " + pool.error().display());
    return *pool;
}

}  // namespace vtq::db
