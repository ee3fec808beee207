#pragma once
// The sync-down's body as it arrives: written, piece by piece, to an unnamed file of the data
// folder (no other process can open it; it goes with its last handle) and read back through a
// mapping of the file, so that the run reads each byte where it was written while the rest is
// still coming, and a run done again finds the whole body. Behind the reading, the mapping's
// pages are let go: the process holds a window of the body, not the body.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "server/http_types.hpp"

namespace vtq::services {

class SpooledBody final : public server::BodySink, public json::Feed {
  public:
    // How long in all the reading may wait for bytes before it gives up (the run is then done
    // once the body is whole): the database is the cashier's too, and a client that sends
    // slowly must not hold it from a ticket's save for as long as a person notices.
    static constexpr std::chrono::milliseconds kPatience{400};

    // Whether `folder` has the space for a spool of `total` bytes beside what the run writes
    // (taken as kRunShare times the body, plus kRunMargin): where it has not, the body is taken
    // into memory instead, so that the spool never costs a run the space it would have had.
    static constexpr std::size_t kRunShare = 2;
    static constexpr std::size_t kRunMargin = 32u * 1024 * 1024;
    static bool room_for(const std::filesystem::path& folder, std::size_t total);

    // A body of `total` bytes (more than none) in `folder`; null when the file cannot be made.
    static std::unique_ptr<SpooledBody> make(const std::filesystem::path& folder,
                                             std::size_t total,
                                             std::chrono::milliseconds patience = kPatience);
    SpooledBody(const SpooledBody&) = delete;
    SpooledBody& operator=(const SpooledBody&) = delete;
    ~SpooledBody() override;

    // The receiving side (BodySink). A write that fails (the disk full) turns the body into
    // memory from there on: it is still whole at the end, but the reading gets no more of it.
    std::span<char> room(std::size_t want) override;
    void filled(std::size_t n) override;
    // The receiving has ended (whole or cut short): the reading gets no more.
    void finish();

    // The reading side (json::Feed): waits for the bytes after `have`.
    std::size_t more(std::size_t have) override;

    // What the reading reads: the body's full size, of which only the bytes that `more` told
    // of are there.
    std::string_view arriving() const { return {map_, total_}; }
    // Once finished whole: the body.
    std::string_view whole() const;
    // Whether a write failed, so that the body is held in memory (the file's space given back).
    bool in_memory() const { return in_memory_; }

  private:
    SpooledBody(int fd, char* map, std::size_t total, std::chrono::milliseconds patience);
    // The mapping's pages before `end` let go (they stay in the file).
    void release_before(std::size_t end);

    const int fd_;
    char* const map_;
    const std::size_t total_;
    const std::chrono::milliseconds patience_;
    std::vector<char> piece_;
    std::size_t written_ = 0;  // receiving side
    std::string memory_;       // the body from the start, once a write failed
    bool in_memory_ = false;

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::size_t there_ = 0;  // bytes the reading may read
    bool ended_ = false;     // no more will come to the reading

    std::size_t released_ = 0;  // reading side
    std::chrono::steady_clock::duration waited_{};
};

}  // namespace vtq::services
