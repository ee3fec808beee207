/*
 * Checks how the ticket records are read from JSON and written back, and how lists of trace
 * records are written. Key tables near the top give the key names, kinds and order of five record
 * types. sample_values, object_of and array_of turn such a table into JSON bodies, which
 * check_forms_agree reads in both forms, compares and writes again. The later tests use literal
 * bodies to fix single values, exact error texts with their columns, nested paths and the written
 * output. Positions in the tables feed the sample values and some expected numbers, so a changed
 * table also needs those numbers changed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "body_cases.hpp"
#include "declaration_check.hpp"
#include "dtos/list_writers.hpp"
#include "dtos/vtq_tick_current_piece_item_dto.hpp"
#include "dtos/vtq_tick_item_dto.hpp"
#include "dtos/vtq_tick_item_duplicata_dto.hpp"
#include "json/writer.hpp"

namespace vtq::dtos::test {
namespace {

// Each entry is a key name and a kind letter: s text, i 32-bit integer, n decimal, b boolean.
// Order matters, because the array form is read by position and sample values come from the
// position. DO_COURS is 24th and so is sampled as 24.5, and ZSYNCAGENTUP_FLAG is 85th and gets 85.
// The table has 89 entries, a number also written out in an expected message and in the nulls(89)
// bodies below.
const std::string kEnteteKeys =
    "ID i, MD_DOGID s, MD_SITEGID s, MD_SITE s, MD_CAISSE s, MD_CAISSE_LIB s, MD_CAISSIERGID s, "
    "MD_CAISSIER s, MD_CAISSIER_LIB s, MD_CAISSE_SESSION s, MD_LOCALGID s, MD_DATE_CREATION s, "
    "MD_CBMARQ i, DO_PIECE s, DO_PIECE_INTERNAL s, DO_DATE s, DO_DATE_UTC s, CO_NO i, CO_LIB s, "
    "DO_DEVISE i, DO_DEVISELIB s, DO_DEVISE_FORMAT s, DO_DEVISE_INV i, DO_COURS n, DO_REF s, "
    "DO_COORD02 s, DO_COORD03 s, DO_COORD04 s, DO_TIERS s, CT_INTITULE s, CT_TAUX01 n, "
    "DO_REM_CONFLICT_MODE n, DO_TOTALHT n, DO_TOTALHTNET n, DO_TOTALTTC n, DO_TOTALTTC_P n, "
    "DO_SOLDETTC n, DO_NETAPAYER n, DO_MONTANTREGLE n, DO_TAXES n, ZSYNCUP_FLAG i, "
    "ZSYNCUP_STATUS s, ZSYNCUP_ERROR_MESSAGE s, ZSYNCUP_DATETIME s, ZSYNCUP_FEEDID s, "
    "ZTICKET_STATUS i, ZSTORAGE_MODE i, LC_CARTE_NUM s, DE_NO i, DE_INTITULE s, DO_SOUCHE i, "
    "DO_SOUCHELIB s, CA_NUM s, CA_INTITULE s, DO_PRINT_NB i, DO_PRINT_AT s, DO_PRINT_LAST s, "
    "DO_EMAIL_NB i, DO_EMAIL_AT s, DO_EMAIL_LAST s, DO_EMAIL_1 s, DO_EMAIL_2 s, DO_EMAIL_3 s, "
    "CL_EXTRAS s, DO_TYPE_OP s, DO_NB_LIGNES i, DO_TOT_QTE n, VTQ_APP_VERSION s, "
    "DO_PIECE_INTERNAL_PREVIOUS s, DO_SIGNATURE_OFFLINE i, DO_SIGNATURE_REPORT i, DO_SIGNATURE s, "
    "DO_SIGNATURE_DATETIME s, DO_SIGNATURE_PREVIOUS s, DO_TAXE_ITEMS_JSON s, DO_SIGNATURE_DATA s, "
    "DO_RG_ESP_RECU_TOT n, DO_RG_ESP_RENDU_TOT n, DO_RG_MONTANTECART n, DO_MONTANTREGLE_F n, "
    "DO_MOREPARAMS_JSON s, DO_DATEDEBUT s, DO_DATEFIN s, DO_REMISE_MT n, ZSYNCAGENTUP_FLAG i, "
    "ZSYNCAGENTUP_STATUS s, ZSYNCAGENTUP_ERROR_MESSAGE s, ZSYNCAGENTUP_DATETIME s, "
    "ZSYNCAGENTUP_FEEDID s";

// The 83 entries appear as a literal in the expected length error for an empty array. Moving an
// entry by one place flips the sampled booleans behind it: EST_SOUSTOTAL is 68th and so false,
// Z_CHECKED is 83rd and so true.
const std::string kLigneKeys =
    "ID i, MD_DOGID s, PK_ID s, MD_SITEGID s, MD_SITE s, MD_CAISSE s, MD_CAISSIERGID s, "
    "MD_CAISSIER s, MD_CAISSE_SESSION s, MD_LOCALGID s, MD_DATE_CREATION s, MD_CBMARQ i, DL_NO i, "
    "DO_PIECE s, DO_PIECE_INTERNAL s, DL_LIGNE i, DE_NO i, DE_INTITULE s, AR_REF s, "
    "FA_CODEFAMILLE s, AR_REFCOMPOSE s, DL_DESIGN s, AG_NO1 i, AG_NO1LIB s, AG_NO2 i, "
    "AG_NO2LIB s, AR_SUIVISTOCK i, LS_NOSERIE s, LS_COMPLEMENT s, LS_PEREMPTION s, "
    "LS_FABRICATION s, LS_QTE n, DL_QTE n, DL_PRIXUNITAIRE n, DL_PRIXUNITAIRE_NC n, "
    "DL_REMISE01REM_VALEUR n, DL_REMISE01REM_TYPE i, DL_REMISE02REM_VALEUR n, "
    "DL_REMISE02REM_TYPE i, DL_REMISE03REM_VALEUR n, DL_REMISE03REM_TYPE i, DL_REMISE_LIB s, "
    "DL_REMISE_MT n, DL_TAXE1 n, DL_CODETAXE1 s, DL_TYPETAUX1 i, DL_TYPETAXE1 i, DL_TAXE2 n, "
    "DL_CODETAXE2 s, DL_TYPETAUX2 i, DL_TYPETAXE2 i, DL_TAXE3 n, DL_CODETAXE3 s, DL_TYPETAUX3 i, "
    "DL_TYPETAXE3 i, EU_QTE n, EU_ENUMERE s, DL_TTC i, DL_PUTTC n, DL_PUTTC_NC n, "
    "DL_MONTANTHT n, DL_MONTANTTTC n, DL_MONTANTTTC_AVANTREMISE n, DL_VALORISE i, DL_TIMBRE i, "
    "DL_REMISEG i, DL_NOSOUSTOTAL i, EST_SOUSTOTAL b, NBLIGNES_SOUSTOTAL i, DL_LCREC i, "
    "DL_LCREC_DATE s, LC_REC_PTS_NB n, LC_PG_GID s, LC_REC_GID s, LC_REC_TYPE i, DL_GIFTCARD b, "
    "DL_GF_CARTE_NUM s, DL_GF_CARTE_DESIGNATION s, DL_GF_C_TOTAL_TTC_INIT n, DL_GF_DATE_DEBUT s, "
    "DL_GF_DATE_EXP s, CL_EXTRAS s, Z_CHECKED b";

// Has 35 entries, the length of the all-null payment array in the whole-ticket test. N_DEVISE is a
// decimal here, while N_REGLEMENT_MODE and N_REGLEMENT are texts, so a bare 3 is refused for
// N_REGLEMENT.
const std::string kReglementKeys =
    "ID i, MD_DOGID s, PK_ID s, MD_SITEGID s, MD_SITE s, MD_CAISSE s, MD_CAISSIERGID s, "
    "MD_CAISSIER s, MD_CAISSE_SESSION s, MD_LOCALGID s, MD_DATE_CREATION s, MD_CBMARQ i, "
    "RG_NO_INTERNAL i, DO_PIECE s, DO_PIECE_INTERNAL s, RG_DATE s, N_REGLEMENT_MODE s, "
    "N_REGLEMENT s, N_REGLEMENTLIB s, RG_MONTANT n, RG_PROV n, N_DEVISE_ENABLE b, N_DEVISE n, "
    "N_DEVISE_LIB s, RG_MONTANTDEV n, RG_COURS n, RG_REFERENCE s, RG_ECART n, JO_NUMECART s, "
    "CG_NUMECART s, RG_MONTANTECART n, RG_MONTANTECART_F n, RG_ESP_RECU n, RG_ESP_RENDU n, "
    "RG_MONTANT_F n";

// Unlike the other tables this one has neither ID nor MD_CAISSIER, and the test of the duplicate's
// values relies on both being ignored as unknown keys. It starts with a text, and DUP_NUMIMP in
// 12th place is sampled as 12.
const std::string kDuplicataKeys =
    "DUP_PIECE_INTERNAL s, MD_SITEGID s, MD_CAISSE s, MD_CAISSE_LIB s, MD_CAISSIERGID s, "
    "MD_CAISSIER_LIB s, MD_CAISSE_SESSION s, MD_LOCALGID s, MD_DATE_CREATION s, DUP_DATE s, "
    "DUP_DATE_UTC s, DUP_NUMIMP i, DO_PIECE_INTERNAL s, DO_TYPE_OP s, DO_DATE s, DUP_MOTIF i, "
    "DUP_MOTIF_LIB s, DUP_MOTIF_AUTRE s, VTQ_APP_VERSION s, DUP_PIECE_INTERNAL_PREVIOUS s, "
    "DUP_SIGNATURE_OFFLINE i, DUP_SIGNATURE_DATETIME s, DUP_SIGNATURE_REPORT i, DUP_SIGNATURE s, "
    "DUP_SIGNATURE_PREVIOUS s, DUP_SIGNATURE_DATA s, ZSYNCUP_FLAG i, ZSYNCUP_STATUS s, "
    "ZSYNCUP_ERROR_MESSAGE s, ZSYNCUP_DATETIME s, ZSYNCUP_FEEDID s";

// With no decimal among the seven keys, an empty record is written with null for every key, which
// the writer test spells out in full.
const std::string kCurrentPieceKeys =
    "ID i, PK_ID s, MD_SITEGID s, MD_SITE s, MD_CAISSE s, MD_CAISSE_SESSION s, DC_PIECE s";

std::string json_of(const json::Value& v) { return json::to_json_text(v); }

// A value for every key of a table, in key order, as JSON text: texts name their key, integers
// count from 1, decimals are numbers with a fraction, booleans alternate.
std::vector<std::string> sample_values(const std::vector<Key>& keys) {
    std::vector<std::string> values;
    int i = 0;
    for (const Key& k : keys) {
        // The counter advances for every key whatever its kind, and before it is used. A value
        // therefore shows its 1-based place in the table, and a field filled from the wrong array
        // position is likely to be noticed.
        ++i;
        switch (k.kind) {
            case Kind::Text:
                // The name is put between quotes without escaping, so key names must hold no
                // quote, backslash or control character.
                values.push_back("\"" + k.name + "\"");
                break;
            case Kind::I32:
                values.push_back(std::to_string(i));
                break;
            case Kind::Decimal:
                // A half is exact in binary floating point, so a value such as 33.5 loses nothing
                // if it passes through a double on its way to a decimal.
                values.push_back(std::to_string(i) + ".5");
                break;
            default:
                // Booleans are the kind left for the default branch. Odd places give true and even
                // places false.
                values.push_back(i % 2 ? "true" : "false");
        }
    }
    return values;
}

// Pairs keys[i] with values[i], so both lists need the same length. At least one key is needed
// too: the closing brace is added only when index 0 is written, and an empty list would leave a
// lone opening brace.
std::string object_of(const std::vector<Key>& keys, const std::vector<std::string>& values) {
    std::string s = "{";
    // The decrement inside the condition lets the unsigned index run from the last element down to
    // 0 without wrapping inside the loop. Going backwards puts the last key of the table first in
    // the object.
    for (std::size_t i = keys.size(); i-- > 0;) {  // the keys' order has no effect
        s += "\"" + keys[i].name + "\":" + values[i] + (i ? "," : "}");
    }
    return s;
}

// Joins the first count values, where count must not exceed values.size(). A smaller count gives a
// well-formed but short list, which check_forms_agree uses with size() - 1 to provoke the length
// error. A count of 0 gives an empty list.
std::string array_of(const std::vector<std::string>& values, std::size_t count) {
    std::string s = "[";
    for (std::size_t i = 0; i < count; ++i) s += (i ? "," : "") + values[i];
    return s + "]";
}

TEST(TicketWireDeclarations, KeysKindsAndOrderFromTheTableDescriptions) {
    // The name passed as text is the one that error messages show after "expected struct". The
    // ticket that holds header, lines and payments has no table here; its three members are
    // covered by the whole-ticket test.
    check_declaration<VtqTickItemEnteteDto>("VtqTickItemEnteteDto", keys_of(kEnteteKeys));
    check_declaration<VtqTickItemLigneDto>("VtqTickItemLigneDto", keys_of(kLigneKeys));
    check_declaration<VtqTickItemReglementDto>("VtqTickItemReglementDto", keys_of(kReglementKeys));
    check_declaration<VtqTickItemDuplicataDto>("VtqTickItemDuplicataDto", keys_of(kDuplicataKeys));
    check_declaration<VtqTickCurrentPieceItemDto>("VtqTickCurrentPieceItemDto",
                                                  keys_of(kCurrentPieceKeys));
}

// The object form and the array form of the same values give the same record, and writing it
// answers every key once, sorted, with the values read.
template <class T>
void check_forms_agree(const std::string& table, void (*check)(const T&)) {
    // The check parameter is a plain function pointer, so callers can pass only lambdas without
    // captures. A failed ASSERT leaves this function alone, and the calling test goes on with its
    // next record type.
    const auto keys = keys_of(table);
    const auto values = sample_values(keys);
    const T from_object = read_ok<T>(object_of(keys, values));
    const T from_array = read_ok<T>(array_of(values, values.size()));
    EXPECT_EQ(from_object, from_array);
    // Without this line, a reader that skipped every key and every array element would pass the
    // comparison above with two empty records.
    EXPECT_NE(from_object, T{});
    // Agreement of the two forms does not show that values reached the right fields, so the caller
    // compares a few fields with their expected sample values.
    check(from_object);
    const json::Value written = json::record_to_value(from_object);
    ASSERT_EQ(written.size(), keys.size());
    // This holds because the sample fills every field. An absent decimal is written as 0.0 and
    // read back as present, so a partly filled record would not compare equal here.
    EXPECT_EQ(read_ok<T>(json_of(written)), from_object) << json_of(written);
    // One key short, or one value more, is refused.
    expect_answers<T>({
        {array_of(values, values.size() - 1), 422,
         data_text("invalid length " + std::to_string(keys.size() - 1) + ", expected struct " +
                   std::string(json::RecordTraits<T>::name) + " with " +
                   std::to_string(keys.size()) + " elements at line 1 column " +
                   std::to_string(array_of(values, values.size() - 1).size()))},
    });
}

TEST(TicketWireRecords, ObjectAndArrayFormsReadTheSameRecord) {
    // The record type has to be named in the call, since it cannot be deduced from a lambda. Once
    // it is fixed, the lambda converts to the function pointer.
    check_forms_agree<VtqTickItemEnteteDto>(kEnteteKeys, [](const VtqTickItemEnteteDto& h) {
        EXPECT_EQ(h.ID, 1);
        EXPECT_EQ(h.DO_PIECE, "DO_PIECE");
        EXPECT_EQ(h.DO_PIECE_INTERNAL, "DO_PIECE_INTERNAL");
        EXPECT_EQ(h.DO_PIECE_INTERNAL_PREVIOUS, "DO_PIECE_INTERNAL_PREVIOUS");
        // from_parts takes a sign flag, the digits as an integer and the number of decimal places:
        // 245 with one place is 24.5, the sample for the 24th key.
        EXPECT_EQ(h.DO_COURS, Decimal::from_parts(false, 245, 1));
        EXPECT_EQ(h.ZSYNCAGENTUP_FLAG, 85);
    });
    check_forms_agree<VtqTickItemLigneDto>(kLigneKeys, [](const VtqTickItemLigneDto& l) {
        EXPECT_EQ(l.DL_QTE, Decimal::from_parts(false, 335, 1));
        // Comparing with false asks for a value that is present and false. EXPECT_FALSE on the
        // field itself would instead ask whether it is absent.
        EXPECT_EQ(l.EST_SOUSTOTAL, false);
        EXPECT_EQ(l.Z_CHECKED, true);
        EXPECT_EQ(l.CL_EXTRAS, "CL_EXTRAS");
    });
    check_forms_agree<VtqTickItemReglementDto>(kReglementKeys,
                                               [](const VtqTickItemReglementDto& p) {
                                                   EXPECT_EQ(p.N_DEVISE_ENABLE, false);
                                                   EXPECT_EQ(p.RG_NO_INTERNAL, 13);
                                               });
    check_forms_agree<VtqTickItemDuplicataDto>(kDuplicataKeys,
                                               [](const VtqTickItemDuplicataDto& d) {
                                                   EXPECT_EQ(d.DUP_NUMIMP, 12);
                                                   EXPECT_EQ(d.MD_CAISSIER_LIB, "MD_CAISSIER_LIB");
                                               });
    check_forms_agree<VtqTickCurrentPieceItemDto>(kCurrentPieceKeys,
                                                  [](const VtqTickCurrentPieceItemDto& c) {
                                                      EXPECT_EQ(c.ID, 1);
                                                      EXPECT_EQ(c.DC_PIECE, "DC_PIECE");
                                                  });
}

TEST(TicketWireRecords, HeaderValues) {
    // Names match exactly, so do_ref and the name with a trailing space are unknown keys, neither
    // overwriting DO_REF nor counting as its duplicate. Unknown keys are skipped with any nested
    // content and may even repeat, as X does.
    auto h = read_ok<VtqTickItemEnteteDto>(
        R"({"DO_TOTALTTC":12.50,"DO_TOTALHT":"12.50","DO_TAXES":"1.5e3","DO_TOT_QTE":"1_000",)"
        R"("DO_REM_CONFLICT_MODE":0.5,"CL_EXTRAS":"{\"a\":1}","DO_REF":"","do_ref":"x",)"
        R"("DO_REF ":"y","MD_CAISSE_LIB":null,"X":{"deep":[[{}]]},"X":1})");
    // The bare number 12.50 is expected as 125 with one decimal place, while the quoted "12.50"
    // below is expected as 1250 with two. Quoted decimals may also use an exponent or underscores
    // between digits: "1.5e3" gives 1500 and "1_000" gives 1000.
    EXPECT_EQ(h.DO_TOTALTTC, Decimal::from_parts(false, 125, 1));
    EXPECT_EQ(h.DO_TOTALHT, Decimal::from_parts(false, 1250, 2));
    EXPECT_EQ(h.DO_TAXES, Decimal::from_int(1500));
    EXPECT_EQ(h.DO_TOT_QTE, Decimal::from_int(1000));
    EXPECT_EQ(h.CL_EXTRAS, "{\"a\":1}");
    // An empty text is a present value, distinct from the absent state that null or a missing key
    // leaves in the fields below.
    EXPECT_EQ(h.DO_REF, "");
    EXPECT_FALSE(h.MD_CAISSE_LIB);
    EXPECT_FALSE(h.MD_CAISSE);

    // Each row holds a body, the expected status and the expected text: 422 for JSON that does not
    // fit the record, 400 for broken JSON. The first problem met wins. A wrong scalar is reported
    // at its last character, an unexpected object or list at the column before its opening
    // bracket. A duplicate is reported at the end of the second key, before its value is read.
    // After all 89 array places are filled, a further value gives a 400 for trailing characters,
    // not a length error.
    expect_answers<VtqTickItemEnteteDto>({
        {R"({"ID": 1.0})", 422,
         data_text("ID: invalid type: floating point `1.0`, expected i32 at line 1 column 10")},
        {R"({"DO_PRINT_NB":2147483648})", 422,
         data_text("DO_PRINT_NB: invalid value: integer `2147483648`, expected i32 at line 1 "
                   "column 25")},
        {R"({"CL_EXTRAS":{"a":1}})", 422,
         data_text("CL_EXTRAS: invalid type: map, expected a string at line 1 column 13")},
        {R"({"DO_COURS":true})", 422,
         data_text("DO_COURS: invalid type: boolean `true`, expected a Decimal type representing "
                   "a fixed-point number at line 1 column 16")},
        {R"({"DO_COURS":"1,5"})", 422,
         data_text("DO_COURS: invalid value: string \"1,5\", expected a Decimal type "
                   "representing a fixed-point number at line 1 column 17")},
        {R"({"DO_COURS":1e29})", 422,
         data_text("DO_COURS: invalid value: floating point `1e+29`, expected a Decimal type "
                   "representing a fixed-point number at line 1 column 16")},
        {R"({"ID":"5","ID":1})", 422,
         data_text("ID: invalid type: string \"5\", expected i32 at line 1 column 9")},
        {R"({"DO_DATE":"a","DO_DATE":"a"})", 422,
         data_text("duplicate field `DO_DATE` at line 1 column 24")},
        {R"({"ID":NULL})", 400, syntax_text("ID: expected value at line 1 column 7")},
        {R"({"ID":1,})", 400, syntax_text("trailing comma at line 1 column 9")},
        {R"({"ID":1 "MD_DOGID":"a"})", 400, syntax_text("expected `,` or `}` at line 1 column 9")},
        {R"({ID:1})", 400, syntax_text("key must be a string at line 1 column 2")},
        {R"({"ID" 1})", 400, syntax_text("expected `:` at line 1 column 7")},
        {R"({"X":[1,]})", 400, syntax_text("X: expected value at line 1 column 9")},
        {R"([1,,2])", 400, syntax_text("[1]: expected value at line 1 column 4")},
        {"[\"1\"]", 422,
         data_text("[0]: invalid type: string \"1\", expected i32 at line 1 column 4")},
        {"[1,2]", 422,
         data_text("[1]: invalid type: integer `2`, expected a string at line 1 column 4")},
        {"[1,[]]", 422,
         data_text("[1]: invalid type: sequence, expected a string at line 1 column 3")},
        {"[1,null,]", 400, syntax_text("trailing comma at line 1 column 9")},
        {"[1,null", 400, syntax_text("EOF while parsing a list at line 1 column 7")},
        {nulls(89).substr(0, nulls(89).size() - 1), 400,
         syntax_text("EOF while parsing a list at line 1 column 445")},
        {nulls(89).substr(0, nulls(89).size() - 1) + ",]", 400,
         syntax_text("trailing comma at line 1 column 447")},
        {nulls(89).substr(0, nulls(89).size() - 1) + ",[{", 400,
         syntax_text("trailing characters at line 1 column 447")},
        {"5", 422,
         data_text("invalid type: integer `5`, expected struct VtqTickItemEnteteDto at line 1 "
                   "column 1")},
    });
}

TEST(TicketWireRecords, LinePaymentDuplicateAndPieceValues) {
    // Near misses are ignored as unknown keys: DL_REMISE01_REM_VALEUR has one underscore too many
    // and dl_qte is in lower case. MD_CAISSE_LIB belongs to the header and not to a line, so it is
    // skipped as well.
    auto l = read_ok<VtqTickItemLigneDto>(
        R"({"DL_REMISE01_REM_VALEUR":1,"dl_qte":2,"EST_SOUSTOTAL":null,"DL_TTC":1,)"
        R"("MD_CAISSE_LIB":"C","DL_QTE":"0.5"})");
    EXPECT_FALSE(l.DL_REMISE01REM_VALEUR);
    EXPECT_FALSE(l.EST_SOUSTOTAL);
    // DL_TTC is an integer and not a boolean, so 1 is accepted here and true is refused below.
    // EST_SOUSTOTAL is the reverse: it takes true or false and refuses 1.
    EXPECT_EQ(l.DL_TTC, 1);
    EXPECT_EQ(l.DL_QTE, Decimal::from_parts(false, 5, 1));
    // The DL_QTE row shows that a null counts as an occurrence of the key: the second DL_QTE is a
    // duplicate although the first one left the field absent.
    expect_answers<VtqTickItemLigneDto>({
        {R"({"EST_SOUSTOTAL":1})", 422,
         data_text("EST_SOUSTOTAL: invalid type: integer `1`, expected a boolean at line 1 column "
                   "18")},
        {R"({"Z_CHECKED":"true"})", 422,
         data_text("Z_CHECKED: invalid type: string \"true\", expected a boolean at line 1 column "
                   "19")},
        {R"({"DL_TTC":true})", 422,
         data_text("DL_TTC: invalid type: boolean `true`, expected i32 at line 1 column 14")},
        {R"({"DL_QTE":null,"DL_QTE":1})", 422,
         data_text("duplicate field `DL_QTE` at line 1 column 23")},
        {"[]", 422,
         data_text("invalid length 0, expected struct VtqTickItemLigneDto with 83 elements at "
                   "line 1 column 2")},
    });

    auto p = read_ok<VtqTickItemReglementDto>(
        R"({"N_DEVISE":2.5,"RG_ECART":1,"N_REGLEMENT_MODE":"3","rg_montant":5,"DO_TOTALTTC":1})");
    EXPECT_EQ(p.N_DEVISE, Decimal::from_parts(false, 25, 1));
    // A whole number is accepted for a decimal field, whereas an integer field refuses 1.0, as the
    // header rows show.
    EXPECT_EQ(p.RG_ECART, Decimal::from_int(1));
    EXPECT_EQ(p.N_REGLEMENT_MODE, "3");
    EXPECT_FALSE(p.RG_MONTANT);
    expect_answers<VtqTickItemReglementDto>({
        {R"({"N_DEVISE_ENABLE":1})", 422,
         data_text("N_DEVISE_ENABLE: invalid type: integer `1`, expected a boolean at line 1 "
                   "column 20")},
        {R"({"N_REGLEMENT":3})", 422,
         data_text(
             "N_REGLEMENT: invalid type: integer `3`, expected a string at line 1 column 16")},
        {R"({"RG_MONTANT":null,"RG_MONTANT":null})", 422,
         data_text("duplicate field `RG_MONTANT` at line 1 column 31")},
    });

    // ID and MD_CAISSIER are no keys of the duplicate.
    EXPECT_EQ(read_ok<VtqTickItemDuplicataDto>(
                  R"({"ID":7,"MD_CAISSIER":"c","dup_numimp":2,"X":1,"X":2})"),
              VtqTickItemDuplicataDto{});
    // In the first row the second DUP_DATE also has the wrong type, yet the duplicate is reported,
    // because the repeated key is refused before its value is looked at.
    expect_answers<VtqTickItemDuplicataDto>({
        {R"({"DUP_DATE":"d","DUP_DATE":5})", 422,
         data_text("duplicate field `DUP_DATE` at line 1 column 26")},
        {R"({"DUP_NUMIMP":"2"})", 422,
         data_text("DUP_NUMIMP: invalid type: string \"2\", expected i32 at line 1 column 17")},
    });

    // Uses the largest 32-bit integer, and the rows below refuse the next one, 2147483648. The
    // keys id and Dc_Piece differ from real keys only in case, so their values are skipped even
    // though their types would not fit.
    auto c = read_ok<VtqTickCurrentPieceItemDto>(
        R"({"ID":2147483647,"PK_ID":"u","MD_SITEGID":"g","MD_SITE":"s","MD_CAISSE":"c",)"
        R"("MD_CAISSE_SESSION":"x","DC_PIECE":"T000001","id":"z","Dc_Piece":[1]})");
    EXPECT_EQ(c.ID, 2147483647);
    EXPECT_EQ(c.DC_PIECE, "T000001");
    expect_answers<VtqTickCurrentPieceItemDto>({
        {R"({"ID":"12"})", 422,
         data_text("ID: invalid type: string \"12\", expected i32 at line 1 column 10")},
        {R"({"ID":2147483648})", 422,
         data_text("ID: invalid value: integer `2147483648`, expected i32 at line 1 column 16")},
        {R"({"DC_PIECE":1})", 422,
         data_text("DC_PIECE: invalid type: integer `1`, expected a string at line 1 column 13")},
        {R"({"DC_PIECE":"a","DC_PIECE":"a"})", 422,
         data_text("duplicate field `DC_PIECE` at line 1 column 26")},
    });
}

TEST(TicketWireRecords, WholeTicketAndItsPaths) {
    // Members may come in any order, and one list may mix object and array elements. Cutting the
    // first character off nulls(35) removes its opening bracket, which the literal before it
    // supplies, and the bracket that opens the next literal closes the payment list.
    const auto t = read_ok<VtqTickItemDto>(
        R"({"REGLEMENTS":[{"RG_MONTANT":5},[)" + std::string(nulls(35)).substr(1) +
        R"(],"ENTETE":{"DO_PIECE_INTERNAL":"T1"},"LIGNES":[{"DL_QTE":1},{"DL_QTE":1}],"DO_PIECE":{"x":[]}})");
    EXPECT_EQ(t.ENTETE.DO_PIECE_INTERNAL, "T1");
    EXPECT_EQ(t.LIGNES.size(), 2u);
    EXPECT_EQ(t.LIGNES[0], t.LIGNES[1]);
    ASSERT_EQ(t.REGLEMENTS.size(), 2u);
    // An array of nulls gives the same record as an empty object: every field absent.
    EXPECT_EQ(t.REGLEMENTS[1], VtqTickItemReglementDto{});
    // The ticket itself also has an array form, with header, lines and payments in that order.
    EXPECT_EQ(read_ok<VtqTickItemDto>(R"([{},[],[]])"), VtqTickItemDto{});
    EXPECT_EQ(read_ok<VtqTickItemDto>(R"([[)" + nulls(89).substr(1) + R"(,[],[]])"),
              VtqTickItemDto{});

    // The fault sits in the third line, so the expected path is LIGNES[2] with a zero-based index.
    // The list closes properly and all three members are there, which leaves the boolean as the
    // only error.
    const std::string line3 = R"({"LIGNES":[{},{},{"DL_QTE":true}],"ENTETE":{},"REGLEMENTS":[]})";
    // The three members are required and refuse null, unlike the fields inside the records. A
    // missing member is noticed only at the closing brace, so an earlier fault is reported first,
    // and of several missing ones the first in declaration order is named. Paths use names for
    // object members and indexes for array places: the same fault is LIGNES[2].DL_QTE in one form
    // and [1][2].DL_QTE in the other.
    expect_answers<VtqTickItemDto>({
        {"{}", 422, data_text("missing field `ENTETE` at line 1 column 2")},
        {R"({"ENTETE":{}})", 422, data_text("missing field `LIGNES` at line 1 column 13")},
        {R"({"ENTETE":{},"LIGNES":[]})", 422,
         data_text("missing field `REGLEMENTS` at line 1 column 25")},
        {R"({"entete":{},"LIGNES":[],"REGLEMENTS":[]})", 422,
         data_text("missing field `ENTETE` at line 1 column 41")},
        {R"({"ENTETE":{},"ENTETE":})", 422,
         data_text("duplicate field `ENTETE` at line 1 column 21")},
        {R"({"ENTETE":null})", 422,
         data_text("ENTETE: invalid type: null, expected struct VtqTickItemEnteteDto at line 1 "
                   "column 14")},
        {R"({"ENTETE":{},"LIGNES":null})", 422,
         data_text("LIGNES: invalid type: null, expected a sequence at line 1 column 26")},
        {R"({"ENTETE":{},"LIGNES":[5]})", 422,
         data_text("LIGNES[0]: invalid type: integer `5`, expected struct VtqTickItemLigneDto "
                   "at line 1 column 24")},
        {R"({"ENTETE":{"ID":1,"ID":2}})", 422,
         data_text("ENTETE: duplicate field `ID` at line 1 column 22")},
        {R"({"ENTETE":[]})", 422,
         data_text("ENTETE: invalid length 0, expected struct VtqTickItemEnteteDto with 89 "
                   "elements at line 1 column 12")},
        {R"({"ENTETE":[1,2]})", 422,
         data_text("ENTETE[1]: invalid type: integer `2`, expected a string at line 1 column 14")},
        {line3, 422,
         data_text("LIGNES[2].DL_QTE: invalid type: boolean `true`, expected a Decimal type "
                   "representing a fixed-point number at line 1 column 31")},
        {R"([{},[{},{},{"DL_QTE":true}],[]])", 422,
         data_text("[1][2].DL_QTE: invalid type: boolean `true`, expected a Decimal type "
                   "representing a fixed-point number at line 1 column 25")},
        {R"([[1,2],[],[]])", 422,
         data_text("[0][1]: invalid type: integer `2`, expected a string at line 1 column 5")},
        {R"({"LIGNES":[{},{},{"DL_QTE":1,"DL_QTE":2}]})", 422,
         data_text("LIGNES[2]: duplicate field `DL_QTE` at line 1 column 37")},
        {R"({"LIGNES":[{"ID":1 "DL_NO":2}]})", 400,
         syntax_text("LIGNES[0].?: expected `,` or `}` at line 1 column 20")},
        {R"({"LIGNES":[{"ID" 1}]})", 400,
         syntax_text("LIGNES[0]: expected `:` at line 1 column 18")},
        {R"({"LIGNES":[{"ID")", 400,
         syntax_text("LIGNES[0]: EOF while parsing an object at line 1 column 16")},
        {R"({"REGLEMENTS":[{},{"N_DEVISE_ENABLE":0}]})", 422,
         data_text("REGLEMENTS[1].N_DEVISE_ENABLE: invalid type: integer `0`, expected a "
                   "boolean at line 1 column 38")},
        {"[]", 422,
         data_text("invalid length 0, expected struct VtqTickItemDto with 3 elements at line 1 "
                   "column 2")},
        {"[{}]", 422,
         data_text("invalid length 1, expected struct VtqTickItemDto with 3 elements at line 1 "
                   "column 4")},
        {"[{},[]]", 422,
         data_text("invalid length 2, expected struct VtqTickItemDto with 3 elements at line 1 "
                   "column 7")},
        {"[{},[],[],1]", 400, syntax_text("trailing characters at line 1 column 11")},
        {"\"t\"", 422,
         data_text(
             "invalid type: string \"t\", expected struct VtqTickItemDto at line 1 column 3")},
    });

    // The body of the line-creating route: a list of lines.
    expect_answers<std::vector<VtqTickItemLigneDto>>({
        {R"([{},{},{"DL_QTE":"x"}])", 422,
         data_text("[2].DL_QTE: invalid value: string \"x\", expected a Decimal type representing "
                   "a fixed-point number at line 1 column 20")},
        {"{}", 422, data_text("invalid type: map, expected a sequence at line 1 column 0")},
        {"[]", 200, ""},
    });
}

TEST(TicketWireWriters, AbsentFieldsSortedKeysAndRoundTrip) {
    EXPECT_EQ(json_of(vtq_tick_current_piece_item_dto_to_value({})),
              R"({"DC_PIECE":null,"ID":null,"MD_CAISSE":null,"MD_CAISSE_SESSION":null,)"
              R"("MD_SITE":null,"MD_SITEGID":null,"PK_ID":null})");

    // Every key once, sorted; decimals 0.0, every other absent field null.
    const auto check_absent = [](const json::Value& v, const std::string& table) {
        const auto keys = keys_of(table);
        // Equal sizes here, together with the lookup of each table key below, rule out extra keys
        // as well as missing ones.
        ASSERT_EQ(v.size(), keys.size());
        for (std::size_t i = 1; i < v.members().size(); ++i) {
            // Strictly less, so a key written twice would fail as surely as one out of order.
            EXPECT_LT(v.members()[i - 1].key(), v.members()[i].key());
        }
        for (const Key& k : keys) {
            const json::Value* m = v.find(k.name);
            ASSERT_NE(m, nullptr) << k.name;
            EXPECT_EQ(json_of(*m), k.kind == Kind::Decimal ? "0.0" : "null") << k.name;
        }
    };
    check_absent(vtq_tick_item_entete_dto_to_value({}), kEnteteKeys);
    check_absent(vtq_tick_item_ligne_dto_to_value({}), kLigneKeys);
    check_absent(vtq_tick_item_reglement_dto_to_value({}), kReglementKeys);
    check_absent(vtq_tick_item_duplicata_dto_to_value({}), kDuplicataKeys);

    VtqTickItemReglementDto p;
    // Decimals are written as JSON numbers in a short form that drops the trailing zero: 1250 with
    // two places comes out as 12.5. One with six places, 0.000001, comes out as 1e-6.
    p.RG_MONTANT = Decimal::from_parts(false, 1250, 2);
    p.RG_COURS = Decimal::from_parts(true, 15, 1);
    p.N_DEVISE = Decimal::from_parts(false, 1, 6);
    p.N_DEVISE_ENABLE = true;
    p.ID = -5;
    // Covers the escaping rules: the quote, the newline and the control character must be escaped,
    // while the slash and the accented letter stay as they are. The hex escape ends before the
    // accented letter because that is not a hex digit.
    p.RG_REFERENCE = "\"/\n\x01é";
    const auto pv = vtq_tick_item_reglement_dto_to_value(p);
    EXPECT_EQ(json_of(*pv.find("RG_MONTANT")), "12.5");
    EXPECT_EQ(json_of(*pv.find("RG_COURS")), "-1.5");
    EXPECT_EQ(json_of(*pv.find("N_DEVISE")), "1e-6");
    EXPECT_EQ(json_of(*pv.find("N_DEVISE_ENABLE")), "true");
    EXPECT_EQ(json_of(*pv.find("ID")), "-5");
    EXPECT_EQ(json_of(*pv.find("RG_REFERENCE")), "\"\\\"/\\n\\u0001é\"");

    // A whole ticket read, then answered: members sorted at every level, decimals as numbers.
    const auto t = read_ok<VtqTickItemDto>(
        R"({"REGLEMENTS":[],"ENTETE":{"DO_PIECE_INTERNAL":"T1","DO_TOTALTTC":"12.50",)"
        R"("DO_TAXE_ITEMS_JSON":"[{\"a\":1}]"},"LIGNES":[{"DL_QTE":3,"Z_CHECKED":false}]})");
    // The input gives REGLEMENTS first, so the two checks on start and end show that the output
    // order comes from sorting and not from the body that was read.
    const std::string text = json_of(vtq_tick_item_dto_to_value(t));
    EXPECT_TRUE(text.starts_with(R"({"ENTETE":{"CA_INTITULE":null,"CA_NUM":null,)")) << text;
    EXPECT_TRUE(text.ends_with(R"(,"REGLEMENTS":[]})")) << text;
    // Kept in a named variable because entete and lines below refer to values inside it and are
    // used until the end of the test.
    const auto v = vtq_tick_item_dto_to_value(t);
    const json::Value& entete = *v.find("ENTETE");
    EXPECT_EQ(json_of(*entete.find("DO_TOTALTTC")), "12.5");
    // This field holds JSON as text. It is answered as a quoted string with its inner quotes
    // escaped, not unfolded into a nested list.
    EXPECT_EQ(json_of(*entete.find("DO_TAXE_ITEMS_JSON")), R"("[{\"a\":1}]")");
    EXPECT_EQ(json_of(*entete.find("DO_PIECE_INTERNAL")), R"("T1")");
    const json::Value& lines = *v.find("LIGNES");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(json_of(*lines.items()[0].find("DL_QTE")), "3.0");
    EXPECT_EQ(json_of(*lines.items()[0].find("Z_CHECKED")), "false");
    EXPECT_EQ(json_of(*lines.items()[0].find("EST_SOUSTOTAL")), "null");
    // Answered lines are accepted back unchanged.
    const auto back = read_ok<std::vector<VtqTickItemLigneDto>>(json_of(lines));
    ASSERT_EQ(back.size(), 1u);
    // Compares the written texts rather than the records, since the records differ: decimals
    // absent from the ticket are present as 0 in the line read back, although both are written as
    // 0.0.
    EXPECT_EQ(json_of(vtq_tick_item_ligne_dto_to_value(back[0])), json_of(lines.items()[0]));
    EXPECT_EQ(back[0].DL_QTE, t.LIGNES[0].DL_QTE);
    EXPECT_EQ(back[0].Z_CHECKED, false);
    // An absent decimal was answered 0.0, so it comes back present.
    EXPECT_FALSE(t.LIGNES[0].DL_PUTTC);
    EXPECT_EQ(back[0].DL_PUTTC, Decimal::from_int(0));
    // Only decimals change in this way. Other absent fields are written as null, and null is read
    // back as absent.
    EXPECT_FALSE(back[0].EST_SOUSTOTAL);
    // Writing the whole list must give the same text as the LIGNES member of the ticket.
    EXPECT_EQ(json_of(list_to_value(back)), json_of(lines));
}

TEST(ListWriters, TraceRecordsInKeyTableOrder) {
    std::string out;
    // The element type is spelled out because an empty list gives the compiler nothing to deduce
    // it from.
    item_dto_list_to_json(std::vector<entity::VtqZTickTrace>{}, out);
    EXPECT_EQ(out, "[]");

    entity::VtqZTickTrace a;
    a.TRACE_GID = "g";
    // The smallest 32-bit integer, to show that the full negative range is written with its sign
    // and all its digits.
    a.ZSYNCUP_FLAG = -2147483648;
    // An empty text must come out as "" and not as null, which is kept for fields that were never
    // set.
    a.ZSYNCUP_ERROR_MESSAGE = "";
    entity::VtqZTickTrace b;
    // The text holds a backslash followed by a real tab character. The output must escape each
    // separately, giving two backslashes and then \t.
    b.TRACE_EVT_DATA = "{\"x\":\"\\\t\"}";
    // Emptied so that the comparison below sees the second list alone, without the brackets left
    // by the first call.
    out.clear();
    item_dto_list_to_json(std::vector{a, b}, out);
    // The two keys that follow TRACE_GID are unset in both records, so the expected text shares
    // this piece.
    const std::string nulls_from_dateevent = R"("TRACE_DATEEVENT":null,"DO_PIECE_INTERNAL":null,)";
    // Trace records keep the order of their own key table instead of being sorted as ticket
    // records are: TRACE_GID comes first, and USER_GID stands before MD_SITEGID. Unset fields are
    // written as null and not left out, so both objects carry the same keys.
    EXPECT_EQ(out,
              R"([{"TRACE_GID":"g",)" + nulls_from_dateevent +
                  R"("TRACE_EVT_DATA":null,"TRACE_EVT_DATA_RXDB":null,"USER_GID":null,)"
                  R"("MD_SITEGID":null,"MD_SITE_LIB":null,"MD_CAISSE":null,"MD_CAISSE_LIB":null,)"
                  R"("MD_CAISSIERGID":null,"MD_CAISSIER_LIB":null,"MD_CAISSE_SESSION":null,)"
                  R"("MD_SITE_SESSION":null,"MD_LOCALGID":null,"ZSYNCUP_FLAG":-2147483648,)"
                  R"("ZSYNCUP_STATUS":null,"ZSYNCUP_ERROR_MESSAGE":"","ZSYNCUP_DATETIME":null,)"
                  R"("ZSYNCUP_FEEDID":null},{"TRACE_GID":null,)" +
                  nulls_from_dateevent +
                  R"("TRACE_EVT_DATA":"{\"x\":\"\\\t\"}",)"
                  R"("TRACE_EVT_DATA_RXDB":null,"USER_GID":null,)"
                  R"("MD_SITEGID":null,"MD_SITE_LIB":null,"MD_CAISSE":null,"MD_CAISSE_LIB":null,)"
                  R"("MD_CAISSIERGID":null,"MD_CAISSIER_LIB":null,"MD_CAISSE_SESSION":null,)"
                  R"("MD_SITE_SESSION":null,"MD_LOCALGID":null,"ZSYNCUP_FLAG":null,)"
                  R"("ZSYNCUP_STATUS":null,"ZSYNCUP_ERROR_MESSAGE":null,"ZSYNCUP_DATETIME":null,)"
                  R"("ZSYNCUP_FEEDID":null}])");
}

}  // namespace
}  // namespace vtq::dtos::test
