// The generic list record: each field read by its kind under the one row-reading rule, the first
// failing field naming the error, one bad row failing the whole list, and the answer's text.
#include "datas/entity/list_record.hpp"

#include <gtest/gtest.h>

#include <string>

#include "datas/entity/registry.hpp"
#include "row_fixture.hpp"

namespace vtq::entity {
namespace {

using testing::MemoryDb;

// The answer for the rows of a select read as the table's list, or the error's text.
std::string answer(const TableDesc& table, std::string_view select, std::string_view prefix = "") {
    MemoryDb db;
    auto stmt = db.conn().prepare(select, db::DbErr::Kind::Query);
    // Errors from preparing and from reading come back as plain text in the same string as a good
    // answer, so callers tell them apart by the opening bracket that a list answer starts with.
    if (!stmt) return stmt.error().display();
    auto records = db::read_rows(
        *stmt, [&](const db::Row& row) { return list_item_from_row(table, row, prefix); });
    if (!records) return records.error().display();
    std::string out;
    item_dto_list_to_json(out, *records);
    return out;
}

// The answer's member of one key ("ID":1), or the error's text.
std::string member(const TableDesc& table, std::string_view key, std::string_view select) {
    std::string out = answer(table, select);
    // An error text does not start with a bracket and is passed on whole, so a failing case shows
    // the real error instead of "no key".
    if (out.empty() || out[0] != '[') return out;
    // The opening quote and the colon belong to the search text, so looking for ID does not stop
    // inside "DE_ID" or at a text value. The first match wins, so with several rows the member
    // comes from the first one that has it.
    const std::string k = "\"" + std::string(key) + "\":";
    auto at = out.find(k);
    if (at == std::string::npos) return "no key";
    auto end = at + k.size();
    // Depth counts the brackets opened inside the value. In {"a":{"b":null,"y":1},"z":[2.5,3]} the
    // commas lie at depth 1 or 2 and are passed over. Quotes are not tracked, so a text value in a
    // case needs balanced brackets and no comma outside them, as "{\"a\":1}" has.
    int depth = 0;
    while (end < out.size()) {
        char c = out[end];
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') {
            // A closing bracket at depth 0 belongs to the record itself, so the member was its
            // last one and has no comma after it.
            if (depth == 0) break;
            --depth;
        }
        if (c == ',' && depth == 0) break;
        ++end;
    }
    return out.substr(at, end - at);
}

// One value read through one field: the expression is selected alone under the key's name, and
// expected is the whole member text, key included.
struct FieldCase {
    const char* name;
    const TableDesc* table;
    const char* key;
    const char* expr;  // SQL expression selected AS the key
    const char* expected;
};
// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// same namespace as the struct.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class ListField : public ::testing::TestWithParam<FieldCase> {};

// The alias is quoted in the SQL so that the column name reaches the reader with exactly the key's
// letters.
TEST_P(ListField, ReadsAndAnswers) {
    const FieldCase& c = GetParam();
    EXPECT_EQ(member(*c.table, c.key, std::string("SELECT ") + c.expr + " AS \"" + c.key + "\""),
              c.expected);
}

const std::string kMismatch = R"(Query Error: error occurred while decoding column ")";

// The names become test names, so they must be unique and hold only letters, digits and
// underscores. The integer cases sit on both ends of the 32-bit range. The flag cases take any
// nonzero integer as true: 4294967296 is 2^32, whose low 32 bits are all zero, so a reader that
// cut it to 32 bits would answer false. NULL answers null in the cases here except for TG_PRIX,
// where it answers 0.0.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ListField,
    ::testing::Values(
        FieldCase{"i_max", &tables::f_depot, "DE_NO", "2147483647", R"("DE_NO":2147483647)"},
        FieldCase{"i_min", &tables::f_depot, "DE_NO", "-2147483648", R"("DE_NO":-2147483648)"},
        FieldCase{"i_null", &tables::f_depot, "DE_NO", "NULL", R"("DE_NO":null)"},
        FieldCase{"i_flag_stays_number", &tables::f_depot, "DE_PRINCIPAL_F", "1",
                  R"("DE_PRINCIPAL_F":1)"},
        FieldCase{"b_zero", &tables::fn_params, "FN_TIMBRE_ENABLED", "0",
                  R"("FN_TIMBRE_ENABLED":false)"},
        FieldCase{"b_two", &tables::fn_params, "FN_TIMBRE_ENABLED", "2",
                  R"("FN_TIMBRE_ENABLED":true)"},
        FieldCase{"b_minus_one", &tables::fn_params, "FN_TIMBRE_ENABLED", "-1",
                  R"("FN_TIMBRE_ENABLED":true)"},
        FieldCase{"b_above_32_bits", &tables::fn_params, "FN_TIMBRE_ENABLED", "4294967296",
                  R"("FN_TIMBRE_ENABLED":true)"},
        FieldCase{"b_null", &tables::fn_params, "FN_TIMBRE_ENABLED", "NULL",
                  R"("FN_TIMBRE_ENABLED":null)"},
        FieldCase{"n_half", &tables::f_tarifgam, "TG_PRIX", "12.5", R"("TG_PRIX":12.5)"},
        FieldCase{"n_whole", &tables::f_tarifgam, "TG_PRIX", "10.0", R"("TG_PRIX":10.0)"},
        FieldCase{"n_null_is_zero", &tables::f_tarifgam, "TG_PRIX", "NULL", R"("TG_PRIX":0.0)"},
        FieldCase{"t_text", &tables::p_devise, "D_COURS", "0.05", R"("D_COURS":"0.05")"},
        FieldCase{"t_negative", &tables::p_devise, "D_COURS", "-655.957",
                  R"("D_COURS":"-655.957")"},
        FieldCase{"t_null", &tables::p_devise, "D_COURS", "NULL", R"("D_COURS":null)"},
        FieldCase{"j_sorted_and_reprinted", &tables::f_article, "ARTSTOCK_ITEMS_JSON",
                  R"('  {"z":[2.50,3],"a":{"y":1,"b":null}}  ')",
                  R"("ARTSTOCK_ITEMS_JSON":{"a":{"b":null,"y":1},"z":[2.5,3]})"},
        FieldCase{"j_stored_null", &tables::f_article, "ARTSTOCK_ITEMS_JSON", "'null'",
                  R"("ARTSTOCK_ITEMS_JSON":null)"},
        FieldCase{"s_json_text_stays_text", &tables::f_client, "EXTRA", R"('{"a":1}')",
                  R"("EXTRA":"{\"a\":1}")"},
        FieldCase{"field_without_column", &tables::f_tarif, "CBMARQ_STR", "'x'",
                  R"("CBMARQ_STR":"x")"}),
    [](const auto& info) { return std::string(info.param.name); });

// A field without a column is never selected by the list routes; read from a row that has a
// column of that name, it would be filled, which is why the routes' selects name columns only.
TEST(ListRecord, FieldsWithoutColumnsAreAbsentInTheTablesOwnSelect) {
    // The row holds CBMARQ but not CBMARQ_STR, and the answer stays null: the field is not derived
    // from the column it resembles. The field_without_column case above is the opposite, a row
    // that does carry the name.
    EXPECT_EQ(member(tables::f_tarif, "CBMARQ_STR", "SELECT 7 AS \"CBMARQ\""),
              R"("CBMARQ_STR":null)");
    EXPECT_EQ(member(tables::f_comptea, "CA_NUM_PK", "SELECT 'A' AS \"CA_NUM\""),
              R"("CA_NUM_PK":null)");
    EXPECT_EQ(member(tables::f_artcompta, "ACP_TYPE", "SELECT 'A' AS \"AR_REF\""),
              R"("ACP_TYPE":null)");
}

// Unlike a field case this holds a whole select, since some refusals need several columns or rows.
struct ErrorCase {
    const char* name;
    const TableDesc* table;
    const char* select;
    // Compared as a prefix, so a case can stop before the part of the message it does not want to
    // pin down, such as the detail after a JSON column's name.
    const char* expected_start;
};
// A failing case prints as its name, not as the bytes of its record.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ListError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ListError, FailsTheWholeList) {
    const ErrorCase& c = GetParam();
    const std::string out = answer(*c.table, c.select);
    // If the answer is shorter than the expected start, substr returns what there is and the
    // comparison fails without an exception. The full text is printed because the compared part
    // may be cut short.
    EXPECT_EQ(out.substr(0, std::string_view(c.expected_start).size()), c.expected_start) << out;
}

// Literals keep their SQLite storage class, so '12' is text and 12 is an integer, and neither is
// converted to suit the field: TG_PRIX refuses 12 although it reads 10.0. The value 2147483648 is
// one above the largest 32-bit integer. 1e999 overflows to infinity, which is still a REAL; it
// passes the class check and fails in the decimal conversion, whose message names no column. In a
// UNION ALL the column names come from the first select, so the bare 'x' and 3 are also read as
// MO_NO.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ListError,
    ::testing::Values(
        ErrorCase{"i_above_range", &tables::f_depot, R"(SELECT 2147483648 AS "DE_NO")",
                  R"(Query Error: error occurred while decoding column "DE_NO": out of range)"},
        ErrorCase{"i_from_text", &tables::f_depot, R"(SELECT '12' AS "DE_NO")",
                  R"(Query Error: error occurred while decoding column "DE_NO": mismatched)"},
        ErrorCase{"i_from_real", &tables::f_depot, R"(SELECT 12.5 AS "DE_NO")",
                  R"(Query Error: error occurred while decoding column "DE_NO": mismatched)"},
        ErrorCase{"s_from_integer", &tables::f_depot, R"(SELECT 12 AS "DE_CODE")",
                  R"(Query Error: error occurred while decoding column "DE_CODE": mismatched)"},
        ErrorCase{"b_from_text", &tables::fn_params, R"(SELECT '1' AS "FN_TIMBRE_ENABLED")",
                  R"(Query Error: error occurred while decoding column "FN_TIMBRE_ENABLED": )"},
        ErrorCase{"n_from_integer", &tables::f_tarifgam, R"(SELECT 12 AS "TG_PRIX")",
                  R"(Query Error: error occurred while decoding column "TG_PRIX": mismatched)"},
        ErrorCase{"n_infinite", &tables::f_tarifgam, R"(SELECT 1e999 AS "TG_PRIX")",
                  "Failed to convert a 64-bit float into Decimal"},
        ErrorCase{"j_letters", &tables::f_article, R"(SELECT 'abc' AS "ARTSTOCK_ITEMS_JSON")",
                  R"(Query Error: error occurred while decoding column "ARTSTOCK_ITEMS_JSON": )"},
        ErrorCase{"j_empty", &tables::f_article, R"(SELECT '' AS "ARTSTOCK_ITEMS_JSON")",
                  R"(Query Error: error occurred while decoding column "ARTSTOCK_ITEMS_JSON": )"},
        ErrorCase{"j_trailing", &tables::f_article, R"(SELECT '{} x' AS "ARTSTOCK_ITEMS_JSON")",
                  R"(Query Error: error occurred while decoding column "ARTSTOCK_ITEMS_JSON": )"},
        // The second and fifth fields are bad: the second names the error.
        ErrorCase{"first_bad_field_wins", &tables::f_depot,
                  R"(SELECT 'x' AS "DE_DEPOT", 1 AS "DE_NO_STR", 'y' AS "DE_PRINCIPAL")",
                  R"(Query Error: error occurred while decoding column "DE_NO_STR")"},
        // Three rows, the second bad: no record is answered.
        ErrorCase{"bad_middle_row", &tables::f_modele,
                  R"(SELECT 1 AS "MO_NO" UNION ALL SELECT 'x' UNION ALL SELECT 3)",
                  R"(Query Error: error occurred while decoding column "MO_NO")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListRecord, AnswersEveryKeyInKeyTableOrder) {
    // The column X matches no field; it is there because a select needs one. The row still counts,
    // so a record comes out with its fields absent.
    EXPECT_EQ(answer(tables::f_modele, "SELECT NULL AS \"X\""),
              R"([{"ID":null,"CBMARQ":null,"MO_NO":null,"MO_INTITULE":null,"MO_CALCUL":null}])");
    // A missing column answers like a stored NULL, so TG_PRIX gives 0.0 here too while its
    // neighbours give null.
    EXPECT_EQ(
        answer(tables::f_tarifgam, "SELECT NULL AS \"X\""),
        R"([{"ID":null,"CBMARQ":null,"AR_REF":null,"TG_REFCF":null,"AG_NO1":null,)"
        R"("AG_NO1LIB":null,"AG_NO2":null,"AG_NO2LIB":null,"TG_PRIX":0.0,"TG_CODEBARRE":null}])");
    EXPECT_EQ(answer(tables::f_modele, "SELECT 1 AS \"ID\" UNION ALL SELECT 2"),
              R"([{"ID":1,"CBMARQ":null,"MO_NO":null,"MO_INTITULE":null,"MO_CALCUL":null},)"
              R"({"ID":2,"CBMARQ":null,"MO_NO":null,"MO_INTITULE":null,"MO_CALCUL":null}])");
    // No rows is a good answer, the empty list, and not an error.
    EXPECT_EQ(answer(tables::f_modele, "SELECT 1 AS \"ID\" WHERE 0"), "[]");
    // A prefix goes before every name.
    EXPECT_EQ(answer(tables::f_modele, "SELECT 4 AS \"T_ID\", 5 AS \"ID\"", "T_"),
              R"([{"ID":4,"CBMARQ":null,"MO_NO":null,"MO_INTITULE":null,"MO_CALCUL":null}])");
    // A name that differs only in letter case is not the column.
    EXPECT_EQ(answer(tables::f_modele, "SELECT 4 AS \"id\""),
              R"([{"ID":null,"CBMARQ":null,"MO_NO":null,"MO_INTITULE":null,"MO_CALCUL":null}])");
}

// This table's answer is sorted by key, unlike the ones above that follow the key table, so a new
// field shows up at its sorted place and not at the end.
TEST(ListRecord, TheDeviceRecordAnswersItsKeysInByteOrder) {
    const std::string out = answer(tables::pdevice, "SELECT 1 AS \"ID\"");
    // CAISSE comes first as the start of the other two, and CAISSEGID precedes CAISSE_SESSION
    // because G (0x47) is a lower byte than the underscore (0x5F). An order that ignored case and
    // put underscores first would fail here.
    const std::string head = R"([{"CAISSE":null,"CAISSEGID":null,"CAISSE_SESSION":null,)";
    EXPECT_EQ(out.substr(0, head.size()), head);
    // The select has no such column, so the 0.0 is what the field answers when absent. These two
    // checks look anywhere in the text and do not fix a position.
    EXPECT_NE(out.find(R"("CAISSE_SESSION_CLOTURE_SOLDE_CAISSE":0.0)"), std::string::npos);
    EXPECT_NE(out.find(R"("ID":1)"), std::string::npos);
}

}  // namespace
}  // namespace vtq::entity
