// POST /api/cashdesk/sync-down over sockets: a whole generated object and its repetition, the
// steps' failures with their lines and the state they leave, the missing data sets, the bodies
// that are not JSON, the error report's domain tag and two runs at once.
#include "syncdown_api.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../report_receiver.hpp"
#include "json/body.hpp"
#include "lib/error_reporting.hpp"

using namespace vtq;
using namespace vtq::test;

namespace {

// The generator lives beside the repository, one level above the source root, so a checkout may
// not have it. A test that runs it has to look for the file first.
const std::filesystem::path kGenerator =
    std::filesystem::path(VTQ_SOURCE_DIR) / ".." / "shared" / "tools" / "gen_data.py";

constexpr std::string_view kSuccess = R"({"status":"success"})";
// This text stops right after the StackTrace key because the trace differs from run to run. Tests
// compare it as the start of the body, never as the whole body.
constexpr std::string_view kPanicStart =
    R"({"HttpStatusCode":500,"Message":"called `Option::unwrap()` on a `None` value","StackTrace":)";

std::string text_of(const json::Value& v) { return json::to_json_text(v); }

// Builds a new object from the members whose name differs from `key` and leaves the argument as it
// was. A key that is not there gives a plain copy, so a misspelt name would quietly test a
// complete body.
json::Value erase_key(const json::Value& object, std::string_view key) {
    json::Value out = json::Value::object();
    for (const auto& m : object.members())
        if (m.name.as_string() != key) out.insert(m.name.as_string(), m.value);
    return out;
}

// The NOT NULL refusal of a column, as the answer and the lines show it.
std::string not_null(std::string_view column) {
    // 1299 is SQLite's extended code for a NOT NULL constraint: 19 for a constraint, plus 5 times
    // 256. `column` must be written as TABLE.COLUMN, as SQLite names it.
    return "error returned from database: (code: 1299) NOT NULL constraint failed: " +
           std::string(column);
}

class SyncDown : public SyncDownApi {
  protected:
    // The tables filled with tag 1, the state every test then changes.
    void seed() {
        // Stops at a run that fails or leaves a table with another tag, since the tests read tag 1
        // as "kept its old rows". ASSERT_EQ needs a function that returns nothing, so the answer
        // cannot be handed to the caller.
        auto first = sync(complete_body(1));
        ASSERT_EQ(first.response.status, 201) << first.response.body;
        // The last step is 30, so a first old step of 31 puts each table on the `now` side. Tests
        // use the same 31 to say that a run went through to its end.
        ASSERT_EQ(tags(), expected_tags(31, 1, 1));
    }
};

// ---------------------------------------------------------------------------- whole objects

TEST_F(SyncDown, CompleteGeneratedObjectThenItsRepetition) {
    if (!std::filesystem::exists(kGenerator))
        GTEST_SKIP() << "no data generator beside the repository";
    const auto file = dir_->path() / "syncdown.json";
    // The single quotes let both paths hold blanks. The generator's own output is thrown away, so
    // only its exit status tells whether it worked.
    const std::string cmd = "python3 '" + kGenerator.string() + "' syncdown --scale S --out '" +
                            file.string() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string body = read_file(file);
    // The text is posted as the generator wrote it. This parsed copy serves only to work out the
    // expected row counts and the first print model's key.
    auto posted = json::read_json<json::Value>(body);
    ASSERT_TRUE(posted);

    // Counts are kept as text because they are compared with what scalar() reads from the
    // database. A one-object data set counts as one row, while a list counts as its number of
    // elements.
    std::map<std::string, std::string> counts;
    for (const auto& d : data_sets()) {
        const json::Value* v = posted->find(d.key);
        ASSERT_NE(v, nullptr) << d.key;
        counts[std::string(d.table->name())] = d.one_object ? "1" : std::to_string(v->size());
    }
    auto count_rows = [&] {
        std::map<std::string, std::string> out;
        for (const auto& d : data_sets()) {
            out[std::string(d.table->name())] =
                scalar("SELECT COUNT(*) FROM \"" + std::string(d.table->name()) + "\"");
        }
        return out;
    };
    // The highest key of each table at the moment of the call. It has to be called between the two
    // runs, because the second one replaces the rows it reads.
    auto max_ids = [&] {
        std::map<std::string, std::string> out;
        for (const auto& d : data_sets()) {
            out[std::string(d.table->name())] =
                scalar("SELECT MAX(ID) FROM \"" + std::string(d.table->name()) + "\"");
        }
        return out;
    };

    auto first = sync(body);
    EXPECT_EQ(first.response.status, 201);
    EXPECT_EQ(first.response.body, kSuccess);
    EXPECT_EQ(first.response.header_or("content-type"), "application/json");
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(count_rows(), counts);
    const auto before = max_ids();

    auto again = sync(body);
    EXPECT_EQ(again.response.status, 201);
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(count_rows(), counts);
    // Every row is new: numbered after the highest key the table has held.
    for (const auto& d : data_sets()) {
        // The keys of this table are texts taken from the posted data, so no numbering can be
        // checked and std::stol has no number to read.
        if (d.table == &tbl::p_modele_impression) continue;
        const std::string t(d.table->name());
        // If the first run left keys 1 to 3, the second must start at 4 or higher; numbering that
        // began again after the delete would give 1 and fail here. The check needs at least one
        // row per table, as MIN and MAX of an empty table are NULL.
        EXPECT_GT(std::stol(scalar("SELECT MIN(ID) FROM \"" + t + "\"")), std::stol(before.at(t)))
            << t;
    }
    // The print models keep the keys of the data.
    const json::Value* models = posted->find("MODELES_IMPRESSION");
    // The rowid follows the order of insertion, so the first row must come from the first element
    // of the posted list.
    EXPECT_EQ(scalar("SELECT ID FROM P_MODELE_IMPRESSION ORDER BY rowid LIMIT 1"),
              models->items().front().find("ID")->as_string());
}

TEST_F(SyncDown, ExtraKeysAnywhereAreIgnored) {
    seed();
    json::Value body = complete_body(2);
    body.insert("NOT_A_DATA_SET", json::Value::array());
    json::Value clients = json::Value::array();
    json::Value client = valid_element(tbl::f_client, 2);
    // valid_element() leaves out columns that the sync-down does not write, so the key and CA_NUM
    // have to be put in by hand to show that their posted values go nowhere.
    client.insert("ID", json::Value::from_i64(999999));
    client.insert("CA_NUM", json::Value::string("CA1"));
    client.insert("SOMETHING_ELSE", json::Value::object());
    clients.push_back(std::move(client));
    body.insert("CLIENTS", std::move(clients));
    auto a = sync(body);
    ASSERT_EQ(a.response.status, 201) << a.response.body;
    EXPECT_EQ(tags(), expected_tags(31, 2, 2));
    // The key and CA_NUM are never taken from the data.
    EXPECT_EQ(scalar("SELECT quote(CA_NUM) FROM F_CLIENT"), "NULL");
    // The seed and this run store one client each, so a key numbered by the table stays far below
    // the posted 999999. Reaching that number would mean the posted key was used.
    EXPECT_LT(std::stol(scalar("SELECT ID FROM F_CLIENT")), 999999);
}

// ---------------------------------------------------------------------------- failures

TEST_F(SyncDown, FailureInTheThirdChunkOfAMiddleTable) {
    seed();
    json::Value body = complete_body(2);
    json::Value clients = json::Value::array();
    // Index 229 is the 230th of 250 elements. With chunks of 100, for example, it lies in the
    // third one, after 200 good rows have been inserted, which is what makes the rollback visible.
    for (int i = 0; i < 250; ++i) {
        json::Value c = valid_element(tbl::f_client, 2);
        // Without the key, the integer conversion writes its KEY I32 line and yields NULL, which
        // the column refuses. erase_key() works on a copy, so `c` is moved from only in the other
        // branch.
        clients.push_back(i == 229 ? erase_key(c, "N_CATTARIF") : std::move(c));
    }
    body.insert("CLIENTS", std::move(clients));
    auto a = sync(body);
    const std::string refusal = not_null("F_CLIENT.N_CATTARIF");
    EXPECT_EQ(a.response.status, 400);
    // The answer carries the error's plain message. Standard error shows the same refusal twice:
    // wrapped in Exec("...") on the step's line, then in the plain form on the closing line.
    EXPECT_EQ(a.response.body, R"({"Message":"Execution Error: )" + refusal + R"(","status":400})");
    EXPECT_EQ(a.out, "KEY I32 : N_CATTARIF\n");
    EXPECT_EQ(a.err, "Sync clients : Exec(\"" + refusal +
                         "\")\nErreur lors de la synchronisation des données: Execution Error: " +
                         refusal + "\n");
    // The failing table keeps its old rows, not the first two chunks.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM F_CLIENT"), "1");
    // CLIENTS is step 7, so steps 1 to 6 keep their new rows and steps 7 to 30 their old ones. A
    // failure undoes its own table, not the steps before it, and ends the run.
    EXPECT_EQ(tags(), expected_tags(7, 2, 1));
}

TEST_F(SyncDown, FailureInASubTableOfTheSpecialTariffs) {
    seed();
    json::Value body = complete_body(2);
    json::Value fam = valid_element(tbl::f_famclient, 2);
    // FC_REMISE is an integer column, and 2.5 is a number but no integer. It becomes NULL without
    // a KEY I32 line, which is why standard output must stay empty below.
    fam.insert("FC_REMISE", json::Value::from_f64(2.5));  // NULL without a line
    json::Value list = json::Value::array();
    list.push_back(std::move(fam));
    body.insert("FAMCLIENTS", std::move(list));
    auto a = sync(body);
    const std::string refusal = not_null("F_FAMCLIENT.FC_REMISE");
    EXPECT_EQ(a.response.status, 400);
    EXPECT_EQ(a.out, "");
    // A refused insert in this step is told three times: by the sub-table, by the step around it
    // and by the closing line.
    EXPECT_EQ(a.err, "Sync spectarifs FFAMCLIENTS : Exec(\"" + refusal +
                         "\")\nSync spectarifs : Exec(\"" + refusal +
                         "\")\nErreur lors de la synchronisation des données: Execution Error: " +
                         refusal + "\n");
    // Step 16 fills F_ARTCLIENT, F_FAMCLIENT, F_FAMTARIF and F_FAMTARIFQTE, one after the other.
    // The first was already replaced when the second failed and is not rolled back, hence its
    // override; the other three keep tag 1.
    EXPECT_EQ(tags(), expected_tags(16, 2, 1, {{"F_ARTCLIENT", 2}}));
}

TEST_F(SyncDown, FailureInASubTableOfTheTaxes) {
    seed();
    json::Value body = complete_body(2);
    json::Value list = json::Value::array();
    // A text has no members, so each column of this element counts as missing. All eight integer
    // keys are named on standard output before the insert is tried, and the refusal then names
    // CBMARQ, the first NOT NULL column it meets.
    list.push_back(json::Value::string("not an object"));
    body.insert("ARTCOMPTAS", std::move(list));
    auto a = sync(body);
    const std::string refusal = not_null("F_ARTCOMPTA.CBMARQ");
    EXPECT_EQ(a.response.status, 400);
    // The lines of the element's integer keys, in column order.
    EXPECT_EQ(a.out,
              "KEY I32 : CBMARQ\nKEY I32 : N_CATCOMPTA\nKEY I32 : DL_TYPETAXE1\nKEY I32 : "
              "DL_TYPETAUX1\nKEY I32 : DL_TYPETAXE2\nKEY I32 : DL_TYPETAUX2\nKEY I32 : "
              "DL_TYPETAXE3\nKEY I32 : DL_TYPETAUX3\n");
    // Unlike the special tariffs, the taxes write no line for the sub-table, only the step's line
    // and the closing one.
    EXPECT_EQ(a.err, "Sync taxes : Exec(\"" + refusal +
                         "\")\nErreur lors de la synchronisation des données: Execution Error: " +
                         refusal + "\n");
    // Of the three tables in step 20, F_TAXE comes first and is already new. F_ARTCOMPTA failed
    // and F_FAMCOMPTA was not reached.
    EXPECT_EQ(tags(), expected_tags(20, 2, 1, {{"F_TAXE", 2}}));
}

TEST_F(SyncDown, FailingDeleteInTheSpecialTariffsWritesOnlyTheStepsLine) {
    seed();
    // The trigger makes the delete fail rather than an insert. It fires once per row, so it needs
    // the row that seed() left in F_FAMTARIF; on an empty table the delete would succeed.
    exec(
        "CREATE TRIGGER no_delete BEFORE DELETE ON F_FAMTARIF BEGIN SELECT RAISE(ABORT, 'kept'); "
        "END;");
    auto a = sync(complete_body(2));
    EXPECT_EQ(a.response.status, 400);
    // rfind() from position 0 finds the text only at the very start. The SQLite code is left out
    // of both comparisons, so only the words around it are fixed.
    EXPECT_EQ(a.err.rfind("Sync spectarifs : Exec(\"error returned from database: (code: ", 0), 0u)
        << a.err;
    EXPECT_NE(a.err.find(") kept\")\nErreur lors de la synchronisation des données: Execution "
                         "Error: error returned from database: (code: "),
              std::string::npos)
        << a.err;
    // The sub-table's own line belongs to refused inserts. A failed delete goes straight to the
    // step's line.
    EXPECT_EQ(a.err.find("FFAMTARIFS"), std::string::npos);
    // The delete of F_FAMTARIF comes after the first two tables of the step have been replaced, so
    // both hold tag 2 although the step failed.
    EXPECT_EQ(tags(), expected_tags(16, 2, 1, {{"F_ARTCLIENT", 2}, {"F_FAMCLIENT", 2}}));
}

TEST_F(SyncDown, AFailedRunIsFollowedByAWholeNewRun) {
    seed();
    json::Value body = complete_body(2);
    // A null PARAMS is not treated as a missing data set. It reads as an object without keys, so
    // CBMARQ is named on standard output, becomes NULL and is refused by the database.
    body.insert("PARAMS", json::Value());
    auto failed = sync(body);
    EXPECT_EQ(failed.response.status, 400);
    EXPECT_EQ(failed.out, "KEY I32 : CBMARQ\n");
    EXPECT_EQ(failed.err.rfind("Sync params : Exec(", 0), 0u) << failed.err;
    // No step comes before 1, so each table is expected to hold the seed's tag; a failure in the
    // first step leaves the whole database as it was.
    EXPECT_EQ(tags(), expected_tags(1, 2, 1));
    // Tag 3 differs from both the seed and the failed body, so rows left over from either would
    // show.
    auto next = sync(complete_body(3));
    EXPECT_EQ(next.response.status, 201);
    EXPECT_EQ(tags(), expected_tags(31, 3, 3));
}

// ---------------------------------------------------------------------------- missing data sets

struct MissingCase {
    std::string name;
    // Kept as text rather than as an object, since some cases post an array or a bare string.
    std::string body;  // the posted text
    int first_old;     // the first step whose tables keep their rows
};
// A failing case prints as its name, not as the bytes of its record.
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

std::string without(std::string_view key) { return text_of(erase_key(complete_body(2), key)); }
// Relies on insert() putting `v` in place of the value that complete_body() gave the same key.
std::string with(std::string_view key, json::Value v) {
    json::Value body = complete_body(2);
    body.insert(key, std::move(v));
    return text_of(body);
}

class SyncDownMissingDataSet : public SyncDown,
                               public ::testing::WithParamInterface<MissingCase> {};

TEST_P(SyncDownMissingDataSet, EndsWithThePanicAnswerAfterTheStepsBefore) {
    seed();
    auto a = sync(GetParam().body);
    EXPECT_EQ(a.response.status, 500);
    EXPECT_EQ(a.response.body.rfind(kPanicStart, 0), 0u) << a.response.body;
    // A step that fails writes a "Sync ..." line and a closing line; a run that ends in the panic
    // answer writes neither. Standard error is searched rather than compared, so other text there
    // does not matter.
    EXPECT_EQ(a.err.find("Sync "), std::string::npos) << a.err;
    EXPECT_EQ(a.err.find("Erreur lors de la synchronisation"), std::string::npos) << a.err;
    EXPECT_EQ(tags(), expected_tags(GetParam().first_old, 2, 1));
}

// FAMTARIFQTES is the fourth list of step 16, yet its absence leaves all four tables old: the step
// fetches its lists before it replaces any table. FAMCOMPTAS in step 20 behaves alike. This
// differs from a refused insert, which keeps the sub-tables already done. Steps 25 and 26 also
// panic on a value that is there but is not an array.
INSTANTIATE_TEST_SUITE_P(
    SyncDown, SyncDownMissingDataSet,
    ::testing::Values(MissingCase{"EmptyObject", "{}", 1}, MissingCase{"AnArray", "[]", 1},
                      MissingCase{"AText", "\"PARAMS\"", 1},
                      MissingCase{"NoPanels", without("PANELS"), 3},
                      MissingCase{"NoDevises", without("DEVISES"), 5},
                      MissingCase{"NoFamTarifQtes", without("FAMTARIFQTES"), 16},
                      MissingCase{"NoArtClients", without("ARTCLIENTS"), 16},
                      MissingCase{"NoFamComptas", without("FAMCOMPTAS"), 20},
                      MissingCase{"NoPDossier", without("PDOSSIER"), 24},
                      MissingCase{"ChampsLibreNull", with("CHAMPSLIBRE", json::Value()), 25},
                      MissingCase{"ChampsLibreObject", with("CHAMPSLIBRE", json::Value::object()),
                                  25},
                      MissingCase{"ModelesObject", with("MODELES", json::Value::object()), 26},
                      MissingCase{"NoVxParams", without("VX_PARAMS"), 30}),
    [](const auto& info) { return info.param.name; });

// A list data set that is not an array empties its table (steps other than 25 and 26).
struct NotAListCase {
    std::string name;
    std::string key;
    json::Value value;
};
void PrintTo(const NotAListCase& c, std::ostream* os) { *os << c.name; }

class SyncDownNotAList : public SyncDown, public ::testing::WithParamInterface<NotAListCase> {};

TEST_P(SyncDownNotAList, EmptiesTheTableAndTheRunGoesOn) {
    seed();
    auto a = sync(with(GetParam().key, GetParam().value));
    ASSERT_EQ(a.response.status, 201) << a.response.body;
    const auto& d = data_set_of(GetParam().key);
    // Counted apart because tag_of() answers -1 both for an empty table and for rows that differ,
    // so the tag alone would not prove that the table is empty.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM \"" + std::string(d.table->name()) + "\""), "0");
    // The emptied table shows as -1 and the others as 2, so the steps after it still ran.
    EXPECT_EQ(tags(), expected_tags(31, 2, 2, {{std::string(d.table->name()), -1}}));
}

// An empty CHAMPSLIBRE belongs here because it is an array and so passes step 25. Its null and
// object forms end in the panic answer instead and stand among the missing data sets.
INSTANTIATE_TEST_SUITE_P(
    SyncDown, SyncDownNotAList,
    ::testing::Values(NotAListCase{"PanelsEmpty", "PANELS", json::Value::array()},
                      NotAListCase{"PanelsNull", "PANELS", json::Value()},
                      NotAListCase{"DevicesObject", "DEVICES", json::Value::object()},
                      NotAListCase{"ClientsText", "CLIENTS", json::Value::string("x")},
                      NotAListCase{"FamClientsNumber", "FAMCLIENTS", json::Value::from_i64(5)},
                      NotAListCase{"TaxesBoolean", "TAXES", json::Value(true)},
                      NotAListCase{"ModelesImpressionNull", "MODELES_IMPRESSION", json::Value()},
                      NotAListCase{"ArtModelesNull", "ARTMODELES", json::Value()},
                      NotAListCase{"SouchesVenteObject", "SOUCHESVENTE", json::Value::object()},
                      NotAListCase{"ChampsLibreEmpty", "CHAMPSLIBRE", json::Value::array()}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------- not JSON

TEST_F(SyncDown, ABodyThatIsNotJsonIsRefusedBeforeAnyTableIsTouched) {
    seed();
    std::string body = text_of(complete_body(2));
    // The stray letter comes after a complete object, so each data set can be read before the
    // error is met. Tables replaced while reading would already hold tag 2 by then.
    body += " x";
    auto a = sync(body);
    EXPECT_EQ(a.response.status, 400);
    EXPECT_EQ(a.response.header_or("content-type"), "text/plain; charset=utf-8");
    // The expected text comes from the project's own body reader given the same bytes, so a change
    // of its wording does not break this test.
    EXPECT_EQ(a.response.body, json::read_body<json::Value>(body).error().text);
    EXPECT_EQ(tags(), expected_tags(31, 1, 1));

    // Sent without sync(), which would add a JSON content type of its own. The body is valid, so
    // the 415 can only come from the header.
    auto plain = http_request(server_->port(), "POST", "/api/cashdesk/sync-down",
                              {{"Content-Type", "text/plain"}}, text_of(complete_body(2)));
    EXPECT_EQ(plain.status, 415);
    EXPECT_EQ(tags(), expected_tags(31, 1, 1));
}

// A client that stops sending halfway, while the run reads the body as it arrives: the body's
// refusal, nothing left in the folder, every table kept, and the next whole body served.
TEST_F(SyncDown, ABodyCutShortIsRefusedAndNoTableIsTouched) {
    seed();
    const std::string body = text_of(complete_body(2));
    {
        // The block ends the connection's life before the folder is searched and the next body is
        // sent.
        HttpConnection c(server_->port());
        const std::string request = HttpConnection::request_text(
            "POST", "/api/cashdesk/sync-down", {{"Content-Type", "application/json"}}, body);
        // The request is composed for the whole body, then sent without its last half. With 150
        // bytes of head and a body of 1000, 650 bytes go out: the full head and 500 bytes of the
        // body.
        ASSERT_TRUE(c.send_all(std::string_view(request).substr(0, request.size() - body.size() / 2)));
        // Only the sending side ends here, because the answer is still read from the same
        // connection.
        c.stop_sending();
        auto r = c.read_response();
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body,
                  "Failed to buffer the request body: error reading a body from connection");
    }
    EXPECT_EQ(tags(), expected_tags(31, 1, 1));
    // Searches subfolders too, for any entry whose name starts with "sync-down", so a partly
    // received body left on disk would be found.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_->path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("sync-down")) << entry.path();
    }
    auto again = sync(body);
    EXPECT_EQ(again.response.status, 201) << again.response.body;
    EXPECT_EQ(tags(), expected_tags(31, 2, 2));
}

// ---------------------------------------------------------------------------- report and header

struct DomainCase {
    std::string name;
    // No value means that the header is not sent at all, which is not the same as sending it
    // empty.
    std::optional<std::string> header;
    std::string tag;  // as the event's JSON writes it
};
void PrintTo(const DomainCase& c, std::ostream* os) { *os << c.name; }

class SyncDownReport : public SyncDown, public ::testing::WithParamInterface<DomainCase> {
  protected:
    // Runs even when an ASSERT has ended the test early, so reporting switched on by one case does
    // not carry over into the next.
    void TearDown() override {
        close_error_reporting();
        SyncDown::TearDown();
    }
};

TEST_P(SyncDownReport, FailureIsReportedUnderTheRequestsDomain) {
    // The receiver has to exist before reporting starts, since the address to report to is asked
    // from it.
    Receiver receiver;
    ASSERT_TRUE(init_error_reporting({.dsn = receiver.dsn()}));
    json::Value body = complete_body(2);
    body.insert("PARAMS", json::Value());
    std::vector<std::pair<std::string, std::string>> headers;
    if (GetParam().header) headers.emplace_back("x-vtq-domain-id", *GetParam().header);
    auto a = sync(body, headers);
    ASSERT_EQ(a.response.status, 400);
    auto got = receiver.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    const std::string event = event_of(got[0]);
    // The tag is compared as raw JSON text. This is why the case with a tab expects a backslash
    // and a t where the header held one tab character.
    EXPECT_TRUE(has(event, R"("tags":{"DOMAINE":")" + GetParam().tag + "\"}")) << event;
    EXPECT_TRUE(has(event, R"({"type":"Exec","value":"Execution Error: )" +
                               not_null("P_PARAMS.CBMARQ") + "\"}"))
        << event;
}

// A value with a letter outside ASCII is reported like an absent header, with an empty tag. A tab
// inside the value is kept.
INSTANTIATE_TEST_SUITE_P(SyncDown, SyncDownReport,
                         ::testing::Values(DomainCase{"Absent", std::nullopt, ""},
                                           DomainCase{"Plain", "tenant-42", "tenant-42"},
                                           DomainCase{"TabBetweenWords", "a\tb", "a\\tb"},
                                           DomainCase{"AccentedLetter", "caf\xc3\xa9", ""}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------- concurrency

TEST_F(SyncDown, TwoRunsAtOnceDoNotInterleave) {
    seed();
    // 300 rows in two middle tables make each run longer, which gives the two more chance to
    // overlap than one row per table would.
    auto body_of = [](int tag) {
        json::Value body = complete_body(tag);
        body.insert("CLIENTS", valid_list(tbl::f_client, tag, 300));
        body.insert("ARTICLES", valid_list(tbl::f_article, tag, 300));
        return text_of(body);
    };
    const std::string two = body_of(2), three = body_of(3);
    // Only the responses are filled. sync() cannot be used from two threads, because GoogleTest's
    // capture of the standard streams is process-wide and allows one capture of a stream at a
    // time.
    SyncAnswer a, b;
    std::thread first([&] {
        a.response = http_request(server_->port(), "POST", "/api/cashdesk/sync-down",
                                  {{"Content-Type", "application/json"}}, two);
    });
    std::thread second([&] {
        b.response = http_request(server_->port(), "POST", "/api/cashdesk/sync-down",
                                  {{"Content-Type", "application/json"}}, three);
    });
    first.join();
    second.join();
    EXPECT_EQ(a.response.status, 201);
    EXPECT_EQ(b.response.status, 201);
    // Every table holds one run's rows, the same run for all, never both.
    const int last = tag_of(tbl::f_client);
    // Either run may finish last, so both tags are right. A mix of rows from both runs makes
    // tag_of() answer -1, which stops the test here.
    ASSERT_TRUE(last == 2 || last == 3) << last;
    EXPECT_EQ(tags(), expected_tags(31, last, last));
    // 600 rows would mean that one run inserted without deleting the rows of the other. The tag
    // check alone cannot tell how many rows there are.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM F_CLIENT"), "300");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM F_ARTICLE"), "300");
}

}  // namespace
