#pragma once
// The reference-data lists and the trace-journal query: POST /api/cashdesk/datas/<name>/get,
// one route table over the one list engine.
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datas/dao/reference_list_dao.hpp"
#include "datas/entity/table_desc.hpp"
#include "server/router.hpp"
#include "services/app_state.hpp"

namespace vtq::controllers {

// The list request of a route's request record, read from the body (nullopt: no body, every field
// absent); a body that is no such record is its refusal.
using ReferenceRequestReader =
    std::expected<dao::ListRequest, server::Answer> (*)(std::optional<std::string_view> body);

// One list route: its name in the path, its table, its request record (through the reader
// instantiated for it), whether the body is required, and what it adds to the frame.
struct ReferenceRoute {
    std::string_view name;
    const entity::TableDesc* table;
    ReferenceRequestReader request_of;
    bool body_required;
    dao::ListRules rules;
    // The request record's keys after the paging, sorting and debugging ones: each names a
    // column of the table or has a hook.
    std::vector<std::string_view> (*filter_keys)();
};

// The routes in the order they are mounted.
std::span<const ReferenceRoute> reference_routes();
// POST /api/cashdesk/datas/<name>/get.
std::string reference_route_path(const ReferenceRoute& route);
// The list of the route's table for the request's body.
boost::asio::awaitable<server::HandlerResult> reference_list_handler(const ReferenceRoute& route,
                                                                     const AppState& state,
                                                                     server::Request& req);

}  // namespace vtq::controllers
