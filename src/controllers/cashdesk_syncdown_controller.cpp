#include "controllers/cashdesk_syncdown_controller.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <tuple>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "controllers/db_error.hpp"
#include "controllers/ticket_answers.hpp"
#include "lib/error_reporting.hpp"
#include "server/extract.hpp"
#include "services/cashdesk_syncdown_body.hpp"
#include "services/cashdesk_syncdown_service.hpp"

namespace vtq::controllers {

using server::ApiError;
using server::HandlerResult;

namespace {

using RunResult = std::expected<services::SyncDownResult, db::DbErr>;

// One run at a time reads its body as it arrives: that run holds the database while it waits
// for bytes (at most the spool's patience in all). A sync-down that comes while one does so is
// received whole first and runs after, so that slow senders queued together never add up their
// waits in front of the cashier's writes.
std::atomic<bool> reading_as_it_arrives{false};

class ArrivalTurn {
  public:
    ArrivalTurn() : held_(!reading_as_it_arrives.exchange(true)) {}
    ~ArrivalTurn() {
        if (held_) reading_as_it_arrives.store(false);
    }
    ArrivalTurn(const ArrivalTurn&) = delete;
    ArrivalTurn& operator=(const ArrivalTurn&) = delete;
    bool held() const { return held_; }

  private:
    bool held_;
};

// The body received into the spool, while the run reads it when this request has the turn,
// else before the run; the run done again on the whole body when the reading as it arrived could
// not finish it. A run that saw the body end short of its length keeps nothing, so a body cut
// short or refused changes no table.
boost::asio::awaitable<std::expected<RunResult, server::Answer>> run_as_it_arrives(
    const AppState& state, server::Request& req, services::SpooledBody& spool) {
    using namespace boost::asio::experimental::awaitable_operators;
    req.body_taken = true;
    auto receive = [&]() -> boost::asio::awaitable<std::expected<void, server::Answer>> {
        std::expected<void, server::Answer> received;
        try {
            received = co_await req.body_source->read_into(spool, server::kBodyLimit);
        } catch (...) {
            spool.finish();
            throw;
        }
        spool.finish();
        co_return received;
    };
    std::expected<void, server::Answer> received;
    std::expected<std::optional<services::SyncDownResult>, db::DbErr> streamed;
    {
        ArrivalTurn turn;
        if (turn.held()) {
            std::tie(received, streamed) = co_await (
                receive() && services::sync_down_as_it_arrives(state.db, spool.arriving(), spool));
        } else {
            received = co_await receive();
            if (received && !spool.in_memory()) {
                streamed =
                    co_await services::sync_down_as_it_arrives(state.db, spool.arriving(), spool);
            } else {
                streamed = std::optional<services::SyncDownResult>();
            }
        }
    }
    if (!received) co_return std::unexpected(std::move(received.error()));
    if (!streamed) co_return RunResult(std::unexpected(std::move(streamed.error())));
    if (*streamed) co_return RunResult(std::move(**streamed));
    co_return co_await services::sync_down(state.db, spool.whole());
}

// A body whose length the head announces, within the limit, is spooled when the data folder has
// room for it beside the run; any other is read whole first.
std::unique_ptr<services::SpooledBody> spool_for(const AppState& state, server::Request& req) {
    if (req.body_taken || !req.body_source) return nullptr;
    const auto length = req.body_source->announced_length();
    if (!length || *length > server::kBodyLimit) return nullptr;
    const auto folder = state.db->path().parent_path();
    if (!services::SpooledBody::room_for(folder, static_cast<std::size_t>(*length))) {
        return nullptr;
    }
    return services::SpooledBody::make(folder, static_cast<std::size_t>(*length));
}

}  // namespace

boost::asio::awaitable<HandlerResult> sync_down_handler(const AppState& state,
                                                        server::Request& req) {
    if (!server::is_json_content_type(req)) {
        co_return server::plain_text_answer(415, std::string(server::kUnsupportedMediaText));
    }
    // The body's reading (its check included) and every statement run in jobs of the database
    // thread.
    RunResult result;
    if (auto spool = spool_for(state, req)) {
        auto run = co_await run_as_it_arrives(state, req, *spool);
        if (!run) co_return std::move(run.error());
        result = std::move(*run);
    } else {
        auto bytes = co_await server::extract_json_bytes(req);
        if (!bytes) co_return bytes.error();
        result = co_await services::sync_down(state.db, *bytes);
    }
    if (result && result->refused) {
        co_return server::plain_text_answer(static_cast<unsigned>(result->refused->status),
                                            std::move(result->refused->text));
    }
    std::optional<db::DbErr> failure;
    if (!result) {
        failure = std::move(result.error());
    } else if (!result->run) {
        failure = std::move(result->run.error());
    }
    if (!failure) co_return status_success_answer(201);
    // The domain header is consulted only now, after the run has failed.
    report_sync_error(domain_tag_value(req.header("x-vtq-domain-id")), *failure);
    const std::string line =
        "Erreur lors de la synchronisation des données: " + failure->display() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    co_return std::unexpected(api_error_from_db(*failure));
}

}  // namespace vtq::controllers
