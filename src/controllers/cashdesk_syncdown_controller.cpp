#include "controllers/cashdesk_syncdown_controller.hpp"

// g++ 12 pairs the allocation of an inlined asio coroutine frame with the wrong deallocation
// function and warns about it; the frames are allocated and freed by asio's own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "controllers/ticket_answers.hpp"
#include "lib/error_reporting.hpp"
#include "server/extract.hpp"
#include "services/cashdesk_syncdown_service.hpp"

namespace vtq::controllers {

using server::ApiError;
using server::HandlerResult;

boost::asio::awaitable<HandlerResult> sync_down_handler(const AppState& state,
                                                        server::Request& req) {
    auto bytes = co_await server::extract_json_bytes(req);
    if (!bytes) co_return bytes.error();
    // The body's reading (its check included) and every statement run in one job of the
    // database thread.
    auto result = co_await services::sync_down(state.db, *bytes);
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
    co_return std::unexpected(ApiError::from_db(*failure));
}

void mount_cashdesk_syncdown_controller(server::Router& router) {
    router.add(server::Method::Post, "/api/cashdesk/sync-down", sync_down_handler);
}

}  // namespace vtq::controllers
