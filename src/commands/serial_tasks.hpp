#pragma once
// Runs tasks one after another, in the order posted, on a thread of its own: the session keys'
// commands, whose store calls may take seconds, leave the GUI thread free and keep their order
// (the keys found at start before the page's first command). The destructor runs what was posted
// and waits for it.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vtq::commands {

class SerialTasks {
  public:
    SerialTasks();
    ~SerialTasks();
    SerialTasks(const SerialTasks&) = delete;
    SerialTasks& operator=(const SerialTasks&) = delete;

    void post(std::function<void()> task);

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vtq::commands
