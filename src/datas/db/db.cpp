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
        if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
        else thread_.join();
    }
}

void DbPool::submit(Job job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Pending{std::move(job), std::chrono::steady_clock::now() + settings_.acquire_timeout});
    }
    cv_.notify_one();
}

bool DbPool::has_open_connection() {
    std::lock_guard lock(mutex_);
    return conn_open_flag_;
}

Connection* DbPool::acquire(DbErr& err) {
    if (conn_ && !conn_->ping()) conn_.reset();  // tested before hand-out; a broken one is replaced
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

void DbPool::worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (stopping_) break;
            if (conn_) {
                auto idle_until = last_used_ + settings_.idle_timeout;
                if (!cv_.wait_until(lock, idle_until, [&] { return stopping_ || !queue_.empty(); })) {
                    conn_.reset();  // idle too long
                    conn_open_flag_ = false;
                }
            } else {
                cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            }
            continue;
        }
        Pending pending = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();

        if (std::chrono::steady_clock::now() > pending.deadline) {
            DbErr err = DbErr::acquire(kPoolTimedOut);
            pending.job(nullptr, &err);
        } else {
            DbErr err;
            Connection* c = acquire(err);
            if (c) pending.job(c, nullptr);
            else pending.job(nullptr, &err);
        }
        pending.job = nullptr;

        auto now = std::chrono::steady_clock::now();
        if (conn_ && now - conn_->opened_at() > settings_.max_lifetime) conn_.reset();
        lock.lock();
        last_used_ = now;
        conn_open_flag_ = conn_ != nullptr;
    }
    lock.unlock();
    // Jobs left at shutdown are told the pool is gone.
    std::deque<Pending> rest;
    {
        std::lock_guard g(mutex_);
        rest.swap(queue_);
    }
    for (auto& p : rest) {
        DbErr err = DbErr::acquire(kPoolClosed);
        p.job(nullptr, &err);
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
