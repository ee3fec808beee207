// Hostile requests against every route family that reads a body: nesting a million deep, numbers
// of a thousand digits, invalid UTF-8 and NUL bytes in texts, a key given twice, the body limit
// plus one and a flood of headers. Each gets its own error answer, the server goes on serving,
// and no stored row changes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../ticket/ticket_api.hpp"
#include "../ticket/ticket_records.hpp"
#include "dtos/vtq_tick_current_piece_item_dto.hpp"
#include "dtos/vtq_tick_item_dto.hpp"
#include "server/extract.hpp"

using namespace vtq;
namespace t = vtq::test;

namespace {

// An object's text without one key, so that the case can put the key back with its own value.
std::string object_without(const json::Value& object, std::string_view key) {
    json::Value out = json::Value::object();
    for (const auto& m : object.members()) {
        if (m.key() != key) out.insert(m.key(), m.value);
    }
    return json::to_json_text(out);
}

// `member` ("KEY":value) written first in an object's text.
std::string with_member(const std::string& object_text, std::string_view member) {
    return "{" + std::string(member) + (object_text == "{}" ? "" : ",") + object_text.substr(1);
}

// One family of routes: where it posts, and the body it posts with a member of the case's put in
// the record's object (the key removed from the base record first). Keys of the record's text,
// integer and decimal fields; an empty key: the record has no such field.
struct Family {
    std::string name;
    std::string path;
    std::string text_key, int_key, dec_key;
    std::function<std::string(std::string_view key, std::string_view member)> body;
};

std::string header_body(std::string_view key, std::string_view member) {
    auto v = dtos::vtq_tick_item_entete_dto_to_value(t::header("H-NEW"));
    return with_member(object_without(v, key), member);
}

const std::vector<Family>& families() {
    static const std::vector<Family> all = {
        {"TicketHeader", "/api/cashdesk/tickets/create", "DO_TIERS", "DE_NO", "DO_TOTALTTC",
         header_body},
        {"HeaderOnly", "/api/cashdesk/tickets-entetes/create", "DO_TIERS", "DE_NO", "DO_TOTALTTC",
         header_body},
        {"WholeTicket", "/api/cashdesk/tickets/update/T0", "DO_TIERS", "DE_NO", "DO_TOTALTTC",
         [](std::string_view key, std::string_view member) {
             auto h = dtos::vtq_tick_item_entete_dto_to_value(t::header("T0"));
             auto l = json::to_json_text(
                 dtos::vtq_tick_item_ligne_dto_to_value(t::line("T0", "ART-9", 4)));
             auto p = json::to_json_text(
                 dtos::vtq_tick_item_reglement_dto_to_value(t::payment("T0", "P-9", 4)));
             return R"({"ENTETE":)" + with_member(object_without(h, key), member) +
                    R"(,"LIGNES":[)" + l + R"(],"REGLEMENTS":[)" + p + "]}";
         }},
        {"Lines", "/api/cashdesk/tickets-lignes/create", "AR_REF", "DE_NO", "DL_QTE",
         [](std::string_view key, std::string_view member) {
             auto v = dtos::vtq_tick_item_ligne_dto_to_value(t::line("T0", "ART-8"));
             return "[" + with_member(object_without(v, key), member) + "]";
         }},
        {"Payments", "/api/cashdesk/tickets-reglements/create", "N_REGLEMENTLIB", "RG_NO_INTERNAL",
         "RG_MONTANT",
         [](std::string_view key, std::string_view member) {
             auto v = dtos::vtq_tick_item_reglement_dto_to_value(t::payment("T0", "P-8", 2));
             return "[" + with_member(object_without(v, key), member) + "]";
         }},
        {"Duplicate", "/api/cashdesk/duplicatas/create", "MD_CAISSE_LIB", "DUP_NUMIMP", "",
         [](std::string_view key, std::string_view member) {
             auto v = dtos::vtq_tick_item_duplicata_dto_to_value(t::duplicata("D-NEW"));
             return with_member(object_without(v, key), member);
         }},
        {"CurrentPiece", "/api/cashdesk/tickcurrentpieces/create", "MD_SITE", "ID", "",
         [](std::string_view key, std::string_view member) {
             std::string base = R"({"MD_SITEGID":"SITE1","MD_SITE":"Magasin","MD_CAISSE":"C1",)"
                                R"("MD_CAISSE_SESSION":"S1","DC_PIECE":"{}"})";
             auto v = *json::read_json<json::Value>(base);
             return with_member(object_without(v, key), member);
         }},
        {"DeviceSync", "/api/cashdesk/pdevice/sync", "CAISSE", "LASTSEQ_TICKET",
         "CAISSE_SESSION_OUVERTURE_FOND_CAISSE",
         [](std::string_view key, std::string_view member) {
             auto v = *json::read_json<json::Value>(R"({"ID":8,"CAISSEGID":"C-8","CAISSE":"x"})");
             return "[" + with_member(object_without(v, key), member) + "]";
         }},
        {"DeviceUpdate", "/api/cashdesk/pdevice/update/7", "CAISSE", "LASTSEQ_TICKET",
         "CAISSE_SESSION_OUVERTURE_FOND_CAISSE",
         [](std::string_view key, std::string_view member) {
             auto v = *json::read_json<json::Value>(R"({"ID":7,"CAISSEGID":"C-7","CAISSE":"y"})");
             return with_member(object_without(v, key), member);
         }},
        {"TicketList", "/api/cashdesk/tickets/get", "MD_CAISSE", "PAGESIZE", "",
         [](std::string_view key, std::string_view member) {
             auto v = *json::read_json<json::Value>(R"({"PAGINATED":true,"PAGESIZE":5})");
             return with_member(object_without(v, key), member);
         }},
    };
    return all;
}

enum class Field { Text, Int, Dec, None };

// A hostile case: the member it puts in the record (by the kind of field it aims at), or a
// whole body of its own; the answer's status and the start and a part of its text.
struct Case {
    std::string name;
    Field field;
    std::function<std::string(std::string_view key)> member;  // "KEY":value
    unsigned status;
    std::string text_start;
    std::string text_part;  // "{key}" stands for the field's key
};

std::string member_key(std::string_view key) { return "\"" + std::string(key) + "\":"; }
std::string nesting(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

constexpr std::size_t kMillion = 1'000'000;
const std::string kSyntax = "Failed to parse the request body as JSON: ";
const std::string kData = "Failed to deserialize the JSON body into the target type: ";

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"NestedAMillionDeepInAText", Field::Text,
         [](std::string_view k) { return member_key(k) + nesting(kMillion); }, 422, kData,
         "{key}: invalid type: sequence, expected a string at line 1 column "},
        {"NestedAMillionDeepUnclosed", Field::Text,
         [](std::string_view k) { return member_key(k) + std::string(kMillion, '['); }, 422, kData,
         "{key}: invalid type: sequence, expected a string at line 1 column "},
        {"AThousandDigitInteger", Field::Int,
         [](std::string_view k) { return member_key(k) + std::string(1000, '9'); }, 400, kSyntax,
         "{key}: number out of range at line 1 column "},
        {"AThousandDigitDecimal", Field::Dec,
         [](std::string_view k) { return member_key(k) + "1" + std::string(999, '0'); }, 400,
         kSyntax, "{key}: number out of range at line 1 column "},
        {"AThousandDigitNegativeInteger", Field::Int,
         [](std::string_view k) { return member_key(k) + "-" + std::string(1000, '7'); }, 400,
         kSyntax, "{key}: number out of range at line 1 column "},
        {"InvalidUtf8InAText", Field::Text,
         [](std::string_view k) { return member_key(k) + "\"caisse \xC3\x28 \xFF\""; }, 400,
         kSyntax, "{key}: invalid unicode code point at line 1 column "},
        {"ASurrogateHalfInAText", Field::Text,
         [](std::string_view k) { return member_key(k) + "\"a\\uD800b\""; }, 400, kSyntax,
         "{key}: unexpected end of hex escape at line 1 column "},
        {"ARawNulInAText", Field::Text,
         [](std::string_view k) { return member_key(k) + std::string("\"a\0b\"", 5); }, 400,
         kSyntax,
         "{key}: control character (\\u0000-\\u001F) found while parsing a string at line 1 "
         "column "},
        {"AKeyGivenTwice", Field::Text,
         [](std::string_view k) { return member_key(k) + "\"a\"," + member_key(k) + "\"b\""; }, 422,
         kData, "duplicate field `{key}` at line 1 column "},
    };
    return all;
}

std::string replace_key(std::string text, std::string_view key) {
    if (auto p = text.find("{key}"); p != std::string::npos) text.replace(p, 5, key);
    return text;
}

// Every case leaves the stored rows as it found them, so the suite's cases share one home and its
// rows; a case that failed or changed a row has the next one start from a new home.
class HostileBodies : public t::TicketApi {
  protected:
    static void TearDownTestSuite() { shared_.reset(); }

    void SetUp() override {
        if (shared_) {
            use(shared_->home);
            return;
        }
        shared_ = std::make_unique<Shared>();
        use(shared_->home);
        // Stored rows that a hostile request must leave as they are: a whole ticket, a duplicate,
        // a piece in progress and a device.
        auto h = json::to_json_text(dtos::vtq_tick_item_entete_dto_to_value(t::header("T0")));
        ASSERT_EQ(post("/api/cashdesk/tickets/create", h).status, 200);
        dtos::VtqTickItemDto ticket{
            t::header("T0"), {t::line("T0", "ART-1", 2)}, {t::payment("T0", "P-1", 15.9)}};
        ASSERT_EQ(post("/api/cashdesk/tickets/update/T0",
                       json::to_json_text(dtos::vtq_tick_item_dto_to_value(ticket)))
                      .status,
                  200);
        auto d = json::to_json_text(dtos::vtq_tick_item_duplicata_dto_to_value(t::duplicata("D0")));
        ASSERT_EQ(post("/api/cashdesk/duplicatas/create", d).status, 200);
        ASSERT_EQ(post("/api/cashdesk/pdevice/sync", R"([{"ID":7,"CAISSEGID":"C-7","CAISSE":"z"}])")
                      .status,
                  201);
        shared_->before = stored();
        ASSERT_GE(shared_->before.size(), 5u);
    }
    void TearDown() override {
        if (HasFailure() || stored() != shared_->before) shared_.reset();
    }

    std::vector<std::string> stored() {
        auto all = snapshot();
        for (auto& r : rows("SELECT * FROM P_DEVICE ORDER BY ID")) all.push_back("P_DEVICE:" + r);
        return all;
    }

    // The server still answers, on a new connection, and nothing stored has changed.
    void expect_unharmed() {
        EXPECT_EQ(get("/api/app/get-version").status, 200);
        EXPECT_EQ(stored(), shared_->before);
    }

    struct Shared {
        t::ApiHome home;
        std::vector<std::string> before;
    };
    static std::unique_ptr<Shared> shared_;
};
std::unique_ptr<HostileBodies::Shared> HostileBodies::shared_;

struct Param {
    const Family* family;
    const Case* hostile;
};

// Test names and listings show the case, not an address.
void PrintTo(const Param& p, std::ostream* os) { *os << p.family->name << "/" << p.hostile->name; }
void PrintTo(const Family* f, std::ostream* os) { *os << f->name; }

class HostileBody : public HostileBodies, public ::testing::WithParamInterface<Param> {};

std::vector<Param> all_params() {
    std::vector<Param> out;
    for (const auto& f : families()) {
        for (const auto& c : cases()) {
            const std::string& key = c.field == Field::Text  ? f.text_key
                                     : c.field == Field::Int ? f.int_key
                                                             : f.dec_key;
            if (!key.empty()) out.push_back({&f, &c});
        }
    }
    return out;
}

const std::string& key_of(const Param& p) {
    switch (p.hostile->field) {
        case Field::Int:
            return p.family->int_key;
        case Field::Dec:
            return p.family->dec_key;
        default:
            return p.family->text_key;
    }
}

}  // namespace

TEST_P(HostileBody, GetsItsErrorAnswerAndChangesNothing) {
    const Param& p = GetParam();
    const std::string& key = key_of(p);
    auto r = post(p.family->path, p.family->body(key, p.hostile->member(key)));
    EXPECT_EQ(r.status, p.hostile->status) << r.body.substr(0, 300);
    EXPECT_TRUE(r.body.starts_with(p.hostile->text_start)) << r.body.substr(0, 300);
    EXPECT_NE(r.body.find(replace_key(p.hostile->text_part, key)), std::string::npos)
        << r.body.substr(0, 300);
    EXPECT_LT(r.body.size(), 1000u);  // the answer does not echo the body
    expect_unharmed();
}

INSTANTIATE_TEST_SUITE_P(RouteFamilies, HostileBody, ::testing::ValuesIn(all_params()),
                         [](const auto& info) {
                             return info.param.family->name + "_" + info.param.hostile->name;
                         });

// Whole bodies and heads that do not depend on a field: the same for every family.
class HostileHead : public HostileBodies, public ::testing::WithParamInterface<const Family*> {};

TEST_P(HostileHead, ABodyNestedAMillionDeepIsRefusedAsData) {
    auto r = post(GetParam()->path, nesting(kMillion));
    EXPECT_EQ(r.status, 422) << r.body.substr(0, 300);
    EXPECT_TRUE(r.body.starts_with(kData)) << r.body.substr(0, 300);
    expect_unharmed();
}

TEST_P(HostileHead, TheBodyLimitPlusOneIsRefusedBeforeItIsRead) {
    t::HttpConnection c(server_->port());
    std::string head = t::HttpConnection::request_text(
        "POST", GetParam()->path,
        {{"Content-Type", "application/json"},
         {"Content-Length", std::to_string(server::kBodyLimit + 1)}},
        {}, false);
    ASSERT_TRUE(c.send_all(head + "[{\"ID\":1"));
    auto r = c.read_response();
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.body, server::kLengthLimitText);
    expect_unharmed();
}

TEST_P(HostileHead, AHeadBeyondItsLimitIsRefusedWith431) {
    t::HttpConnection c(server_->port());
    std::vector<std::pair<std::string, std::string>> flood;
    for (int i = 0; i < 30000; ++i) flood.emplace_back("X-Flood-" + std::to_string(i), "vvvv");
    flood.emplace_back("Content-Type", "application/json");
    std::string body =
        GetParam()->body(GetParam()->text_key, member_key(GetParam()->text_key) + "\"a\"");
    if (!c.send_all(t::HttpConnection::request_text("POST", GetParam()->path, flood, body))) {
        // Refused and closed while the head was still being written: as good as the answer.
        expect_unharmed();
        return;
    }
    auto r = c.read_response();
    EXPECT_EQ(r.status, 431);
    expect_unharmed();
}

INSTANTIATE_TEST_SUITE_P(RouteFamilies, HostileHead, ::testing::ValuesIn([] {
                             std::vector<const Family*> out;
                             for (const auto& f : families()) out.push_back(&f);
                             return out;
                         }()),
                         [](const auto& info) { return info.param->name; });

// Hostile but well-formed: what a reader may pass over or keep, it keeps exactly.
TEST_F(HostileBodies, AnEscapedNulIsKeptInTheTextAndAnsweredBack) {
    auto v = dtos::vtq_tick_item_entete_dto_to_value(t::header("H-NUL"));
    auto r = post("/api/cashdesk/tickets/create",
                  with_member(object_without(v, "DO_TIERS"), R"("DO_TIERS":"CL\u0000X")"));
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
    EXPECT_NE(r.body.find(R"("DO_TIERS":"CL\u0000X")"), std::string::npos) << r.body;
    EXPECT_EQ(scalar("SELECT length(CAST(DO_TIERS AS BLOB)) FROM VTQ_TICKENTETE "
                     "WHERE DO_PIECE_INTERNAL = 'H-NUL'"),
              "4");
    auto found = get("/api/cashdesk/tickets/find/H-NUL");
    EXPECT_NE(found.body.find(R"("DO_TIERS":"CL\u0000X")"), std::string::npos) << found.body;
}

TEST_F(HostileBodies, ReadRoutesPassOverDeepValuesAndHugeNumbersUnderUnknownKeys) {
    const std::string plain = R"({"PAGINATED":true,"PAGESIZE":5})";
    auto expected = post("/api/cashdesk/tickets/get", plain);
    ASSERT_EQ(expected.status, 200);
    for (const std::string& member :
         {R"("NOT_A_FIELD":)" + nesting(kMillion), R"("NOT_A_FIELD":)" + std::string(1000, '9')}) {
        auto r = post("/api/cashdesk/tickets/get", with_member(plain, member));
        EXPECT_EQ(r.status, 200) << r.body.substr(0, 300);
        EXPECT_EQ(r.body, expected.body);
    }
    expect_unharmed();
}

TEST_F(HostileBodies, HeadersWithinTheHeadBoundsAreServedAndPastThemAnswered431) {
    for (const auto& [count, status] : {std::pair{90, 200}, std::pair{10000, 431}}) {
        std::vector<std::pair<std::string, std::string>> many;
        for (int i = 0; i < count; ++i) many.emplace_back("X-H-" + std::to_string(i), "v");
        auto r = t::http_request(server_->port(), "GET", "/api/app/get-version", many);
        EXPECT_EQ(r.status, status) << count << " headers";
    }
    expect_unharmed();
}

TEST_F(HostileBodies, AJsonFieldNestedAMillionDeepMeetsTheRecursionLimit) {
    for (const char* path : {"/api/cashdesk/pdevice/sync", "/api/cashdesk/pdevice/update/7"}) {
        std::string record =
            R"({"ID":7,"CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS":)" + nesting(kMillion) + "}";
        bool sync = std::string_view(path).ends_with("sync");
        auto r = post(path, sync ? "[" + record + "]" : record);
        EXPECT_EQ(r.status, 400) << path << ": " << r.body.substr(0, 300);
        EXPECT_TRUE(r.body.starts_with(kSyntax)) << r.body.substr(0, 300);
        EXPECT_NE(r.body.find("recursion limit exceeded"), std::string::npos)
            << r.body.substr(0, 300);
    }
    expect_unharmed();
}
