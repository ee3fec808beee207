/*
 * Posted tasks enter a mutex-guarded queue, and one worker thread takes them out, sleeping on a
 * condition variable until there is work or a stop.
 */
#include "commands/serial_tasks.hpp"

#include <exception>

#include "lib/panic.hpp"

namespace vtq::commands {

SerialTasks::SerialTasks() : thread_([this] { run(); }) {}

SerialTasks::~SerialTasks() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    posted_.notify_one();
    thread_.join();
}

void SerialTasks::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    posted_.notify_one();
}

void SerialTasks::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            posted_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            // The wait is over, so an empty queue means stopping; otherwise the remaining tasks
            // run first.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs with the mutex released, so a task may itself call `post`.
        try {
            task();
        } catch (const vtq::Panic&) {
            // Only this task ends; the hook has logged and reported the panic.
        } catch (const std::exception& e) {
            vtq::panic_hook(e.what(), true, "src/commands/serial_tasks.cpp");
        }
    }
}

}  // namespace vtq::commands
