/*
 * Maps the device requests onto the device service, keeping HTTP concerns here and data access
 * there. Handlers that take input extract it first and answer with the extractor's own refusal
 * before the database is touched. They then await the service and turn its result into JSON. A
 * failed service call becomes an ApiError through api_error_from_db, with one exception, the
 * read-back after an update.
 */
#include "controllers/pdevice_controller.hpp"

#include <utility>
#include <vector>

#include "controllers/db_error.hpp"
#include "controllers/ticket_answers.hpp"
#include "lib/panic.hpp"
#include "server/extract.hpp"
#include "services/pdevice_service.hpp"

namespace vtq::controllers {

using server::ApiError;
using server::HandlerResult;

boost::asio::awaitable<HandlerResult> get_pdevices_handler(const AppState& state,
                                                           server::Request& req) {
    auto params = co_await server::extract_json_body<dtos::QueryParams_PDevice>(req);
    if (!params) co_return params.error();
    // The parameters are moved out here, so params must not be read after this call.
    auto devices = co_await services::get_pdevices(state.db, std::move(*params));
    if (!devices) co_return std::unexpected(api_error_from_db(devices.error()));
    co_return server::answer_json(dtos::pdevice_dto_to_value(*devices));
}

boost::asio::awaitable<HandlerResult> find_pdevice_handler(const AppState& state,
                                                           server::Request& req) {
    auto caissegid = server::extract_path_parameter(req, "caissegid");
    if (!caissegid) co_return caissegid.error();
    auto device = co_await services::find_pdevice_by_caissegid(state.db, std::move(*caissegid));
    if (!device) co_return std::unexpected(api_error_from_db(device.error()));
    co_return server::answer_json(dtos::pdevice_item_dto_to_value(*device));
}

// The whole array must parse before anything is stored, and the answer is a fixed success object,
// not the stored rows.
boost::asio::awaitable<HandlerResult> sync_pdevices_handler(const AppState& state,
                                                            server::Request& req) {
    auto records = co_await server::extract_json_body<std::vector<dtos::PDeviceItemDto>>(req);
    if (!records) co_return records.error();
    auto stored = co_await services::sync_pdevices(state.db, std::move(*records));
    if (!stored) co_return std::unexpected(api_error_from_db(stored.error()));
    co_return status_success_answer(201);
}

boost::asio::awaitable<HandlerResult> update_pdevice_handler(const AppState& state,
                                                             server::Request& req) {
    // The path is checked before the body is looked at.
    auto id = server::extract_path_parameter_i32(req, "id");
    if (!id) co_return id.error();
    auto record = co_await server::extract_json_body<dtos::PDeviceItemDto>(req);
    if (!record) co_return record.error();
    auto stored = co_await services::update_pdevice_item(state.db, *id, std::move(*record));
    // A write refused as stale comes back as 409 through api_error_from_db, any other database
    // error as 400.
    if (!stored) co_return std::unexpected(api_error_from_db(stored.error()));
    // The row is written: a failing read-back is an internal fault (500), not a refusal.
    auto device = co_await services::find_pdevice_by_id(state.db, stored->ID);
    if (!device) panic(device.error().display());
    // Answers with the row as read from the table after the write, looked up by the ID that the
    // update returned and not by the path's value.
    co_return server::answer_json(dtos::pdevice_item_dto_to_value(*device));
}

// The request is ignored: neither a body nor a parameter is read, and success is 201 as for the
// sync.
boost::asio::awaitable<HandlerResult> delete_all_pdevices_handler(const AppState& state,
                                                                  server::Request&) {
    auto deleted = co_await services::delete_all_pdevices(state.db);
    if (!deleted) co_return std::unexpected(api_error_from_db(deleted.error()));
    co_return status_success_answer(201);
}

}  // namespace vtq::controllers
