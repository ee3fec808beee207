/*
 * Expands the ticket table description into routes and handlers. The description is included three
 * times with different macro bodies: first for a struct per table, then for the data access of
 * each operation and the read-back, and last for the route list. Each route points to a handler
 * template instantiated for its table, which reads the request, runs the data access through
 * run_job and answers. The return header's handler stands apart but uses the header table's
 * read-back.
 */
#include "controllers/ticket_tables.hpp"

#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "controllers/db_error.hpp"
#include "controllers/ticket_answers.hpp"
#include "datas/dao/list_statement.hpp"
#include "datas/dao/ticket_current_piece_dao.hpp"
#include "datas/dao/ticket_duplicata_dao.hpp"
#include "datas/dao/ticket_entete_dao.hpp"
#include "datas/dao/ticket_ligne_dao.hpp"
#include "datas/dao/ticket_reglement_dao.hpp"
#include "datas/entity/answer_writer.hpp"
#include "datas/entity/registry.hpp"
#include "datas/entity/ticket_ligne_change_set.hpp"
#include "datas/entity/ticket_reglement_change_set.hpp"
#include "lib/panic.hpp"
#include "server/extract.hpp"
#include "services/db_job.hpp"
#include "services/ticket_entete_service.hpp"

namespace vtq::controllers {

namespace ticket_tables {

using server::HandlerResult;
using server::Method;
using Result = boost::asio::awaitable<HandlerResult>;

// These are compile-time tags that pick an Operation specialization and a route. CreateOne takes
// one object and answers the stored row, CreateMany takes an array and answers a status.
// UpdateKeyed has a key segment in its path and answers the stored row, Update has neither.
enum class Op { Get, Find, CreateOne, CreateMany, UpdateKeyed, Update, Delete };

// Each table's description: its path stem, key parameter, records, table and record answer.
#define TICKET_TABLE(NAME, STEM, KEY, QUERY, WIRE, TABLE, ANSWER)                \
    struct NAME {                                                                \
        static constexpr std::string_view kStem = STEM;                          \
        static constexpr std::string_view kKey = KEY;                            \
        using Query = dtos::QUERY;                                               \
        using Wire = dtos::WIRE;                                                 \
        static constexpr std::string_view kQueryName = #QUERY;                   \
        static constexpr std::string_view kWireName = #WIRE;                     \
        static constexpr const entity::TableDesc& table = entity::tables::TABLE; \
        static constexpr auto answer = dtos::ANSWER;                             \
    };
// The rows of the other two kinds expand to nothing in this pass. The macros are undefined after
// each include so that the next pass can give them other bodies.
#define TICKET_OP(NAME, OP, ...)
#define TICKET_READ_BACK(NAME, MEMBER, WHAT, ACCESS)
// clang-format off
#include "controllers/ticket_tables.def"
// clang-format on
#undef TICKET_TABLE
#undef TICKET_OP
#undef TICKET_READ_BACK

// The data access of each operation a table offers, and how its written rows are read back.
template <class Table, Op op>
struct Operation;
// Neither primary template has a body, so a handler instantiated for an operation or read-back
// that its table does not describe fails to compile.
template <class Table>
struct ReadBack;

// In this pass the table rows are the empty ones, as their structs already exist and are named by
// the specializations.
#define TICKET_TABLE(NAME, STEM, KEY, QUERY, WIRE, TABLE, ANSWER)
// The arguments are kept as a tuple because operations differ in how many functions they need:
// CreateMany uses two, the others are read through access_of, which takes the first.
#define TICKET_OP(NAME, OP, ...)                                     \
    template <>                                                      \
    struct Operation<NAME, Op::OP> {                                 \
        static constexpr auto access = std::make_tuple(__VA_ARGS__); \
    };
// MEMBER serves twice, as the field that key_of moves out of the stored row and as text in the
// panic message, so the two cannot drift apart.
#define TICKET_READ_BACK(NAME, MEMBER, WHAT, ACCESS)                                 \
    template <>                                                                      \
    struct ReadBack<NAME> {                                                          \
        static constexpr const char* kNoKey = "the stored " WHAT " has no " #MEMBER; \
        static constexpr auto access = ACCESS;                                       \
        template <class Stored>                                                      \
        static auto key_of(Stored& stored) {                                         \
            return stored_key(std::move(stored.MEMBER), kNoKey);                     \
        }                                                                            \
    };

// The key a stored row is read back by; a row without one breaks the table's invariant.
template <class Key>
Key stored_key(Key key, const char*) {
    // A key that is not optional is always there, so the message parameter stays unnamed.
    return key;
}
// Overload resolution prefers this form for an optional: an optional holding "A1" gives the string
// "A1", while a plain integer 7 takes the form above. Both must stand before the include below,
// because key_of is expanded there and argument-dependent lookup would not find them later for
// standard or built-in key types.
template <class Key>
Key stored_key(std::optional<Key> key, const char* no_key) {
    if (!key) panic(no_key);
    return std::move(*key);
}

// clang-format off
#include "controllers/ticket_tables.def"
// clang-format on
#undef TICKET_TABLE
#undef TICKET_OP
#undef TICKET_READ_BACK

// Picks the first function of an operation's tuple; CreateMany reads its tuple directly because it
// also needs the second.
template <class Table, Op op>
constexpr auto access_of = std::get<0>(Operation<Table, op>::access);

// The row just written, as find answers it; a failure here is a panic (500), the write staying
// done.
template <class Table, class Key>
Result answer_stored(const db::DatabaseConnection& pool, Key key) {
    auto found = co_await services::run_job(pool, ReadBack<Table>::access, std::move(key));
    if (!found) panic(found.error().display());
    co_return server::answer_json(Table::answer(*found));
}

// The list as its JSON answer, written straight from the rows; 400 with the database error.
template <class Table>
Result get(const AppState& state, server::Request& req) {
    auto params = co_await server::extract_json_body<typename Table::Query>(req);
    if (!params) co_return params.error();
    // One shape exists per table, built on the first request that gets here. Being static, it
    // outlives each job, which lets run_job be given a reference to it instead of a copy.
    static const entity::AnswerShape shape = entity::wire_answer_shape(Table::table);
    // Built here: its faults end the request before the database thread is asked for anything.
    dao::ListStatement statement = access_of<Table, Op::Get>(*params);
    auto answer = co_await services::run_job(state.db, dao::write_list, std::move(statement),
                                             std::cref(shape));
    if (!answer) co_return std::unexpected(api_error_from_db(answer.error()));
    co_return server::answer_json_text(std::move(*answer));
}

template <class Table>
Result find(const AppState& state, server::Request& req) {
    // The same kKey forms the placeholder in route_of, so the name looked up here matches the
    // route's path.
    auto key = server::extract_path_parameter(req, Table::kKey);
    if (!key) co_return key.error();
    auto found = co_await services::run_job(state.db, access_of<Table, Op::Find>, std::move(*key));
    if (!found) co_return std::unexpected(api_error_from_db(found.error()));
    co_return server::answer_json(Table::answer(*found));
}

template <class Table>
Result create_one(const AppState& state, server::Request& req) {
    auto record = co_await server::extract_json_body<typename Table::Wire>(req);
    if (!record) co_return record.error();
    auto stored =
        co_await services::run_job(state.db, access_of<Table, Op::CreateOne>, std::move(*record));
    // A failed insert is a broken invariant: 500.
    if (!stored) panic(stored.error().display());
    // The key is moved out of the stored row, so that row must not be used for the answer;
    // answer_stored fetches it again.
    auto key = ReadBack<Table>::key_of(*stored);
    co_return co_await answer_stored<Table>(state.db, std::move(key));
}

template <class Table>
Result create_many(const AppState& state, server::Request& req) {
    auto records = co_await server::extract_json_body<std::vector<typename Table::Wire>>(req);
    if (!records) co_return records.error();
    // The first step turns a wire record into a row and the second stores the rows. Row is deduced
    // from the first step's result, so a table can change its row type without a change here.
    constexpr auto& steps = Operation<Table, Op::CreateMany>::access;
    using Row = decltype(std::get<0>(steps)(std::declval<typename Table::Wire>()));
    // The database numbers every row: a received ID is dropped.
    std::vector<Row> rows;
    rows.reserve(records->size());
    for (auto& record : *records) {
        // The reset has to come before the conversion, which consumes the record.
        record.ID.reset();
        rows.push_back(std::get<0>(steps)(std::move(record)));
    }
    // All rows go to a single job. An empty array gives an empty vector, which is still passed on.
    auto stored = co_await services::run_job(state.db, std::get<1>(steps), std::move(rows));
    if (!stored) co_return std::unexpected(api_error_from_db(stored.error()));
    co_return status_success_answer(201);
}

template <class Table>
Result update_keyed(const AppState& state, server::Request& req) {
    // The path segment only selects the route: the row is the one of the body's own key.
    auto record = co_await server::extract_json_body<typename Table::Wire>(req);
    if (!record) co_return record.error();
    auto stored =
        co_await services::run_job(state.db, access_of<Table, Op::UpdateKeyed>, std::move(*record));
    if (!stored) co_return std::unexpected(api_error_from_db(stored.error()));
    auto key = ReadBack<Table>::key_of(*stored);
    // The answer is the row as read after the update, so it can differ from the body that was
    // sent.
    co_return co_await answer_stored<Table>(state.db, std::move(key));
}

template <class Table>
Result update(const AppState& state, server::Request& req) {
    auto record = co_await server::extract_json_body<typename Table::Wire>(req);
    if (!record) co_return record.error();
    auto stored =
        co_await services::run_job(state.db, access_of<Table, Op::Update>, std::move(*record));
    if (!stored) co_return std::unexpected(api_error_from_db(stored.error()));
    co_return status_success_answer(200);
}

template <class Table>
Result remove(const AppState& state, server::Request& req) {
    auto params = co_await server::extract_json_body<typename Table::Query>(req);
    if (!params) co_return params.error();
    auto deleted =
        co_await services::run_job(state.db, access_of<Table, Op::Delete>, std::move(*params));
    if (!deleted) co_return std::unexpected(api_error_from_db(deleted.error()));
    co_return message_answer("Items deleted successfully");
}

// For a stem "s" and a key "k", Find gives "/api/cashdesk/s/find/{k}" and UpdateKeyed gives
// "/api/cashdesk/s/update/{k}". Because the branches are if constexpr, just the chosen handler is
// instantiated, and a table needs no data access for operations it does not offer.
template <class Table, Op op>
TicketTableRoute route_of() {
    const std::string stem = "/api/cashdesk/" + std::string(Table::kStem);
    const std::string keyed = "/{" + std::string(Table::kKey) + "}";
    const std::string query(Table::kQueryName);
    const std::string wire(Table::kWireName);
    if constexpr (op == Op::Get) {
        // The list is a POST because its filters travel in the JSON body.
        return {Method::Post, stem + "/get", query, get<Table>};
    } else if constexpr (op == Op::Find) {
        return {Method::Get, stem + "/find" + keyed, "", find<Table>};
    } else if constexpr (op == Op::CreateOne) {
        return {Method::Post, stem + "/create", wire, create_one<Table>};
    } else if constexpr (op == Op::CreateMany) {
        // Method and path are the same as for CreateOne; the brackets mark the body as an array of
        // the record.
        return {Method::Post, stem + "/create", "[" + wire + "]", create_many<Table>};
    } else if constexpr (op == Op::UpdateKeyed) {
        return {Method::Post, stem + "/update" + keyed, wire, update_keyed<Table>};
    } else if constexpr (op == Op::Update) {
        return {Method::Post, stem + "/update", wire, update<Table>};
    } else {
        // An Op added without its own branch stops the build here instead of turning into a delete
        // route.
        static_assert(op == Op::Delete);
        return {Method::Post, stem + "/delete", query, remove<Table>};
    }
}

}  // namespace ticket_tables

std::span<const TicketTableRoute> ticket_table_routes() {
    using namespace ticket_tables;
    // Built on the first call and kept for the program's life, so the returned span stays valid.
    // Each operation row of the description expands to one element, trailing comma included.
    static const std::vector<TicketTableRoute> routes = {
#define TICKET_TABLE(NAME, STEM, KEY, QUERY, WIRE, TABLE, ANSWER)
#define TICKET_OP(NAME, OP, ...) route_of<NAME, Op::OP>(),
#define TICKET_READ_BACK(NAME, MEMBER, WHAT, ACCESS)
// clang-format off
#include "controllers/ticket_tables.def"
// clang-format on
#undef TICKET_TABLE
#undef TICKET_OP
#undef TICKET_READ_BACK
    };
    return routes;
}

boost::asio::awaitable<server::HandlerResult> create_ticket_retour_entete_handler(
    const AppState& state, server::Request& req) {
    using namespace ticket_tables;
    auto header = co_await server::extract_json_body<dtos::VtqTickItemEnteteDto>(req);
    if (!header) co_return header.error();
    auto stored = co_await services::create_ticket_retour_entete(state.db, std::move(*header));
    if (!stored) co_return std::unexpected(api_error_from_db(stored.error()));
    // The service's result must have the member named in the header table's read-back, since
    // key_of takes it from there.
    auto key = ReadBack<TicketEntetes>::key_of(*stored);
    co_return co_await answer_stored<TicketEntetes>(state.db, std::move(key));
}

}  // namespace vtq::controllers
