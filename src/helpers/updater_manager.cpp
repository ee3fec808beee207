/*
 * Implements a channel holding one boolean, whose two halves share a mutex-guarded state, and the
 * swap that gives the updater a new channel. Receivers count themselves in and out of that state,
 * and a send succeeds only while the count is above zero. The swap returns the receiver that
 * belongs to the sender it has just stored.
 */
#include "helpers/updater_manager.hpp"

namespace vtq::helpers::updater_manager {

namespace detail {
struct ChannelState {
    std::mutex mutex;
    bool value = false;
    int receivers = 0;
};
}  // namespace detail

CancelSender::CancelSender(std::shared_ptr<detail::ChannelState> state)
    : state_(std::move(state)) {}

std::expected<void, std::string> CancelSender::send(bool value) const {
    std::lock_guard lock(state_->mutex);
    if (state_->receivers == 0) return std::unexpected(std::string("channel closed"));
    state_->value = value;
    return {};
}

CancelReceiver::CancelReceiver(std::shared_ptr<detail::ChannelState> state)
    : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
}

// Delegates to the counting constructor, so each copy adds one receiver.
CancelReceiver::CancelReceiver(const CancelReceiver& other) : CancelReceiver(other.state_) {}

CancelReceiver& CancelReceiver::operator=(const CancelReceiver& other) {
    if (this != &other) {
        CancelReceiver copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Takes over the source's place in the count; the source is left null, so its own release does
// nothing.
CancelReceiver::CancelReceiver(CancelReceiver&& other) noexcept : state_(std::move(other.state_)) {}

CancelReceiver& CancelReceiver::operator=(CancelReceiver&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

CancelReceiver::~CancelReceiver() { release(); }

void CancelReceiver::release() {
    if (!state_) return;
    {
        // The lock must end before the reset below, which may destroy the state together with its
        // mutex.
        std::lock_guard lock(state_->mutex);
        --state_->receivers;
    }
    state_.reset();
}

bool CancelReceiver::value() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
}

std::pair<CancelSender, CancelReceiver> cancel_channel(bool initial) {
    auto state = std::make_shared<detail::ChannelState>();
    state->value = initial;
    CancelReceiver receiver(state);
    return {CancelSender(std::move(state)), std::move(receiver)};
}

CancelReceiver UpdaterManager::replace_channel() {
    auto [fresh_sender, fresh_receiver] = cancel_channel(false);
    {
        std::lock_guard lock(mutex);
        sender = std::move(fresh_sender);
    }
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(fresh_receiver);
}

}  // namespace vtq::helpers::updater_manager
