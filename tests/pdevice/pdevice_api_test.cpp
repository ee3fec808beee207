// The cash-desk device routes over the local API: the update's per-column rules, find, the sync
// in chunks, the answer's form, rows that cannot be read, paging faults and the frame's refusals.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "../ticket/ticket_api.hpp"
#include "datas/entity/registry.hpp"

using namespace vtq;

namespace {

// Test fixture for the device routes. Requests go through the inherited API helpers, while exec
// opens a second SQLite connection to the same file, so a test can store values that the routes
// would refuse or change.
class Devices : public vtq::test::TicketApi {
  public:
    // A write beside the server, on its database file.
    void exec(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(db::db_file_path(*app_).c_str(), &db), SQLITE_OK);
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
            << (err ? err : "") << " in " << sql;
        // The message is allocated by SQLite and has to be released with sqlite3_free, which
        // accepts the null left by a successful run.
        sqlite3_free(err);
        sqlite3_close(db);
    }
    std::string column(int id, std::string_view name) {
        // quote() keeps the storage class visible: NULL reads as NULL, the text NULL as 'NULL', a
        // decimal as 1.5 and an integer as 7.
        return scalar("SELECT quote(\"" + std::string(name) +
                      "\") FROM P_DEVICE WHERE ID = " + std::to_string(id));
    }
};

std::string message(std::string_view text) {
    // The text is inserted without escaping, so a caller must pass it as it stands inside a JSON
    // string.
    return R"({"Message":")" + std::string(text) + R"(","status":400})";
}

const entity::TableDesc& table() { return entity::tables::pdevice; }

// The columns the update never writes, whatever the body holds.
const std::set<std::string_view> kKept = {"RUN_ONLY_ON_DEVICE",
                                          "DEVICE_ID_ALLOWED",
                                          "CAISSE_SESSION_OUVERTURE_FH_UTC",
                                          "CAISSE_SESSION_CLOTURE_FH_UTC",
                                          "CLOTURE_SOLDE_FOND_CAISSE",
                                          "CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS"};
// These columns are JSON booleans in a request and 0 or 1 in the table. RUN_ONLY_ON_DEVICE is also
// in kKept, and the update test checks kKept first.
const std::set<std::string_view> kFlags = {"VTQ_AGENT_REQUIRED", "RUN_ONLY_ON_DEVICE",
                                           "SESSION_TEST_ENV"};
constexpr std::string_view kJsonColumn = "CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS";

bool is_text(const entity::ColumnDesc& c) {
    return c.sql.kind == entity::SqlKind::Varchar || c.sql.kind == entity::SqlKind::Text;
}

// The seeded row: "old_<NAME>", 7, flag 1, 1.5, JSON [1]; quoted as SQLite's quote() gives it.
std::string old_value(const entity::ColumnDesc& c) {
    // The JSON column and the flags are picked by name before the kind is looked at, because the
    // kind alone does not tell them from ordinary text and integer columns.
    if (c.name == kJsonColumn) return "'[1]'";
    if (kFlags.contains(c.name)) return "1";
    if (c.sql.kind == entity::SqlKind::Real) return "1.5";
    if (is_text(c)) return "'old_" + std::string(c.name) + "'";
    return "7";
}
// The body's new value as JSON, and what the column holds after it is written.
std::string new_json(const entity::ColumnDesc& c) {
    if (c.name == kJsonColumn) return "[2]";
    if (kFlags.contains(c.name)) return "true";
    if (c.sql.kind == entity::SqlKind::Real) return "2.25";
    if (is_text(c)) return "\"new_" + std::string(c.name) + "\"";
    return "8";
}
std::string new_stored(const entity::ColumnDesc& c) {
    // A flag sent as true is stored as 1, and text changes from JSON quotes to SQL quotes.
    // Decimals and integers read the same in both forms, so 2.25 and 8 are reused. The JSON column
    // needs no branch: it is in kKept, and this function is called for written columns alone.
    if (kFlags.contains(c.name)) return "1";
    if (is_text(c)) return "'new_" + std::string(c.name) + "'";
    return new_json(c);
}

// Fills each column of the row, including those the update must leave alone, so that a kept value
// can be told from a cleared one.
void seed(Devices& t, int id) {
    std::string names, values;
    for (const auto& c : table().lines) {
        // The comma operator puts both separators under the one if, which keeps names and values
        // in step.
        if (!names.empty()) names += ", ", values += ", ";
        names += "\"" + std::string(c.name) + "\"";
        values += c.name == "ID" ? std::to_string(id) : old_value(c);
    }
    t.exec("INSERT INTO P_DEVICE (" + names + ") VALUES (" + values + ")");
}

// One update case: its body and what each column holds afterwards, by the column's class.
struct UpdateCase {
    // Also used as the test's name suffix, so it has to be made of letters and digits.
    const char* name;
    std::string body;
    // Written text/integer/decimal columns, written flags: "new", "NULL" or "0".
    const char* written;
    // Flags have their own outcome because a missing or null flag is stored as 0, where the other
    // written columns become NULL.
    const char* flags;
};
// gtest finds this by argument lookup and prints the short name in place of the struct with its
// long body.
void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

// Builds a body that names each column of the table. flag_value is pasted in as raw JSON ("true",
// "false" or "null"); values chooses between new values and null for the remaining columns.
std::string object_of_all(const char* flag_value, bool values) {
    std::string body = "{";
    for (const auto& c : table().lines) {
        if (body.size() > 1) body += ",";
        body += "\"" + std::string(c.name) + "\":";
        if (c.name == "ID") {
            body += "9";  // another row's ID: never read
        } else if (kFlags.contains(c.name)) {
            body += flag_value;
        } else {
            body += values ? new_json(c) : "null";
        }
    }
    // The unknown key holds a nested value, so the cases also show that such a key is skipped
    // whole and does not fail the request.
    return body + ",\"UNKNOWN_KEY\":{\"a\":[1]}}";
}

// WithParamInterface adds just the parameter; the testing::Test base already comes through
// Devices, and TestWithParam would bring in a second one.
class DeviceUpdateRules : public Devices, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(DeviceUpdateRules, WritesTheRuleColumnsOnlyKeepsTheRestAndAnswersTheStoredRow) {
    const UpdateCase& k = GetParam();
    seed(*this, 5);
    // Row 9 carries the ID that the full bodies contain. If the update took its key from the body,
    // this row would change instead of row 5.
    seed(*this, 9);
    const auto untouched = rows("SELECT * FROM P_DEVICE WHERE ID = 9");
    auto r = post("/api/cashdesk/pdevice/update/5", k.body);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header_or("content-type"), "application/json");

    int written = 0;
    for (const auto& c : table().lines) {
        SCOPED_TRACE(std::string(c.name));
        std::string expected;
        if (c.name == "ID") {
            expected = "5";
        } else if (kKept.contains(c.name)) {
            expected = old_value(c);
        } else {
            ++written;
            // For the empty object this gives "NULL" for CAISSEGID and "0" for SESSION_TEST_ENV;
            // "new" is replaced by the stored form of the column's new value.
            const std::string how = kFlags.contains(c.name) ? k.flags : k.written;
            expected = how == "new" ? new_stored(c) : how;
        }
        EXPECT_EQ(column(5, c.name), expected);
    }
    // The table has 38 columns; without ID and the six kept ones, 31 remain. A column added to the
    // table breaks this count, which forces a decision on whether the update writes it.
    EXPECT_EQ(written, 31);
    EXPECT_EQ(rows("SELECT * FROM P_DEVICE WHERE ID = 9"), untouched);
    // Still the two seeded rows: the update has not inserted one.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM P_DEVICE"), "2");
    // The answer is the row as stored: key from the path, kept columns as they were.
    EXPECT_NE(r.body.find(R"("ID":5,)"), std::string::npos) << r.body;
    // The column holds the text [1], but the answer carries it as a JSON array and not as a quoted
    // string.
    EXPECT_NE(r.body.find(R"("CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS":[1],)"), std::string::npos);
    EXPECT_NE(r.body.find(R"("CLOTURE_SOLDE_FOND_CAISSE":1.5,)"), std::string::npos);
    EXPECT_NE(r.body.find(R"("RUN_ONLY_ON_DEVICE":true,)"), std::string::npos);
    // Posting the same body again gives the same answer.
    EXPECT_EQ(post("/api/cashdesk/pdevice/update/5", k.body).body, r.body);
}

// A missing key and an explicit null end the same way, so a client that leaves a written column
// out of the body clears it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceUpdateRules,
    ::testing::Values(UpdateCase{"EveryKeyNewValues", object_of_all("true", true), "new", "new"},
                      UpdateCase{"EmptyObjectNullsAndZeroes", "{}", "NULL", "0"},
                      UpdateCase{"NullsAndFalseFlags", object_of_all("false", false), "NULL", "0"},
                      UpdateCase{"NullFlags", object_of_all("null", true), "new", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// The checks run in this order: path, content type, JSON syntax, shape of the record, existence of
// the row. Several cases are wrong in two ways at once, and the answer shows which check came
// first.
TEST_F(Devices, UpdateFailuresComeInTheirOrderAndWriteNothing) {
    seed(*this, 5);
    const auto before = rows("SELECT * FROM P_DEVICE");
    struct Case {
        const char* path;
        const char* body;
        const char* content_type;
        int status;
        std::string answer_start;
    };
    // 2147483648 is one more than a 32-bit signed integer holds, so it is refused both as a path
    // ID and as LASTSEQ_TICKET. A repeated ID key is refused even though the update takes its key
    // from the path. -1 is a valid path number and gets as far as the lookup.
    const Case cases[] = {
        // The path is refused before the body, even a body that is no JSON.
        {"/api/cashdesk/pdevice/update/abc", "{", "application/json", 400, "Invalid URL: "},
        {"/api/cashdesk/pdevice/update/2147483648", "{}", "", 400, "Invalid URL: "},
        {"/api/cashdesk/pdevice/update/1.5", "{}", "application/json", 400, "Invalid URL: "},
        {"/api/cashdesk/pdevice/update/5", "{}", "", 415,
         "Expected request with `Content-Type: application/json`"},
        {"/api/cashdesk/pdevice/update/5", "{", "application/json", 400,
         "Failed to parse the request body as JSON: "},
        {"/api/cashdesk/pdevice/update/5", R"({"LASTSEQ_TICKET":2147483648})", "application/json",
         422, "Failed to deserialize the JSON body into the target type: LASTSEQ_TICKET: "},
        {"/api/cashdesk/pdevice/update/5", R"({"ID":null,"ID":3})", "application/json", 422,
         "Failed to deserialize the JSON body into the target type: "},
        {"/api/cashdesk/pdevice/update/5", "[null]", "application/json", 422,
         "Failed to deserialize the JSON body into the target type: "},
        {"/api/cashdesk/pdevice/update/6", "{}", "application/json", 400,
         message("Custom Error: PDevice item with id 6 not found")},
        {"/api/cashdesk/pdevice/update/-1", "{}", "application/json", 400,
         message("Custom Error: PDevice item with id -1 not found")},
    };
    for (const Case& c : cases) {
        auto r = post(c.path, c.body, c.content_type);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.body << ": " << r.body;
        // The start alone is compared where the rest would be the parser's own wording.
        EXPECT_TRUE(r.body.starts_with(c.answer_start))
            << c.path << " " << c.body << ": " << r.body;
    }
    // One comparison after the loop covers all the cases, as none of them may leave a trace.
    EXPECT_EQ(rows("SELECT * FROM P_DEVICE"), before);
}

TEST_F(Devices, ARecordPostedBackAsAnsweredLeavesTheRowAsItWas) {
    seed(*this, 5);
    // Sixteen significant digits, one more than an answer shows, so that the round trip has
    // something to lose.
    exec("UPDATE P_DEVICE SET CAISSE_SESSION_OUVERTURE_FOND_CAISSE = 0.6666666666666666");
    const auto before = rows("SELECT * FROM P_DEVICE");
    // Finds the seeded row, whose CAISSEGID is old_CAISSEGID; the update below writes that value
    // back, so the same search works again later.
    auto found = get("/api/cashdesk/pdevice/find/old_CAISSEGID");
    ASSERT_EQ(found.status, 200) << found.body;
    auto r = post("/api/cashdesk/pdevice/update/5", found.body);
    EXPECT_EQ(r.status, 200) << r.body;
    // The shortened decimal prints the same way a second time, so both answers agree although the
    // stored number has changed.
    EXPECT_EQ(r.body, found.body);
    // Only the float's digits beyond the answered 15 are gone.
    EXPECT_EQ(column(5, "CAISSE_SESSION_OUVERTURE_FOND_CAISSE"), "0.666666666666667");
    // Putting the lost digits back lets the whole row be compared with its earlier state, which
    // proves that no other column moved.
    exec("UPDATE P_DEVICE SET CAISSE_SESSION_OUVERTURE_FOND_CAISSE = 0.6666666666666666");
    EXPECT_EQ(rows("SELECT * FROM P_DEVICE"), before);

    // NULL decimals come back as 0.0 and NULL flags as null: both are then stored as 0.
    exec("UPDATE P_DEVICE SET CAISSE_SESSION_CLOTURE_SOLDE_ECART = NULL, SESSION_TEST_ENV = NULL");
    // The arguments are evaluated first, so this reads the row with its NULLs and posts that
    // answer straight back.
    auto again = post("/api/cashdesk/pdevice/update/5",
                      get("/api/cashdesk/pdevice/find/old_CAISSEGID").body);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(column(5, "CAISSE_SESSION_CLOTURE_SOLDE_ECART"), "0.0");
    EXPECT_EQ(column(5, "SESSION_TEST_ENV"), "0");
}

TEST_F(Devices, UpdateReadsTheArrayFormInRecordOrder) {
    seed(*this, 5);
    std::string body = "[";
    // One null for each column, in the order of the table's description and with ID included: 38
    // elements in all.
    for (std::size_t i = 0; i < table().lines.size(); ++i) body += i ? ",null" : "null";
    auto r = post("/api/cashdesk/pdevice/update/5", body + "]");
    EXPECT_EQ(r.status, 200) << r.body;
    // Nulls given by position act like nulls given by key: text is cleared and a flag becomes 0.
    EXPECT_EQ(column(5, "CAISSEGID"), "NULL");
    EXPECT_EQ(column(5, "VTQ_AGENT_REQUIRED"), "0");
    // A short array is refused, not filled up with nulls, and the message states the expected
    // length.
    auto short_array = post("/api/cashdesk/pdevice/update/5", "[1]");
    EXPECT_EQ(short_array.status, 422) << short_array.body;
    EXPECT_NE(short_array.body.find("struct PDeviceItemDto with 38 elements"), std::string::npos)
        << short_array.body;
}

TEST_F(Devices, FindAnswersTheMatchingRowWithTheHighestId) {
    // IDs in the records are kept as given. C-1 is stored under 3 and 8, so the answer has to be
    // row 8, although row 12 has a higher ID under another CAISSEGID.
    ASSERT_EQ(post("/api/cashdesk/pdevice/sync", R"([{"ID":3,"CAISSEGID":"C-1","CAISSE":"low"},)"
                                                 R"({"ID":8,"CAISSEGID":"C-1","CAISSE":"high"},)"
                                                 R"({"ID":12,"CAISSEGID":"C-2","CAISSE":"other"},)"
                                                 R"({"ID":4,"CAISSEGID":"a b","CAISSE":"spaced"}])")
                  .status,
              201);
    auto r = get("/api/cashdesk/pdevice/find/C-1");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header_or("content-type"), "application/json");
    EXPECT_TRUE(r.body.starts_with("{")) << r.body;
    EXPECT_NE(r.body.find(R"("CAISSE":"high")"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(R"("ID":8)"), std::string::npos) << r.body;
    // The path segment is percent-decoded before the search, so a%20b finds "a b".
    EXPECT_NE(get("/api/cashdesk/pdevice/find/a%20b").body.find(R"("CAISSE":"spaced")"),
              std::string::npos);

    auto missing = get("/api/cashdesk/pdevice/find/C-9");
    // A missing device is answered with 400 and the JSON message, not with 404.
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body,
              message("RecordNotFound Error: PDevice item with caissegid C-9 not found"));
    // %FF decodes to a byte that is not valid UTF-8, and the request is refused.
    EXPECT_EQ(get("/api/cashdesk/pdevice/find/%FF").status, 400);
}

std::string record_with_id(int id) {
    return R"({"ID":)" + std::to_string(id) + R"(,"CAISSEGID":"G)" + std::to_string(id) + "\"}";
}
std::string records(const std::vector<int>& ids) {
    std::string out = "[";
    // A size above 1 means that a record already follows the opening bracket.
    for (int id : ids) out += (out.size() > 1 ? "," : "") + record_with_id(id);
    return out + "]";
}

TEST_F(Devices, SyncInsertsInChunksOfAHundredAndKeepsTheChunksBeforeAFailure) {
    std::vector<int> ids(250);
    for (int i = 0; i < 250; ++i) ids[i] = i + 1;
    // Index 149 is the 150th record, so it falls in the chunk of records 101 to 200.
    ids[149] = 1;  // in the second chunk: the key of a row of the first
    auto r = post("/api/cashdesk/pdevice/sync", records(ids));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, message("Execution Error: error returned from database: (code: 1555) UNIQUE "
                              "constraint failed: P_DEVICE.ID"));
    // The first chunk stays. The 49 good records ahead of the duplicate in the second chunk are
    // undone with it, and the third chunk is not stored.
    EXPECT_EQ(scalar("SELECT COUNT(*) || '|' || MAX(ID) FROM P_DEVICE"), "100|100");

    // The 100 rows that remained would clash with the same IDs in the next request.
    EXPECT_EQ(post("/api/cashdesk/pdevice/delete_all", "{}").status, 201);
    ids[149] = 150;
    EXPECT_EQ(post("/api/cashdesk/pdevice/sync", records(ids)).status, 201);
    EXPECT_EQ(scalar("SELECT COUNT(*) || '|' || MAX(ID) FROM P_DEVICE"), "250|250");
}

TEST_F(Devices, SyncStoresEachRecordAsANewRowByTheInsertRules) {
    // Unlike the update, an insert takes RUN_ONLY_ON_DEVICE, the closing balance and the JSON
    // items from the record. The two FH_UTC values 2 and 3 are dropped and stored as NULL.
    auto r = post("/api/cashdesk/pdevice/sync",
                  R"([{"CAISSEGID":"A","VTQ_AGENT_REQUIRED":true,"RUN_ONLY_ON_DEVICE":true,)"
                  R"("CAISSE_SESSION_OUVERTURE_FH_UTC":2,"CAISSE_SESSION_CLOTURE_FH_UTC":3,)"
                  R"("CLOTURE_SOLDE_FOND_CAISSE":"150.00",)"
                  R"("CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS":[{"b":1, "a":"x"}]},)"
                  R"({"CAISSEGID":"B","CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS":"[1]"},)"
                  R"({"CAISSEGID":"C","CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS":null}])");
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, R"({"status":"success"})");
    // The decimal sent as the text "150.00" is stored as 150.0. JSON is written again without
    // spaces and with sorted keys, so b, a becomes a, b. B's items are a JSON string and keep
    // their inner quotes, while C's null becomes SQL NULL. Missing flags are 0, and the IDs 1 to 3
    // are assigned by the table.
    EXPECT_EQ(
        rows("SELECT ID, CAISSEGID, VTQ_AGENT_REQUIRED, RUN_ONLY_ON_DEVICE, SESSION_TEST_ENV, "
             "quote(CAISSE_SESSION_OUVERTURE_FH_UTC), quote(CAISSE_SESSION_CLOTURE_FH_UTC), "
             "CLOTURE_SOLDE_FOND_CAISSE, quote(CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS) FROM "
             "P_DEVICE ORDER BY ID"),
        (std::vector<std::string>{
            R"(1|A|1|1|0|NULL|NULL|150.0|'[{"a":"x","b":1}]')",
            R"(2|B|0|0|0|NULL|NULL|NULL|'"[1]"')",
            R"(3|C|0|0|0|NULL|NULL|NULL|NULL)",
        }));
    // An empty list succeeds and stores nothing.
    EXPECT_EQ(post("/api/cashdesk/pdevice/sync", "[]").status, 201);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM P_DEVICE"), "3");
    // The same records without ID twice: stored twice.
    EXPECT_EQ(post("/api/cashdesk/pdevice/sync", R"([{"CAISSEGID":"A"}])").status, 201);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM P_DEVICE WHERE CAISSEGID = 'A'"), "2");
}

TEST_F(Devices, AnswerKeysInByteOrderWithTheirValueForms) {
    // With nothing but the key set, the answer shows how NULL is written for each kind of column.
    exec("INSERT INTO P_DEVICE (ID) VALUES (1)");
    std::vector<std::string> keys;
    for (const auto& c : table().lines) keys.emplace_back(c.name);
    // Sorting compares bytes, so CAISSEGID comes before CAISSE_SESSION: G is 0x47 and the
    // underscore is 0x5F.
    std::sort(keys.begin(), keys.end());
    std::string expected = "[{";
    for (const auto& k : keys) {
        if (expected.size() > 2) expected += ",";
        // Sorting kept the names alone, so the column's kind is looked up again: a NULL decimal is
        // answered as 0.0, other NULLs as null.
        const auto* c = table().find(k);
        expected += "\"" + k + "\":" +
                    (k == "ID"                              ? "1"
                     : c->sql.kind == entity::SqlKind::Real ? "0.0"
                                                            : "null");
    }
    expected += "}]";
    auto r = post("/api/cashdesk/pdevice/get", "{}");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, expected);

    // Values at the edge of each form: a flag of 2 is answered as true, LASTSEQ_TICKET holds the
    // largest 32-bit signed integer, the JSON text has spaces around it, and the key text contains
    // a quote that the answer must escape.
    exec(
        "UPDATE P_DEVICE SET VTQ_AGENT_REQUIRED = 2, SESSION_TEST_ENV = 0, "
        "CAISSE_SESSION_OUVERTURE_FOND_CAISSE = 0.6666666666666666, LASTSEQ_TICKET = 2147483647, "
        "CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS = ' [{\"q\":2}] ', CAISSE_SESSION_OFFLINE_TRRSA_PK = "
        "'k\"1'");
    const std::string body = post("/api/cashdesk/pdevice/get", "{}").body;
    // The first part ends with a brace because VTQ_AGENT_REQUIRED sorts last of all the keys.
    for (const char* part :
         {R"("VTQ_AGENT_REQUIRED":true})", R"("SESSION_TEST_ENV":false,)",
          R"("CAISSE_SESSION_OUVERTURE_FOND_CAISSE":0.666666666666667,)",
          R"("LASTSEQ_TICKET":2147483647,)", R"("CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS":[{"q":2}],)",
          R"("CAISSE_SESSION_OFFLINE_TRRSA_PK":"k\"1",)"}) {
        EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
    }
    exec("DELETE FROM P_DEVICE");
    EXPECT_EQ(post("/api/cashdesk/pdevice/get", "{}").body, "[]");
}

struct BadRow {
    const char* name;
    // SQL pasted after SET. SQLite's column types are affinities, so text such as 'true' that is
    // no number can stay in an integer column.
    const char* assignment;
    // Compared with the raw body, so quotes inside it have to be written in their JSON-escaped
    // form.
    const char* message_start;
};
// A failing case prints as its name, not as the bytes of its record.
void PrintTo(const BadRow& c, std::ostream* os) { *os << c.name; }

class DeviceUnreadableRow : public Devices, public ::testing::WithParamInterface<BadRow> {};

TEST_P(DeviceUnreadableRow, FailsTheWholeList) {
    // Both rows share one CAISSEGID and only row 1 is spoiled; the list must fail as a whole, not
    // leave that row out.
    exec("INSERT INTO P_DEVICE (ID, CAISSEGID) VALUES (1, 'G'), (2, 'G')");
    exec(std::string("UPDATE P_DEVICE SET ") + GetParam().assignment + " WHERE ID = 1");
    for (const char* path : {"/api/cashdesk/pdevice/get"}) {
        auto r = post(path, "{}");
        EXPECT_EQ(r.status, 400);
        EXPECT_TRUE(r.body.starts_with(std::string(R"({"Message":")") + GetParam().message_start))
            << r.body;
    }
    // Row 2 has the higher ID and is readable, yet the search fails as well: one unreadable match
    // is enough.
    EXPECT_EQ(get("/api/cashdesk/pdevice/find/G").status, 400);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceUnreadableRow,
    ::testing::Values(
        BadRow{"IntegerOutOfRange", "LASTSEQ_TICKET = 2147483648",
               R"(Query Error: error occurred while decoding column \"LASTSEQ_TICKET\": out of )"
               R"(range integral type conversion attempted")"},
        BadRow{"TextNotJson", "CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS = '[1,'",
               R"(Query Error: error occurred while decoding column )"
               R"(\"CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS\": )"},
        BadRow{"TextInAFlag", "VTQ_AGENT_REQUIRED = 'true'",
               R"(Query Error: error occurred while decoding column \"VTQ_AGENT_REQUIRED\": )"},
        BadRow{
            "TextInADecimal", "CLOTURE_SOLDE_FOND_CAISSE = 'abc'",
            R"(Query Error: error occurred while decoding column \"CLOTURE_SOLDE_FOND_CAISSE\": )"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Devices, ListFiltersOrdersAndPagesWithCheckedArithmetic) {
    std::vector<int> ids;
    for (int i = 1; i <= 25; ++i) ids.push_back(i);
    ASSERT_EQ(post("/api/cashdesk/pdevice/sync", records(ids)).status, 201);
    // Two marked rows leave a short result in which filters and sort order are easy to see.
    exec("UPDATE P_DEVICE SET CAISSE_SESSION = 'S' WHERE ID IN (3, 4)");
    auto ids_of = [&](std::string_view body) {
        std::string out;
        auto r = post("/api/cashdesk/pdevice/get", body);
        EXPECT_EQ(r.status, 200) << body << ": " << r.body;
        // The search text starts with a quote, so keys such as CAISSEGID do not match. It is five
        // characters long: in "ID":25, the number starts at at + 5 and ends before the comma,
        // which gives 25.
        for (std::size_t at = r.body.find("\"ID\":"); at != std::string::npos;
             at = r.body.find("\"ID\":", at + 1)) {
            out += (out.empty() ? "" : ",") +
                   r.body.substr(at + 5, r.body.find_first_of(",}", at) - at - 5);
        }
        return out;
    };
    struct Case {
        const char* body;
        const char* ids;
    };
    // Filters are joined with AND. Without a known SORT_COLUMN the order is ID descending and
    // SORT_DIRECTION has no effect. Paging defaults to page 1 with 10 rows; 25 rows give a third
    // page of 5 and an empty fourth. With PAGINATED false, a size or page of 0 is ignored.
    const Case cases[] = {
        {R"({"ID":4,"CAISSEGID":"G4","CAISSE_SESSION":"S"})", "4"},
        {R"({"ID":5,"CAISSE_SESSION":"S"})", ""},
        {R"({"CAISSE_SESSION":"S","SORT_COLUMN":"CAISSEGID","SORT_DIRECTION":"asc"})", "3,4"},
        {R"({"CAISSE_SESSION":"S","SORT_DIRECTION":"asc"})", "4,3"},
        {R"({"CAISSE_SESSION":"S","SORT_COLUMN":"x","SORT_DIRECTION":"ASC"})", "4,3"},
        {R"({"PAGINATED":true})", "25,24,23,22,21,20,19,18,17,16"},
        {R"({"PAGINATED":true,"PAGESIZE":10,"PAGENUMBER":3})", "5,4,3,2,1"},
        {R"({"PAGINATED":true,"PAGESIZE":10,"PAGENUMBER":4})", ""},
        {R"({"PAGINATED":false,"PAGESIZE":0,"PAGENUMBER":0,"CAISSE_SESSION":"S"})", "4,3"},
    };
    for (const Case& c : cases) EXPECT_EQ(ids_of(c.body), c.ids) << c.body;

    // Sizes and page numbers start at 1. 9223372036854775808 is 2^63, one too many for a signed
    // 64-bit integer. In the last body the rows to skip are 4294967296 * (8589934593 - 1) = 2^65,
    // which overflows 64 bits. Each case is answered with 500 and does not wrap round to some
    // other page.
    for (const char* body :
         {R"({"PAGINATED":true,"PAGESIZE":0})", R"({"PAGINATED":true,"PAGENUMBER":0})",
          R"({"PAGINATED":true,"PAGESIZE":9223372036854775808})",
          R"({"PAGINATED":true,"PAGESIZE":4294967296,"PAGENUMBER":8589934593})"}) {
        auto r = post("/api/cashdesk/pdevice/get", body);
        EXPECT_EQ(r.status, 500) << body;
        EXPECT_TRUE(r.body.starts_with(R"({"HttpStatusCode":500,"Message":")")) << r.body;
    }
}

TEST_F(Devices, DebugLineShowsTheFiltersAndTheSecretKeyGoesNowhere) {
    const std::string secret = "SECRET-KEY-0123";
    // Capturing starts before the first request, so output from the sync, the update and the list
    // is all searched for the key.
    testing::internal::CaptureStdout();
    ASSERT_EQ(
        post("/api/cashdesk/pdevice/sync",
             R"([{"ID":1,"CAISSEGID":"G","CAISSE_SESSION_OFFLINE_TRRSA_PK":")" + secret + "\"}]")
            .status,
        201);
    auto updated = post("/api/cashdesk/pdevice/update/1",
                        R"({"CAISSEGID":"G","CAISSE_SESSION_OFFLINE_TRRSA_PK":")" + secret + "\"}");
    auto listed = post("/api/cashdesk/pdevice/get",
                       R"({"DEBUG":true,"PAGINATED":true,"CAISSEGID":"G","ID":1})");
    // The capture ends before the checks, so that their own failure output goes to the console.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(updated.status, 200);
    // Stored and answered as received.
    EXPECT_EQ(column(1, "CAISSE_SESSION_OFFLINE_TRRSA_PK"), "'" + secret + "'");
    EXPECT_NE(listed.body.find(secret), std::string::npos);
    EXPECT_EQ(out.find(secret), std::string::npos) << out;
    // Starting with this text also shows that the sync and the update printed nothing ahead of it.
    EXPECT_TRUE(out.starts_with("Generated SQL Query: SELECT ")) << out;
    // The printed query has the filter values filled in and ends after ORDER BY, so it carries no
    // page limit although the request asked for paging.
    EXPECT_TRUE(out.ends_with(
        R"( FROM "P_DEVICE" WHERE "P_DEVICE"."ID" = 1 AND "P_DEVICE"."CAISSEGID" = 'G' ORDER BY )"
        R"("P_DEVICE"."ID" DESC)"
        "\n"))
        << out;
}

TEST_F(Devices, FrameRefusalsAndDeleteAll) {
    struct Case {
        const char* path;
        const char* body;
        const char* content_type;
        int status;
        const char* answer_start;
    };
    // A content type ending in +json counts as JSON: that case gets past 415 and fails on its
    // record. Errors in a list name the record by its index from 0. A flag must be a JSON boolean,
    // so 1 is refused, and a negative PAGESIZE fails while the body is read, before any paging is
    // worked out.
    const Case cases[] = {
        {"/api/cashdesk/pdevice/get", "{}", "", 415,
         "Expected request with `Content-Type: application/json`"},
        {"/api/cashdesk/pdevice/sync", "[]", "text/plain", 415,
         "Expected request with `Content-Type: application/json`"},
        {"/api/cashdesk/pdevice/get", "{} x", "application/json", 400,
         "Failed to parse the request body as JSON: "},
        {"/api/cashdesk/pdevice/sync", "{}", "application/json", 422,
         "Failed to deserialize the JSON body into the target type: "},
        {"/api/cashdesk/pdevice/sync", R"([{}, {"CAISSE_SESSION_ETAT":"1"}])",
         "application/vnd.api+json", 422,
         "Failed to deserialize the JSON body into the target type: [1].CAISSE_SESSION_ETAT: "},
        {"/api/cashdesk/pdevice/sync", R"([{"VTQ_AGENT_REQUIRED":1}])", "application/json", 422,
         "Failed to deserialize the JSON body into the target type: [0].VTQ_AGENT_REQUIRED: "},
        {"/api/cashdesk/pdevice/get", R"({"PAGESIZE":-1})", "application/json", 422,
         "Failed to deserialize the JSON body into the target type: PAGESIZE: "},
    };
    for (const Case& c : cases) {
        auto r = post(c.path, c.body, c.content_type);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.body << ": " << r.body;
        EXPECT_TRUE(r.body.starts_with(c.answer_start))
            << c.path << " " << c.body << ": " << r.body;
        // These refusals are plain text, whereas errors from the database work come as a JSON
        // message.
        EXPECT_EQ(r.header_or("content-type"), "text/plain; charset=utf-8") << c.body;
    }
    // The valid first record of the two-record body was not stored either: the whole list is read
    // before anything is inserted.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM P_DEVICE"), "0");

    ASSERT_EQ(post("/api/cashdesk/pdevice/sync", records({1, 2})).status, 201);
    // This route looks at neither the body nor its content type. The first round empties the
    // table, and the later ones succeed with nothing left to delete.
    for (const char* content_type : {"application/json", "", "text/plain"}) {
        auto r = post("/api/cashdesk/pdevice/delete_all", "not json", content_type);
        EXPECT_EQ(r.status, 201);
        EXPECT_EQ(r.body, R"({"status":"success"})");
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM P_DEVICE"), "0");
}

}  // namespace
