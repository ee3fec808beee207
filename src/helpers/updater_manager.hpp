#pragma once
// The updater state shared by the two page commands: the sender of the current cancel channel.
// A download puts a fresh channel in place and reads its own receiver before each piece.
#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <string>

namespace vtq::helpers::updater_manager {

namespace detail {
struct ChannelState;
}

class CancelReceiver;

// Sending half of a single-value channel of one boolean. Sending fails with "channel closed"
// once no receiver of the channel is alive; the value then stays as it was.
class CancelSender {
  public:
    std::expected<void, std::string> send(bool value) const;

  private:
    friend std::pair<CancelSender, CancelReceiver> cancel_channel(bool initial);
    explicit CancelSender(std::shared_ptr<detail::ChannelState> state);
    std::shared_ptr<detail::ChannelState> state_;
};

// Receiving half: reads the current value at any time. Copies share the channel.
class CancelReceiver {
  public:
    CancelReceiver(const CancelReceiver& other);
    CancelReceiver& operator=(const CancelReceiver& other);
    CancelReceiver(CancelReceiver&& other) noexcept;
    CancelReceiver& operator=(CancelReceiver&& other) noexcept;
    ~CancelReceiver();

    bool value() const;

  private:
    friend std::pair<CancelSender, CancelReceiver> cancel_channel(bool initial);
    explicit CancelReceiver(std::shared_ptr<detail::ChannelState> state);
    void release();
    std::shared_ptr<detail::ChannelState> state_;
};

std::pair<CancelSender, CancelReceiver> cancel_channel(bool initial);

struct UpdaterManager {
    explicit UpdaterManager(CancelSender first) : sender(std::move(first)) {}
    std::mutex mutex;  // guards `sender`; held only to replace it or for one send
    CancelSender sender;
    // Set while a download runs: one at a time, so that two cannot write or start packages at
    // once.
    std::atomic<bool> downloading{false};

    // Puts the sender of a fresh channel (value false) in place; the old channel loses its sender.
    CancelReceiver replace_channel();
};

}  // namespace vtq::helpers::updater_manager
