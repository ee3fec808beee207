// The frame's pieces without sockets: route matching over the API's route table, generic JSON
// objects, error answers, the access policy and the server's settings, each from its variable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>

#include "controllers/db_error.hpp"
#include "lib/panic.hpp"
#include "lib/utf8.hpp"
#include "local_api/routes.hpp"
#include "server/access_policy.hpp"
#include "server/api_error.hpp"
#include "server/router.hpp"
#include "server/server_settings.hpp"

using namespace vtq::server;
using vtq::AppState;

namespace {

boost::asio::awaitable<HandlerResult> noop(Request&) { co_return empty_answer(200); }

struct RouteRow {
    Method method;
    const char* path;
};

// The local API's route table.
const RouteRow kApiRoutes[] = {
    {Method::Get, "/api/app/get-version"},
    {Method::Post, "/api/cashdesk/sync-down"},
    {Method::Post, "/api/cashdesk/datas/pparams/get"},
    {Method::Post, "/api/cashdesk/datas/fnparams/get"},
    {Method::Post, "/api/cashdesk/datas/vxparams/get"},
    {Method::Post, "/api/cashdesk/datas/pdevises/get"},
    {Method::Post, "/api/cashdesk/datas/ftarif/get"},
    {Method::Post, "/api/cashdesk/datas/ftarifselect/get"},
    {Method::Post, "/api/cashdesk/datas/fdepot/get"},
    {Method::Post, "/api/cashdesk/datas/psouchevente/get"},
    {Method::Post, "/api/cashdesk/datas/fcomptea/get"},
    {Method::Post, "/api/cashdesk/datas/fclients/get"},
    {Method::Post, "/api/cashdesk/datas/fcollaborateurs/get"},
    {Method::Post, "/api/cashdesk/datas/farticles/get"},
    {Method::Post, "/api/cashdesk/datas/fartenumrefs/get"},
    {Method::Post, "/api/cashdesk/datas/fconditions/get"},
    {Method::Post, "/api/cashdesk/datas/fnomenclatures/get"},
    {Method::Post, "/api/cashdesk/datas/fartclients/get"},
    {Method::Post, "/api/cashdesk/datas/fartcomptas/get"},
    {Method::Post, "/api/cashdesk/datas/ftarifgam/get"},
    {Method::Post, "/api/cashdesk/datas/ftarifqte/get"},
    {Method::Post, "/api/cashdesk/datas/ftarifcond/get"},
    {Method::Post, "/api/cashdesk/datas/ffamcompta/get"},
    {Method::Post, "/api/cashdesk/datas/ffamclient/get"},
    {Method::Post, "/api/cashdesk/datas/ffamtarif/get"},
    {Method::Post, "/api/cashdesk/datas/ffamtarifqte/get"},
    {Method::Post, "/api/cashdesk/datas/fmodele/get"},
    {Method::Post, "/api/cashdesk/datas/fartmodele/get"},
    {Method::Post, "/api/cashdesk/datas/cbsyslibre/get"},
    {Method::Post, "/api/cashdesk/datas/pdossier/get"},
    {Method::Post, "/api/cashdesk/datas/vtqzticktrace/get"},
    {Method::Post, "/api/cashdesk/pdevice/get"},
    {Method::Get, "/api/cashdesk/pdevice/find/{caissegid}"},
    {Method::Post, "/api/cashdesk/pdevice/sync"},
    {Method::Post, "/api/cashdesk/pdevice/update/{id}"},
    {Method::Post, "/api/cashdesk/pdevice/delete_all"},
    {Method::Post, "/api/cashdesk/clean-datas"},
    {Method::Post, "/api/cashdesk/run-zclosing"},
    {Method::Post, "/api/cashdesk/tickets/get"},
    {Method::Get, "/api/cashdesk/tickets/find/{do_piece_internal}"},
    {Method::Post, "/api/cashdesk/tickets/create"},
    {Method::Post, "/api/cashdesk/tickets/update/{do_piece_internal}"},
    {Method::Post, "/api/cashdesk/duplicatas/get"},
    {Method::Get, "/api/cashdesk/duplicatas/find/{dup_piece_internal}"},
    {Method::Post, "/api/cashdesk/duplicatas/create"},
    {Method::Post, "/api/cashdesk/duplicatas/update/{dup_piece_internal}"},
    {Method::Post, "/api/cashdesk/tickets-entetes/get"},
    {Method::Get, "/api/cashdesk/tickets-entetes/find/{do_piece_internal}"},
    {Method::Post, "/api/cashdesk/tickets-entetes/create"},
    {Method::Post, "/api/cashdesk/tickets-entetes/update/{do_piece_internal}"},
    {Method::Post, "/api/cashdesk/tickets-retour-entetes/create"},
    {Method::Post, "/api/cashdesk/tickets-lignes/get"},
    {Method::Post, "/api/cashdesk/tickets-lignes/create"},
    {Method::Post, "/api/cashdesk/tickets-reglements/get"},
    {Method::Post, "/api/cashdesk/tickets-reglements/create"},
    {Method::Post, "/api/cashdesk/tickets-reglements/update"},
    {Method::Post, "/api/cashdesk/tickcurrentpieces/get"},
    {Method::Post, "/api/cashdesk/tickcurrentpieces/create"},
    {Method::Post, "/api/cashdesk/tickcurrentpieces/update/{id}"},
    {Method::Post, "/api/cashdesk/tickcurrentpieces/delete"},
};

Router api_router() {
    Router r;
    for (const auto& row : kApiRoutes) r.add(row.method, row.path, noop);
    return r;
}

// A concrete path for a pattern: each {name} replaced by `value`.
std::string concrete(std::string pattern, const std::string& value) {
    for (auto open = pattern.find('{'); open != std::string::npos; open = pattern.find('{')) {
        pattern.replace(open, pattern.find('}', open) - open + 1, value);
    }
    return pattern;
}

}  // namespace

// The back end mounts a handler for every route of the table, and no other route.
TEST(Router, TheLocalApiServesEveryRouteOfTheTable) {
    Router r;
    const AppState state;
    vtq::local_api::mount_routes(r, state);
    EXPECT_EQ(r.route_count(), std::size(kApiRoutes));
    for (const auto& row : kApiRoutes) {
        EXPECT_EQ(r.match(row.method, concrete(row.path, "X-1")).outcome,
                  RouteMatch::Outcome::Found)
            << row.path;
    }
}

TEST(Router, EveryApiRouteMatchesItsMethodAndRefusesTheOther) {
    Router r = api_router();
    EXPECT_EQ(r.route_count(), 60u);
    for (const auto& row : kApiRoutes) {
        SCOPED_TRACE(row.path);
        std::string path = concrete(row.path, "X-1");
        auto m = r.match(row.method, path);
        EXPECT_EQ(m.outcome, RouteMatch::Outcome::Found);
        Method other = row.method == Method::Get ? Method::Post : Method::Get;
        auto wrong = r.match(other, path);
        EXPECT_EQ(wrong.outcome, RouteMatch::Outcome::MethodNotAllowed);
        EXPECT_EQ(wrong.allow, row.method == Method::Get ? "GET,HEAD" : "POST");
        EXPECT_EQ(r.match(Method::Head, path).outcome, row.method == Method::Get
                                                           ? RouteMatch::Outcome::Found
                                                           : RouteMatch::Outcome::MethodNotAllowed);
        // Trailing slash, letter case and an empty parameter segment make other paths.
        EXPECT_EQ(r.match(row.method, path + "/").outcome, RouteMatch::Outcome::NotFound);
        std::string upper = path;
        upper[1] = 'A';
        EXPECT_EQ(r.match(row.method, upper).outcome, RouteMatch::Outcome::NotFound);
        if (std::string_view(row.path).find('{') != std::string_view::npos) {
            EXPECT_EQ(r.match(row.method, concrete(row.path, "")).outcome,
                      RouteMatch::Outcome::NotFound);
            EXPECT_EQ(r.match(row.method, path + "/more").outcome, RouteMatch::Outcome::NotFound);
        }
    }
}

TEST(Router, ParametersAreDecodedUnderTheirNames) {
    Router r = api_router();
    auto m = r.match(Method::Get, "/api/cashdesk/tickets/find/T%C3%A9%20%2F1%2");
    ASSERT_EQ(m.outcome, RouteMatch::Outcome::Found);
    ASSERT_EQ(m.params.size(), 1u);
    EXPECT_EQ(m.params[0].name, "do_piece_internal");
    EXPECT_EQ(m.params[0].value, "T\xC3\xA9 /1%2");
    auto raw = r.match(Method::Get, "/api/cashdesk/pdevice/find/%ff%FE");
    ASSERT_EQ(raw.params.size(), 1u);
    EXPECT_EQ(raw.params[0].value, "\xFF\xFE");  // bytes as sent; the extractor judges UTF-8
}

TEST(Router, RegisteringARouteTwiceIsAFault) {
    Router r;
    r.add(Method::Post, "/a/{id}", noop);
    EXPECT_THROW(r.add(Method::Post, "/a/{id}", noop), vtq::Panic);
    EXPECT_THROW(r.add(Method::Get, "relative", noop), vtq::Panic);
    EXPECT_THROW(r.add(Method::Get, "/b/{x}/{x}", noop), vtq::Panic);
    r.add(Method::Get, "/a/{id}", noop);  // a second method on the same path
    EXPECT_EQ(r.match(Method::Put, "/a/1").allow, "POST,GET,HEAD");
}

TEST(Utf8, ValidTextPassesAndBrokenBytesBecomeReplacementCharacters) {
    EXPECT_TRUE(vtq::is_valid_utf8("plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
    EXPECT_FALSE(vtq::is_valid_utf8("\xED\xA0\x80"));      // a surrogate
    EXPECT_FALSE(vtq::is_valid_utf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(vtq::is_valid_utf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
    EXPECT_FALSE(vtq::is_valid_utf8("\xE2\x82"));          // cut short
    EXPECT_EQ(vtq::to_valid_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
    EXPECT_EQ(vtq::to_valid_utf8("x\xFFy\xC3"), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

TEST(ApiError, AnswersByKind) {
    struct Case {
        ApiErrorKind kind;
        std::string message;
        unsigned status;
        std::string body;
    };
    const Case cases[] = {
        {ApiErrorKind::BadRequest, "x", 400, R"({"Message":"x","status":400})"},
        {ApiErrorKind::NotFound, "x", 404, R"({"Message":"x","status":404})"},
        {ApiErrorKind::BadRequest, "", 400, R"({"Message":"","status":400})"},
        {ApiErrorKind::Conflict, "d\u00e9j\u00e0 \"l\u00e0\"\n", 409,
         "{\"Message\":\"d\u00e9j\u00e0 \\\"l\u00e0\\\"\\n\",\"status\":409}"},
        {ApiErrorKind::InternalServerError, "z", 500, R"({"Message":"z","status":500})"},
        {ApiErrorKind::BadRequest, "bad \xFF byte", 400,
         "{\"Message\":\"bad \xEF\xBF\xBD byte\",\"status\":400}"},
    };
    for (const auto& c : cases) {
        Answer a = api_error_into_response(ApiError{c.kind, c.message});
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.content_type, "application/json");
        EXPECT_EQ(a.body, c.body);
    }
    vtq::db::DbErr e = vtq::db::DbErr::custom("Ticket with DO_PIECE_INTERNAL 7 not found");
    EXPECT_EQ(
        api_error_into_response(vtq::controllers::api_error_from_db(e)).body,
        R"({"Message":"Custom Error: Ticket with DO_PIECE_INTERNAL 7 not found","status":400})");
}

TEST(AccessPolicy, HostsAndOrigins) {
    ServerSettings s;
    s.listen_address = "192.168.1.20";
    s.allowed_hosts = {"caisse-01.lan", "pos.example:8443"};
    s.allowed_origins = {"https://portal.example.com"};
    AccessPolicy p(s);
    const std::pair<const char*, bool> hosts[] = {
        {"localhost", true},
        {"localhost:51900", true},
        {"LOCALHOST:1", true},
        {"127.0.0.1", true},
        {"127.0.0.1:51900", true},
        {"[::1]", true},
        {"[::1]:51900", true},
        {"192.168.1.20:51900", true},
        {"caisse-01.lan:51900", true},
        {"pos.example:8443", true},
        {"pos.example:51900", false},
        {"evil.example", false},
        {"localhost.evil.example", false},
        {"127.0.0.1.nip.io", false},
        {"localhost:", false},
        {"localhost:abc", false},
        // A port no connection can be made to names no address of ours.
        {"192.168.1.20:99999", false},
        {"127.0.0.1:65536", false},
        {"[::1]:99999", false},
        {"localhost:0", false},
        {"localhost:65535", true},
        {"", false},
        {"0.0.0.0:51900", false},
    };
    for (auto [host, ok] : hosts) EXPECT_EQ(p.host_allowed(host), ok) << host;
    const std::pair<const char*, bool> origins[] = {
        {"vtq://localhost", true},
        {"VTQ://LOCALHOST", true},
        // Any local web server's page has a loopback origin: not trusted without the setting.
        {"http://localhost", false},
        {"http://localhost:5173", false},
        {"http://127.0.0.1:8080", false},
        {"http://[::1]:3000", false},
        {"https://portal.example.com", true},
        {"HTTPS://Portal.Example.com", true},
        {"https://localhost", false},
        {"http://localhost.evil.example", false},
        {"http://evil.example", false},
        {"null", false},
        {"", false},
        {"vtq://localhost:1", false},
        {"http://localhost/x", false},
    };
    for (auto [origin, ok] : origins) EXPECT_EQ(p.origin_allowed(origin), ok) << origin;
    // A loopback web origin is served once it is configured.
    ServerSettings dev;
    dev.allowed_origins = {"http://localhost:5173"};
    EXPECT_TRUE(AccessPolicy(dev).origin_allowed("http://localhost:5173"));
    EXPECT_FALSE(AccessPolicy(dev).origin_allowed("http://localhost:5174"));
    // Listening on every interface does not make the any-address a host name.
    ServerSettings any;
    any.listen_address = "0.0.0.0";
    EXPECT_FALSE(AccessPolicy(any).host_allowed("0.0.0.0:51900"));
}

TEST(AccessPolicy, TokenMustMatchExactly) {
    ServerSettings s;
    s.local_token = "s3cret-Token_43";
    AccessPolicy p(s);
    const std::string ok = "s3cret-Token_43";
    EXPECT_TRUE(p.token_valid(&ok));
    EXPECT_FALSE(p.token_valid(nullptr));
    for (std::string bad :
         std::vector<std::string>{"", "s3cret-Token_4", "s3cret-Token_430", "S3cret-Token_43",
                                  " s3cret-Token_43", std::string("s3cret-Token_43\0", 16)}) {
        EXPECT_FALSE(p.token_valid(&bad)) << bad;
    }
    // Without a secret nobody is admitted, not even a caller sending an empty header.
    ServerSettings none;
    const std::string empty;
    EXPECT_FALSE(AccessPolicy(none).token_valid(&empty));
}

TEST(ServerSettings, LocalTokenIsFixedBySettingOrEnvironmentElseRandom) {
    const char* saved = std::getenv("VTQ_LOCAL_TOKEN");
    std::string keep = saved ? saved : "";
    EXPECT_EQ(resolve_local_token("given"), "given");
    const std::string from_env = "from-env-0123456789abcdef-012345";  // 32 characters
    setenv("VTQ_LOCAL_TOKEN", from_env.c_str(), 1);
    EXPECT_EQ(resolve_local_token(), from_env);
    EXPECT_EQ(ServerSettings::from_environment()->local_token, from_env);
    // One character fewer is refused, naming the variable.
    setenv("VTQ_LOCAL_TOKEN", from_env.substr(1).c_str(), 1);
    EXPECT_EQ(ServerSettings::from_environment().error(),
              "VTQ_LOCAL_TOKEN: a token of 31 characters is too easy to guess; it needs at least "
              "32");
    EXPECT_THROW(resolve_local_token(), vtq::Panic);
    for (const char* unset : std::vector<const char*>{"", nullptr}) {
        if (unset) {
            setenv("VTQ_LOCAL_TOKEN", unset, 1);
        } else {
            unsetenv("VTQ_LOCAL_TOKEN");
        }
        std::string a = resolve_local_token(), b = resolve_local_token();
        EXPECT_EQ(a.size(), 43u);
        EXPECT_NE(a, b);
        EXPECT_EQ(
            a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos)
            << a;
    }
    if (saved) setenv("VTQ_LOCAL_TOKEN", keep.c_str(), 1);
}

TEST(ServerSettings, ListenAddressAndLists) {
    auto ok = parse_listen_address("0.0.0.0:51900");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->first, "0.0.0.0");
    EXPECT_EQ(ok->second, 51900);
    EXPECT_EQ(parse_listen_address("127.0.0.1:0")->second, 0);
    for (const char* bad : {"localhost:51900", "127.0.0.1", "127.0.0.1:", "127.0.0.1:65536",
                            "127.0.0.1:-1", "[::1]:51900", "1.2.3:80"}) {
        EXPECT_FALSE(parse_listen_address(bad)) << bad;
    }
    EXPECT_EQ(split_list(" a, b ,,c "), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(split_list("").empty());
    ServerSettings defaults;
    EXPECT_EQ(defaults.listen_address, "127.0.0.1");
    EXPECT_EQ(defaults.listen_port, 51900);
}

namespace {

// Each setting from its variable, and the texts of a wrong value.
struct SettingCase {
    const char* name;
    const char* variable;
    const char* value;
    std::string expected;  // what the setting becomes, or the error text
};
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

class ServerSettingFromEnvironment : public ::testing::TestWithParam<SettingCase> {};

TEST_P(ServerSettingFromEnvironment, IsReadOrRefusedNamingTheVariable) {
    const SettingCase& c = GetParam();
    ::setenv(c.variable, c.value, 1);
    auto s = ServerSettings::from_environment();
    ::unsetenv(c.variable);
    std::string got;
    if (!s) {
        got = s.error();
    } else if (std::string_view(c.variable) == "VTQ_HEAD_TIMEOUT") {
        got = std::to_string(s->head_timeout.count()) + "ms";
    } else if (std::string_view(c.variable) == "VTQ_IDLE_TIMEOUT") {
        got = std::to_string(s->idle_timeout.count()) + "ms";
    } else if (std::string_view(c.variable) == "VTQ_BODY_TIMEOUT") {
        got = std::to_string(s->body_timeout.count()) + "ms";
    } else if (std::string_view(c.variable) == "VTQ_WRITE_TIMEOUT") {
        got = std::to_string(s->write_timeout.count()) + "ms";
    } else if (std::string_view(c.variable) == "VTQ_BODY_MIN_RATE") {
        got = std::to_string(s->body_min_rate);
    } else {
        got = std::to_string(s->max_connections);
    }
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Server, ServerSettingFromEnvironment,
    ::testing::Values(
        SettingCase{"HeadDefault", "VTQ_HEAD_TIMEOUT", "", "10000ms"},
        SettingCase{"HeadFraction", "VTQ_HEAD_TIMEOUT", "0.25", "250ms"},
        SettingCase{"HeadZero", "VTQ_HEAD_TIMEOUT", "0",
                    "VTQ_HEAD_TIMEOUT: `0` is not a number of seconds between 0.001 and 86400"},
        SettingCase{"IdleDefault", "VTQ_IDLE_TIMEOUT", "", "60000ms"},
        SettingCase{"IdleNegative", "VTQ_IDLE_TIMEOUT", "-5",
                    "VTQ_IDLE_TIMEOUT: `-5` is not a number of seconds between 0.001 and 86400"},
        SettingCase{"BodyTimeoutUnit", "VTQ_BODY_TIMEOUT", "10s",
                    "VTQ_BODY_TIMEOUT: `10s` is not a number of seconds between 0.001 and 86400"},
        SettingCase{"WriteDefault", "VTQ_WRITE_TIMEOUT", "", "30000ms"},
        SettingCase{"WriteFraction", "VTQ_WRITE_TIMEOUT", "2.5", "2500ms"},
        SettingCase{"WriteZero", "VTQ_WRITE_TIMEOUT", "0",
                    "VTQ_WRITE_TIMEOUT: `0` is not a number of seconds between 0.001 and 86400"},
        SettingCase{"BodyRate", "VTQ_BODY_MIN_RATE", "4096", "4096"},
        SettingCase{"BodyRateDefault", "VTQ_BODY_MIN_RATE", "", "1024"},
        SettingCase{"ConnectionsDefault", "VTQ_MAX_CONNECTIONS", "", "256"},
        SettingCase{"ConnectionsZero", "VTQ_MAX_CONNECTIONS", "0",
                    "VTQ_MAX_CONNECTIONS: `0` is not a whole number above zero"},
        SettingCase{"ConnectionsText", "VTQ_MAX_CONNECTIONS", "many",
                    "VTQ_MAX_CONNECTIONS: `many` is not a whole number above zero"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
