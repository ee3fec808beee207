// What the sync-down stores for each conversion kind, over sockets: one element of a table with
// one column's value replaced, the stored value (as SQLite quotes it, so that 12 and 12.0 differ)
// and the lines on standard output. Then the one-object data sets, the print models' own keys and
// the device rules.
#include <gtest/gtest.h>

#include <optional>

#include "json/body.hpp"
#include "syncdown_api.hpp"

using namespace vtq;
using namespace vtq::test;

namespace {

// Throws on text that does not parse, so a slip in a case's own JSON ends that test instead of
// posting something unintended.
json::Value parsed(std::string_view text) {
    auto v = json::read_json<json::Value>(text);
    if (!v) throw std::invalid_argument(std::string(text));
    return std::move(*v);
}

// The cash desk's switches with the first one given as the number 1, which the flag kind refuses.
std::string text_of_fn_params_with_number_switch() {
    json::Value v = valid_element(tbl::fn_params, 1);
    v.insert("FN_TIMBRE_ENABLED", json::Value::from_i64(1));
    return json::to_json_text(v);
}

// A complete body whose data set `key` is the one element `element`.
json::Value body_with_element(std::string_view key, json::Value element) {
    // Meant for the list data sets, since the element is wrapped in an array. The one-object sets
    // are inserted directly by their tests. The other data sets stay valid, so any line or refusal
    // comes from this element.
    json::Value body = complete_body(1);
    json::Value list = json::Value::array();
    list.push_back(std::move(element));
    body.insert(key, std::move(list));
    return body;
}

// Integers sent as JSON numbers are cut to 32 bits: 4294967297 is 2^32 + 1 and is stored as 1,
// while 2147483648 becomes -2147483648. From 2^63 on they give NULL. Integers sent as text are not
// cut: "2147483648" is out of range and gives NULL, while "-2147483648" just fits.
struct KindCase {
    std::string name;
    std::string key;                   // the data set
    std::string column;                // the column whose value is replaced
    // "5" here is a number and "\"5\"" a string. Leaving the key out is not the same as sending
    // null: a JSON column then holds SQL NULL in the first case and the text 'null' in the second.
    std::optional<std::string> value;  // JSON text; nullopt: the key is left out
    // quote() keeps the type visible: a decimal column given 12 shows 12.0, a text stands in
    // single quotes, and NULL is bare.
    std::string stored;                // quote() of the stored value
    // Written for the integer kinds when the key is missing or its value is neither a number nor a
    // string. A number or string that does not convert, such as 5.0 or "4e2", gives NULL, or 0 in
    // the "or zero" kind, without a line.
    bool line = false;                 // "KEY I32 : <column>" written
};
// A failing case prints as its name, not as the bytes of its record.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

// Starts from the bare fixture without a seed, so the one row read back can only come from the run
// under test.
class SyncDownConversionKind : public SyncDownApi,
                               public ::testing::WithParamInterface<KindCase> {};

TEST_P(SyncDownConversionKind, StoresItsValue) {
    const KindCase& c = GetParam();
    const auto& d = data_set_of(c.key);
    json::Value element = valid_element(*d.table, 1);
    // The element is rebuilt without the column, and the new value is added only when the case has
    // one. This is how a missing key gets tested.
    json::Value changed = json::Value::object();
    for (const auto& m : element.members())
        if (m.key() != c.column) changed.insert(m.key(), m.value);
    if (c.value) changed.insert(c.column, parsed(*c.value));
    if (d.table == &tbl::p_modele_impression && c.column != "ID") {
        changed.insert("ID", json::Value::string("M1"));
    }
    auto a = sync(body_with_element(c.key, std::move(changed)));
    ASSERT_EQ(a.response.status, 201) << a.response.body;
    // Reads a single value, which works because the data set holds one element and the run
    // replaces the table's rows.
    EXPECT_EQ(
        scalar("SELECT quote(\"" + c.column + "\") FROM \"" + std::string(d.table->name()) + "\""),
        c.stored);
    // The other columns all hold valid values, so standard output must be exactly this line or
    // nothing.
    EXPECT_EQ(a.out, c.line ? "KEY I32 : " + c.column + "\n" : "");
}

// Integers, texts, decimals and flags on P_DEVICE, whose columns all accept NULL.
const KindCase kKinds[] = {
    {"Integer_5", "DEVICES", "C_DO_SOUCHE", "5", "5"},
    {"Integer_String5", "DEVICES", "C_DO_SOUCHE", "\"5\"", "5"},
    {"Integer_5Point0", "DEVICES", "C_DO_SOUCHE", "5.0", "NULL"},
    {"Integer_String5Point0", "DEVICES", "C_DO_SOUCHE", "\"5.0\"", "NULL"},
    {"Integer_Exponent", "DEVICES", "C_DO_SOUCHE", "1e3", "NULL"},
    {"Integer_True", "DEVICES", "C_DO_SOUCHE", "true", "NULL", true},
    {"Integer_Null", "DEVICES", "C_DO_SOUCHE", "null", "NULL", true},
    {"Integer_Array", "DEVICES", "C_DO_SOUCHE", "[1]", "NULL", true},
    {"Integer_Object", "DEVICES", "C_DO_SOUCHE", "{}", "NULL", true},
    {"Integer_Missing", "DEVICES", "C_DO_SOUCHE", std::nullopt, "NULL", true},
    {"Integer_2Pow32Plus1", "DEVICES", "C_DO_SOUCHE", "4294967297", "1"},
    {"Integer_2Pow31", "DEVICES", "C_DO_SOUCHE", "2147483648", "-2147483648"},
    {"Integer_Minus2Pow31Minus1", "DEVICES", "C_DO_SOUCHE", "-2147483649", "2147483647"},
    {"Integer_2Pow63", "DEVICES", "C_DO_SOUCHE", "9223372036854775808", "NULL"},
    {"Integer_BeyondU64", "DEVICES", "C_DO_SOUCHE", "18446744073709551616", "NULL"},
    {"Integer_StringPlus42", "DEVICES", "C_DO_SOUCHE", "\"+42\"", "42"},
    {"Integer_String0042", "DEVICES", "C_DO_SOUCHE", "\"0042\"", "42"},
    {"Integer_StringMinus7", "DEVICES", "C_DO_SOUCHE", "\"-7\"", "-7"},
    {"Integer_StringEmpty", "DEVICES", "C_DO_SOUCHE", "\"\"", "NULL"},
    {"Integer_StringMinus", "DEVICES", "C_DO_SOUCHE", "\"-\"", "NULL"},
    {"Integer_StringLeadingBlank", "DEVICES", "C_DO_SOUCHE", "\" 42\"", "NULL"},
    {"Integer_String4e2", "DEVICES", "C_DO_SOUCHE", "\"4e2\"", "NULL"},
    {"Integer_String2Pow31", "DEVICES", "C_DO_SOUCHE", "\"2147483648\"", "NULL"},
    {"Integer_StringMinus2Pow31", "DEVICES", "C_DO_SOUCHE", "\"-2147483648\"", "-2147483648"},
    {"Text_Abc", "DEVICES", "CAISSE", "\"abc\"", "'abc'"},
    {"Text_Escaped", "DEVICES", "CAISSE", "\"caf\\u00e9 \\\"1\\\"\"", "'café \"1\"'"},
    {"Text_Empty", "DEVICES", "CAISSE", "\"\"", "''"},
    {"Text_Number", "DEVICES", "CAISSE", "12", "NULL"},
    {"Text_Array", "DEVICES", "DEVICES_SUPERVISEURS", "[{\"CO_NO\":1}]", "NULL"},
    {"Text_Missing", "DEVICES", "CAISSE", std::nullopt, "NULL"},
    {"Decimal_12", "DEVICES", "CAISSE_SESSION_OUVERTURE_FOND_CAISSE", "12", "12.0"},
    {"Decimal_0Point1", "DEVICES", "CAISSE_SESSION_OUVERTURE_FOND_CAISSE", "0.1", "0.1"},
    {"Decimal_String12Point50", "DEVICES", "CAISSE_SESSION_OUVERTURE_FOND_CAISSE", "\"12.50\"",
     "12.5"},
    {"Decimal_String1Point5e3", "DEVICES", "CAISSE_SESSION_OUVERTURE_FOND_CAISSE", "\"1.5e3\"",
     "1500.0"},
    {"Decimal_StringAbc", "DEVICES", "CAISSE_SESSION_OUVERTURE_FOND_CAISSE", "\"abc\"", "NULL"},
    {"Decimal_Negative", "DEVICES", "CAISSE_SESSION_OUVERTURE_FOND_CAISSE", "-3", "-3.0"},
    {"Decimal_TooLarge", "DEVICES", "CAISSE_SESSION_OUVERTURE_FOND_CAISSE", "1e30", "NULL"},
    {"Decimal_True", "DEVICES", "CAISSE_SESSION_OUVERTURE_FOND_CAISSE", "true", "NULL"},
    {"Decimal_Null", "DEVICES", "CAISSE_SESSION_OUVERTURE_FOND_CAISSE", "null", "NULL"},
    {"Flag_True", "DEVICES", "VTQ_AGENT_REQUIRED", "true", "1"},
    {"Flag_False", "DEVICES", "VTQ_AGENT_REQUIRED", "false", "0"},
    {"Flag_Number1", "DEVICES", "VTQ_AGENT_REQUIRED", "1", "NULL"},
    {"Flag_String1", "DEVICES", "VTQ_AGENT_REQUIRED", "\"1\"", "1"},
    {"Flag_String7", "DEVICES", "VTQ_AGENT_REQUIRED", "\"7\"", "7"},
    {"Flag_StringTrue", "DEVICES", "VTQ_AGENT_REQUIRED", "\"true\"", "NULL"},
    {"Flag_Missing", "DEVICES", "VTQ_AGENT_REQUIRED", std::nullopt, "NULL"},
    // A device's closing count is read back as JSON: only a text that is JSON is kept.
    {"DeviceCount_JsonText", "DEVICES", "CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS", "\"[1,2]\"",
     "'[1,2]'"},
    {"DeviceCount_NotJson", "DEVICES", "CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS", "\"abc\"", "NULL"},
    {"DeviceCount_EmptyText", "DEVICES", "CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS", "\"\"", "NULL"},
    {"DeviceCount_Array", "DEVICES", "CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS", "[1,2]", "NULL"},
    // JSON texts on P_REGLEMENT.R_MORE_PARAMS.
    {"Json_ObjectSorted", "MREGLEMENTS", "R_MORE_PARAMS", "{\"b\": 1, \"a\": [1, 2]}",
     "'{\"a\":[1,2],\"b\":1}'"},
    {"Json_NestedSorted", "MREGLEMENTS", "R_MORE_PARAMS",
     "{\"z\":{\"y\":1,\"x\":[{\"b\":0,\"a\":0}]}}",
     "'{\"z\":{\"x\":[{\"a\":0,\"b\":0}],\"y\":1}}'"},
    {"Json_RepeatedKey", "MREGLEMENTS", "R_MORE_PARAMS", "{\"a\":1,\"a\":2}", "'{\"a\":2}'"},
    {"Json_Null", "MREGLEMENTS", "R_MORE_PARAMS", "null", "'null'"},
    {"Json_String", "MREGLEMENTS", "R_MORE_PARAMS", "\"abc\"", "'\"abc\"'"},
    {"Json_StringEscapes", "MREGLEMENTS", "R_MORE_PARAMS", "\"\\u00e9\\n\\/\"", "'\"é\\n/\"'"},
    {"Json_Integer", "MREGLEMENTS", "R_MORE_PARAMS", "12", "'12'"},
    {"Json_Float", "MREGLEMENTS", "R_MORE_PARAMS", "2.50", "'2.5'"},
    {"Json_True", "MREGLEMENTS", "R_MORE_PARAMS", "true", "'true'"},
    {"Json_Missing", "MREGLEMENTS", "R_MORE_PARAMS", std::nullopt, "NULL"},
    // Integer or 0 on F_ARTMODELE.CBMARQ, text or empty on F_ARTICLE.AR_REF and the print
    // models' key.
    {"IntegerOr0_Missing", "ARTMODELES", "CBMARQ", std::nullopt, "0", true},
    {"IntegerOr0_Float", "ARTMODELES", "CBMARQ", "2.5", "0"},
    {"IntegerOr0_Text", "ARTMODELES", "CBMARQ", "\"x\"", "0"},
    {"IntegerOr0_Null", "ARTMODELES", "CBMARQ", "null", "0", true},
    {"IntegerOr0_3", "ARTMODELES", "CBMARQ", "3", "3"},
    {"TextOrEmpty_Number", "ARTICLES", "AR_REF", "12", "''"},
    {"TextOrEmpty_Missing", "ARTICLES", "AR_REF", std::nullopt, "''"},
    {"TextOrEmpty_Text", "ARTICLES", "AR_REF", "\"A1\"", "'A1'"},
    {"PrintModelKey_Text", "MODELES_IMPRESSION", "ID", "\"a25fefa8\"", "'a25fefa8'"},
    {"PrintModelKey_Number", "MODELES_IMPRESSION", "ID", "12", "''"},
    {"PrintModelKey_Missing", "MODELES_IMPRESSION", "ID", std::nullopt, "''"},
};

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique,
// hence spellings such as 5Point0 and Minus7.
INSTANTIATE_TEST_SUITE_P(SyncDown, SyncDownConversionKind, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------- one object

class SyncDownOneObject : public SyncDownApi {};

TEST_F(SyncDownOneObject, ParamsStoresItsTextsAsSentAndNullForTheOthers) {
    json::Value body = complete_body(1);
    // Each member shows one rule: the text "01" becomes the integer 1, a date text is stored as
    // sent, an array in a text column gives NULL and the posted key is ignored.
    // DATE_SYNCHRO_RUNNER is left out and so ends as NULL too.
    body.insert("PARAMS", parsed(R"({"CBMARQ":"01","DATE_SYNCHRO":"2025-06-16 08:00",
                                    "DISPLAY_DEVICE_MESSAGES":["x"],"ID":77})"));
    auto a = sync(body);
    ASSERT_EQ(a.response.status, 201) << a.response.body;
    // The last column compares the key with 77 and yields 1 when they differ, so the test does not
    // depend on which number the table hands out. rows() joins the columns of a row with a bar.
    EXPECT_EQ(rows("SELECT quote(CBMARQ), quote(DATE_SYNCHRO), quote(DATE_SYNCHRO_RUNNER), "
                   "quote(DISPLAY_DEVICE_MESSAGES), ID <> 77 FROM P_PARAMS"),
              std::vector<std::string>{"1|'2025-06-16 08:00'|NULL|NULL|1"});
}

struct RefusedObjectCase {
    std::string name;
    std::string key;
    std::string value;
    // Ends just before the Exec( part, which the test adds itself along with the refusal.
    std::string step_line;  // the step's failure line up to the error
    std::string refusal;    // the database's text
    std::string out;
};
void PrintTo(const RefusedObjectCase& c, std::ostream* os) { *os << c.name; }

class SyncDownRefusedObject : public SyncDownApi,
                              public ::testing::WithParamInterface<RefusedObjectCase> {};

TEST_P(SyncDownRefusedObject, FailsOnItsNotNullColumns) {
    const auto& c = GetParam();
    json::Value body = complete_body(1);
    // These are one-object data sets, so the value goes in as it is, without a list around it.
    body.insert(c.key, parsed(c.value));
    auto a = sync(body);
    // The same message ends the closing line on standard error and fills the answer. The step's
    // own line instead has the database's text inside Exec("...") and without the "Execution
    // Error: " prefix.
    const std::string message =
        "Execution Error: error returned from database: (code: 1299) " + c.refusal;
    EXPECT_EQ(a.response.status, 400);
    EXPECT_EQ(a.response.body, R"({"Message":")" + message + R"(","status":400})");
    EXPECT_EQ(a.out, c.out);
    EXPECT_EQ(a.err, c.step_line + "Exec(\"error returned from database: (code: 1299) " +
                         c.refusal +
                         "\")\nErreur lors de la synchronisation des données: " + message + "\n");
}

// null and [] both read as an object without keys, so CBMARQ is named on standard output and then
// refused as NULL. The number 1.0 is there but is no integer: it gives the same refusal with no
// line. The switch case passes CBMARQ and fails on the flag, a kind that writes no line.
INSTANTIATE_TEST_SUITE_P(
    SyncDown, SyncDownRefusedObject,
    ::testing::Values(
        RefusedObjectCase{"ParamsNull", "PARAMS", "null", "Sync params : ",
                          "NOT NULL constraint failed: P_PARAMS.CBMARQ", "KEY I32 : CBMARQ\n"},
        RefusedObjectCase{"ParamsCbmarqFloat", "PARAMS", R"({"CBMARQ":1.0})",
                          "Sync params : ", "NOT NULL constraint failed: P_PARAMS.CBMARQ", ""},
        RefusedObjectCase{
            "FnParamsNumberSwitch", "FN_PARAMS", text_of_fn_params_with_number_switch(),
            "Sync fnparams : ", "NOT NULL constraint failed: FN_PARAMS.FN_TIMBRE_ENABLED", ""},
        RefusedObjectCase{"VxParamsArray", "VX_PARAMS", "[]", "Sync vxparams : ",
                          "NOT NULL constraint failed: VX_PARAMS.CBMARQ", "KEY I32 : CBMARQ\n"}),
    [](const auto& info) { return info.param.name; });

struct DossierCase {
    std::string name;
    std::string value;
    std::string raison;  // quote(D_RAISONSOC)
};
void PrintTo(const DossierCase& c, std::ostream* os) { *os << c.name; }

class SyncDownDossier : public SyncDownApi, public ::testing::WithParamInterface<DossierCase> {};

TEST_P(SyncDownDossier, IsAlwaysExactlyOneRow) {
    // The first run leaves a row whose columns are filled from tag 1. Without it, the NULLs
    // expected below would not show that old values are gone.
    auto seeded = sync(complete_body(1));
    ASSERT_EQ(seeded.response.status, 201);
    json::Value body = complete_body(2);
    body.insert("PDOSSIER", parsed(GetParam().value));
    auto a = sync(body);
    ASSERT_EQ(a.response.status, 201) << a.response.body;
    // One entry in the vector means exactly one row. D_RCS is in none of the posted values, so its
    // NULL shows that the row was replaced and not updated column by column.
    EXPECT_EQ(rows("SELECT quote(D_RAISONSOC), quote(D_RCS) FROM P_DOSSIER"),
              std::vector<std::string>{GetParam().raison + "|NULL"});
}

// null, [] and 5 carry no keys, yet the run succeeds with a row of NULLs in both columns read.
// PARAMS and VX_PARAMS are refused in the like case because their CBMARQ is NOT NULL. Leaving
// PDOSSIER out altogether is another matter and ends in the panic answer.
INSTANTIATE_TEST_SUITE_P(
    SyncDown, SyncDownDossier,
    ::testing::Values(DossierCase{"NameOnly", R"({"D_RAISONSOC":"Verdal"})", "'Verdal'"},
                      DossierCase{"Null", "null", "NULL"}, DossierCase{"EmptyArray", "[]", "NULL"},
                      DossierCase{"Number", "5", "NULL"}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------- print models

class SyncDownPrintModels : public SyncDownApi {};

TEST_F(SyncDownPrintModels, TwoElementsWithoutATextKeyCollide) {
    json::Value list = json::Value::array();
    for (int i = 0; i < 2; ++i) {
        // Built one by one, since valid_list() would give each element a text key of its own, such
        // as "T1-0" and "T1-1", and nothing would collide.
        json::Value e = valid_element(tbl::p_modele_impression, 1);
        // A number is no text, so the key falls back to the empty string. Both elements end up
        // with the same key and the second insert is refused.
        e.insert("ID", json::Value::from_i64(12));
        list.push_back(std::move(e));
    }
    json::Value body = complete_body(1);
    body.insert("MODELES_IMPRESSION", std::move(list));
    auto a = sync(body);
    EXPECT_EQ(a.response.status, 400);
    // 1555 is SQLite's extended code for a primary key constraint: 19 plus 6 times 256. Its
    // message still says UNIQUE. Only the step's line is compared, not the closing one.
    EXPECT_EQ(a.err.rfind("Sync modeles_impression : Exec(\"error returned from database: (code: "
                          "1555) UNIQUE constraint failed: P_MODELE_IMPRESSION.ID\")\n",
                          0),
              0u)
        << a.err;
}

TEST_F(SyncDownPrintModels, AWholeModelIsStoredUnderItsOwnKey) {
    // The members of PARAMS_MODELE are posted with PIED before FORMAT, so that the stored text can
    // show the sorting of the keys.
    json::Value e = parsed(R"({"ID":"6f1c","LIBELLE":"Ticket 80 mm","DATE_CREATION":"2024-05-13",
        "SOMMEIL":false,"IS_DEFAULT":true,"PARAMS_MODELE":{"PIED":{"QRCODE":false},"FORMAT":80},
        "TYPE_MODELE_IMPRESSION":2})");
    auto a = sync(body_with_element("MODELES_IMPRESSION", std::move(e)));
    ASSERT_EQ(a.response.status, 201) << a.response.body;
    // Selecting all columns also fixes their number and order, so a column added to the table
    // changes the expected text. The flags are stored as 0 and 1, FORMAT now comes before PIED,
    // and the columns that were not posted are NULL.
    EXPECT_EQ(
        rows("SELECT * FROM P_MODELE_IMPRESSION"),
        std::vector<std::string>{
            R"(6f1c|Ticket 80 mm|2024-05-13|NULL|NULL|0|1|{"FORMAT":80,"PIED":{"QRCODE":false}}|2|NULL)"});
}

TEST_F(SyncDownPrintModels, AMissingTypeIsNamedThenRefused) {
    json::Value e = valid_element(tbl::p_modele_impression, 1);
    json::Value without = json::Value::object();
    // Copies all members but the type. Since nothing else is missing, exactly one KEY I32 line is
    // expected.
    for (const auto& m : e.members())
        if (m.key() != "TYPE_MODELE_IMPRESSION") without.insert(m.key(), m.value);
    auto a = sync(body_with_element("MODELES_IMPRESSION", std::move(without)));
    EXPECT_EQ(a.response.status, 400);
    EXPECT_EQ(a.out, "KEY I32 : TYPE_MODELE_IMPRESSION\n");
    // Only the start of the step's line is fixed here; the error that follows it is left open.
    EXPECT_EQ(a.err.rfind("Sync modeles_impression : ", 0), 0u);
}

// ---------------------------------------------------------------------------- devices

class SyncDownDevices : public SyncDownApi {};

TEST_F(SyncDownDevices, ANullElementIsARowOfNullsAfterALinePerIntegerKey) {
    // A null element is not skipped. It is read as an object without keys and still makes a row,
    // which P_DEVICE takes because its columns accept NULL.
    auto a = sync(body_with_element("DEVICES", json::Value()));
    ASSERT_EQ(a.response.status, 201) << a.response.body;
    // Eight integer columns give eight lines, in the order of the columns. Missing texts, decimals
    // and flags write nothing.
    EXPECT_EQ(a.out,
              "KEY I32 : C_DO_SOUCHE\nKEY I32 : C_N_ANALYTIQUE\nKEY I32 : C_CO_NO_MODE\nKEY I32 : "
              "C_CO_NO\nKEY I32 : SITE_SESSION_ETAT\nKEY I32 : CAISSE_SESSION_ETAT\nKEY I32 : "
              "LASTSEQ_TICKET\nKEY I32 : LASTSEQ_DUPLICATA\n");
    // WHERE 1 is true for each row, so every further condition can be added with AND and the first
    // needs no special case.
    std::string all_null = "SELECT COUNT(*) FROM P_DEVICE WHERE 1";
    // The conditions come from the table's description, so a column added later is checked as
    // well. ID is left out because the table numbers it itself.
    for (const auto& c : tbl::pdevice.lines) {
        if (c.is_column() && c.name != "ID")
            all_null += " AND \"" + std::string(c.name) + "\" IS NULL";
    }
    EXPECT_EQ(scalar(all_null), "1");
}

TEST_F(SyncDownDevices, TheSessionTimesAndTheKeyAreNeverTakenAndTheRowsReadBack) {
    json::Value e = valid_element(tbl::pdevice, 1);
    e.insert("ID", json::Value::from_i64(4242));
    // valid_element() gives no value to columns outside the sync-down, so both times are put in
    // here. They must end as NULL although the posted integers are well formed.
    e.insert("CAISSE_SESSION_OUVERTURE_FH_UTC", json::Value::from_i64(5));
    e.insert("CAISSE_SESSION_CLOTURE_FH_UTC", json::Value::from_i64(6));
    // A text that is not JSON is turned into NULL in this column, so that the device read at the
    // end of the test does not meet it.
    e.insert("CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS", json::Value::string("not json"));
    // A number unlike the tag 1 used for the other columns, so that finding it in the device
    // read's answer shows that the value came from this element.
    e.insert("LASTSEQ_TICKET", json::Value::from_i64(28935));
    auto a = sync(body_with_element("DEVICES", std::move(e)));
    ASSERT_EQ(a.response.status, 201) << a.response.body;
    EXPECT_EQ(
        rows("SELECT ID = 4242, quote(CAISSE_SESSION_OUVERTURE_FH_UTC), "
             "quote(CAISSE_SESSION_CLOTURE_FH_UTC), quote(CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS), "
             "LASTSEQ_TICKET FROM P_DEVICE"),
        std::vector<std::string>{"0|NULL|NULL|NULL|28935"});
    // The device read that the cash desk opens with still answers.
    auto devices = post("/api/cashdesk/pdevice/get", "{}");
    EXPECT_EQ(devices.status, 200) << devices.body;
    EXPECT_NE(devices.body.find(R"("LASTSEQ_TICKET":28935)"), std::string::npos);
}

}  // namespace
