/*
 * Checks the records that carry list requests, in two ways. The declaration tests hand each
 * record's name and expected keys to check_declaration, which builds bodies from them and probes
 * spelling, kind and position one key at a time. The remaining tests read realistic bodies,
 * compare the resulting records, and pin the exact rejection text of malformed ones. Key order
 * matters throughout, because a record can also be sent as an array whose elements are matched by
 * position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "body_cases.hpp"
#include "declaration_check.hpp"
#include "dtos/query_params_datas.hpp"
#include "dtos/query_params_pdevice.hpp"
#include "dtos/query_params_ticket.hpp"

namespace vtq::dtos::test {
namespace {

// The keys that open most of the records below, at array positions 0 to 5 in this order. Moving an
// entry shifts the expected position of the others, and the probes of each record built on it
// would then fail.
const std::vector<Key> kPrefix = {{"PAGINATED", Kind::Bool},      {"PAGESIZE", Kind::U64},
                                  {"PAGENUMBER", Kind::U64},      {"SORT_COLUMN", Kind::Text},
                                  {"SORT_DIRECTION", Kind::Text}, {"DEBUG", Kind::Bool}};

std::vector<Key> prefixed(std::vector<Key> own) {
    // Works on a copy, so the shared prefix stays as it is for the next record. The record's own
    // keys follow from position 6: for CAISSEGID, second of its own keys in QueryParams_PDevice,
    // the array probe expects the path [7].
    std::vector<Key> keys = kPrefix;
    keys.insert(keys.end(), own.begin(), own.end());
    return keys;
}

TEST(QueryParamsDeclarations, TicketLists) {
    // Eighteen keys: nineteen nulls must be refused as trailing characters at column 5 * 18 + 2 =
    // 92. The probe puts an empty object in each place. Kind::Filter accepts an object, so its
    // error is a missing value, while the other kinds refuse a map. For Kind::List the probe shows
    // that a sequence is expected but not what it holds; the element types are covered by the
    // tests with real bodies.
    check_declaration<QueryParams_TickEntete>("QueryParams_TickEntete",
                                              prefixed({{"DO_PIECE_INTERNAL", Kind::Filter},
                                                        {"MD_CAISSE_SESSION", Kind::Text},
                                                        {"ZTICKET_STATUS", Kind::List},
                                                        {"ZSYNCUP_FLAG", Kind::I32},
                                                        {"ZSYNCUP_STATUS", Kind::List},
                                                        {"ZSYNCUP_FEEDID", Kind::Text},
                                                        {"ZSYNCAGENTUP_FLAG", Kind::I32},
                                                        {"MD_SITEGID", Kind::Text},
                                                        {"MD_CAISSE", Kind::Text},
                                                        {"MD_CAISSIERGID", Kind::Text},
                                                        {"DO_SOLDETTC", Kind::F64},
                                                        {"MD_DOGID", Kind::Text}}));
    // Fifteen keys, with a filter named DUP_PIECE_INTERNAL where the previous record has
    // DO_PIECE_INTERNAL. That name has 18 letters, so the empty object starts after 18 + 4 = 22
    // bytes and the missing value is expected at column 24.
    check_declaration<QueryParams_TickDuplicata>("QueryParams_TickDuplicata",
                                                 prefixed({{"DUP_PIECE_INTERNAL", Kind::Filter},
                                                           {"MD_CAISSE_SESSION", Kind::Text},
                                                           {"ZSYNCUP_FLAG", Kind::I32},
                                                           {"ZSYNCUP_STATUS", Kind::List},
                                                           {"ZSYNCUP_FEEDID", Kind::Text},
                                                           {"ZSYNCAGENTUP_FLAG", Kind::I32},
                                                           {"MD_SITEGID", Kind::Text},
                                                           {"MD_CAISSE", Kind::Text},
                                                           {"MD_CAISSIERGID", Kind::Text}}));
    check_declaration<QueryParams_TickCurrentPiece>("QueryParams_TickCurrentPiece",
                                                    prefixed({{"MD_SITEGID", Kind::Text},
                                                              {"MD_CAISSE", Kind::Text},
                                                              {"MD_CAISSE_SESSION", Kind::Text}}));
    // No paging or sorting keys here, so the four own keys start at position 0. DO_PIECE_INTERNAL
    // is plain text in this record, not a filter, and an object sent for it is refused as a map.
    check_declaration<QueryParams_TickLigne>("QueryParams_TickLigne",
                                             {{"AR_REF", Kind::Text},
                                              {"MD_CAISSE_SESSION", Kind::Text},
                                              {"DE_NO", Kind::I32},
                                              {"DO_PIECE_INTERNAL", Kind::Text}});
    // Takes the two sort keys but none of the paging keys, so prefixed cannot be used and the sort
    // keys are written out at positions 0 and 1.
    check_declaration<QueryParams_TickReglement>("QueryParams_TickReglement",
                                                 {{"SORT_COLUMN", Kind::Text},
                                                  {"SORT_DIRECTION", Kind::Text},
                                                  {"DO_PIECE_INTERNAL", Kind::Text},
                                                  {"MD_CAISSE_SESSION", Kind::Text}});
}

TEST(QueryParamsDeclarations, DeviceAndReferenceListsAndTrace) {
    // Shared by the records below that have this key, where it comes first after the prefix, at
    // position 6.
    const Key id{"ID", Kind::I32};
    // Its position differs between records: right after ID in several, but after SEARCH in
    // QueryParams_FArticle and after CO_CODEBARRE in QueryParams_FCondition.
    const Key ar_ref{"AR_REF", Kind::Text};
    check_declaration<QueryParams_PDevice>(
        "QueryParams_PDevice",
        prefixed({id, {"CAISSEGID", Kind::Text}, {"CAISSE_SESSION", Kind::Text}}));
    check_declaration<QueryParams_PParams>("QueryParams_PParams",
                                           prefixed({id, {"CBMARQ", Kind::I32}}));
    check_declaration<QueryParams_PDevise>("QueryParams_PDevise",
                                           prefixed({id, {"D_MAIN", Kind::I32}}));
    // With no key of its own beyond ID, this record has the same seven keys as FTarifselect,
    // FModele and PDossier; the record name in the error texts is what tells them apart here.
    check_declaration<QueryParams_FTarif>("QueryParams_FTarif", prefixed({id}));
    check_declaration<QueryParams_FTarifselect>("QueryParams_FTarifselect", prefixed({id}));
    check_declaration<QueryParams_PSouchevente>(
        "QueryParams_PSouchevente",
        prefixed({id, {"SV_PRINCIPAL_F", Kind::Bool}, {"DO_SOUCHE", Kind::I32}}));
    check_declaration<QueryParams_FClient>("QueryParams_FClient",
                                           prefixed({id,
                                                     {"CT_NUM", Kind::Text},
                                                     {"CO_NO", Kind::I32},
                                                     {"COLLABORATEUR_ONLY", Kind::Bool},
                                                     {"SEARCH", Kind::Text}}));
    check_declaration<QueryParams_FArticle>("QueryParams_FArticle",
                                            prefixed({id, {"SEARCH", Kind::Text}, ar_ref}));
    check_declaration<QueryParams_FArtclient>("QueryParams_FArtclient", prefixed({id, ar_ref}));
    check_declaration<QueryParams_FTarifqte>("QueryParams_FTarifqte", prefixed({id, ar_ref}));
    check_declaration<QueryParams_FTarifcond>("QueryParams_FTarifcond", prefixed({id, ar_ref}));
    check_declaration<QueryParams_FFamcompta>("QueryParams_FFamcompta",
                                              prefixed({id, {"FA_CODEFAMILLE", Kind::Text}}));
    // The one list among these reference records. It stands at position 8, which is where the
    // error path [8][0] in the last test comes from.
    check_declaration<QueryParams_FFamtarifqte>(
        "QueryParams_FFamtarifqte",
        prefixed({id, {"FA_CODEFAMILLE", Kind::Text}, {"FQ_REFCF", Kind::List}}));
    check_declaration<QueryParams_FModele>("QueryParams_FModele", prefixed({id}));
    check_declaration<QueryParams_FArtmodele>("QueryParams_FArtmodele", prefixed({id, ar_ref}));
    check_declaration<QueryParams_PDossier>("QueryParams_PDossier", prefixed({id}));
    check_declaration<QueryParams_Cbsyslibre>("QueryParams_Cbsyslibre",
                                              prefixed({id, {"CB_FILE", Kind::Text}}));
    // IS_AFFAIRE is a 32-bit integer, so true would be refused, whereas SV_PRINCIPAL_F and
    // DE_PRINCIPAL_F are booleans and refuse 1.
    check_declaration<QueryParams_FComptea>(
        "QueryParams_FComptea", prefixed({id, {"CA_NUM", Kind::Text}, {"IS_AFFAIRE", Kind::I32}}));
    check_declaration<QueryParams_FCollaborateur>("QueryParams_FCollaborateur",
                                                  prefixed({id, {"CO_NO", Kind::I32}}));
    check_declaration<QueryParams_FArtcompta>("QueryParams_FArtcompta", prefixed({id, ar_ref}));
    check_declaration<QueryParams_FCondition>("QueryParams_FCondition",
                                              prefixed({id, {"CO_CODEBARRE", Kind::Text}, ar_ref}));
    check_declaration<QueryParams_FArtenumref>("QueryParams_FArtenumref",
                                               prefixed({id, {"AE_CODEBARRE", Kind::Text}}));
    check_declaration<QueryParams_VxParams>("QueryParams_VxParams",
                                            prefixed({id, {"CBMARQ", Kind::I32}}));
    check_declaration<QueryParams_FDepot>(
        "QueryParams_FDepot", prefixed({id, {"DE_PRINCIPAL_F", Kind::Bool}, {"DE_NO", Kind::I32}}));
    check_declaration<QueryParams_FTarifgam>("QueryParams_FTarifgam", prefixed({id, ar_ref}));
    check_declaration<QueryParams_FnParams>("QueryParams_FnParams",
                                            prefixed({id, {"CBMARQ", Kind::I32}}));
    check_declaration<QueryParams_FFamclient>(
        "QueryParams_FFamclient",
        prefixed({id, {"CT_NUM", Kind::Text}, {"FA_CODEFAMILLE", Kind::Text}}));
    check_declaration<QueryParams_FNomenclat>("QueryParams_FNomenclat", prefixed({id, ar_ref}));
    check_declaration<QueryParams_FFamtarif>(
        "QueryParams_FFamtarif",
        prefixed({id, {"FA_CODEFAMILLE", Kind::Text}, {"FT_CATEGORIE", Kind::I32}}));
    // The one record in this test without ID; an ID sent to it is skipped like any other unknown
    // key, whatever it holds.
    check_declaration<QueryParams_VtqZticktrace>("QueryParams_VtqZticktrace",
                                                 prefixed({{"DO_PIECE_INTERNAL", Kind::Text}}));
}

TEST(QueryParamsTicketLists, HeaderListWithFilterAndLists) {
    // ID and X are not keys of this record and are passed over, nested content included.
    // DO_SOLDETTC is sent as the integer 12 and still read as a double.
    auto q = read_ok<QueryParams_TickEntete>(
        R"({"PAGINATED":true,"PAGESIZE":0,"DO_PIECE_INTERNAL":{"value":"T1","operator":"ne"},)"
        R"("ZTICKET_STATUS":[0,2],"ZSYNCUP_STATUS":[],"DO_SOLDETTC":12,"ID":5,"X":{"y":[]}})");
    EXPECT_EQ(q.PAGINATED, true);
    EXPECT_EQ(q.PAGESIZE, 0u);  // read as sent: what a page of 0 rows means is the route's
    // Not sent, so the optional stays empty, unlike PAGESIZE, where the 0 that was sent is kept.
    EXPECT_FALSE(q.PAGENUMBER);
    ASSERT_TRUE(q.DO_PIECE_INTERNAL);
    EXPECT_EQ(*q.DO_PIECE_INTERNAL, (FilterDto{"T1", FilterOperator::ne}));
    EXPECT_EQ(q.ZTICKET_STATUS, (std::vector<std::int32_t>{0, 2}));
    // An empty list is not the same as an absent one: the optional holds a vector with no
    // elements.
    ASSERT_TRUE(q.ZSYNCUP_STATUS);
    EXPECT_TRUE(q.ZSYNCUP_STATUS->empty());
    EXPECT_EQ(q.DO_SOLDETTC, 12.0);

    // The same record by position: six nulls for the prefix, the filter at 6 in its own array
    // form, nine nulls for 7 to 15, then DO_SOLDETTC at 16 and MD_DOGID at 17. A null leaves its
    // optional empty.
    auto a = read_ok<QueryParams_TickEntete>(
        R"([null,null,null,null,null,null,["T2",{"eq":null}],null,null,null,null,null,null,)"
        R"(null,null,null,-1.5,"D"])");
    EXPECT_EQ(a.DO_PIECE_INTERNAL, (FilterDto{"T2", FilterOperator::eq}));
    EXPECT_EQ(a.DO_SOLDETTC, -1.5);
    EXPECT_EQ(a.MD_DOGID, "D");

    // Error paths combine names and indexes: ZTICKET_STATUS[1] is the second element of a named
    // list, and [8][0] the first element of the list at position 8. Null is fine for a whole field
    // but not for a list element. In {"ZTICKET_STATUS":[1,null] the opening bracket is byte 19, so
    // the null ends at column 25. The number 1e400 is beyond the range of a double and is treated
    // as a syntax error with 400, while an integer too large for i32 gives 422.
    expect_answers<QueryParams_TickEntete>({
        {R"({"DO_PIECE_INTERNAL":"T1"})", 422,
         data_text("DO_PIECE_INTERNAL: invalid type: string \"T1\", expected struct FilterDto at "
                   "line 1 column 25")},
        {R"({"DO_PIECE_INTERNAL":{"value":"T1"}})", 422,
         data_text("DO_PIECE_INTERNAL: missing field `operator` at line 1 column 35")},
        {R"({"DO_PIECE_INTERNAL":{"value":"T1","operator":"lt"}})", 422,
         data_text("DO_PIECE_INTERNAL.operator: unknown variant `lt`, expected `eq` or `ne` at "
                   "line 1 column 50")},
        {R"([null,null,null,null,null,null,{"value":5}])", 422,
         data_text("[6].value: invalid type: integer `5`, expected a string at line 1 column 41")},
        {R"({"ZTICKET_STATUS":[1,null]})", 422,
         data_text("ZTICKET_STATUS[1]: invalid type: null, expected i32 at line 1 column 25")},
        {R"({"ZTICKET_STATUS":[1,2.5]})", 422,
         data_text("ZTICKET_STATUS[1]: invalid type: floating point `2.5`, expected i32 at line 1 "
                   "column 24")},
        {R"({"ZSYNCUP_STATUS":["a",1]})", 422,
         data_text("ZSYNCUP_STATUS[1]: invalid type: integer `1`, expected a string at line 1 "
                   "column 24")},
        {R"([null,null,null,null,null,null,null,null,["x"]])", 422,
         data_text("[8][0]: invalid type: string \"x\", expected i32 at line 1 column 45")},
        {R"({"ZSYNCUP_STATUS":"pending"})", 422,
         data_text("ZSYNCUP_STATUS: invalid type: string \"pending\", expected a sequence at line "
                   "1 column 27")},
        {R"({"ZTICKET_STATUS":[1,]})", 400,
         syntax_text("ZTICKET_STATUS: trailing comma at line 1 column 22")},
        {R"({"DO_SOLDETTC":"7"})", 422,
         data_text("DO_SOLDETTC: invalid type: string \"7\", expected f64 at line 1 column 18")},
        {R"({"DO_SOLDETTC":1e400})", 400,
         syntax_text("DO_SOLDETTC: number out of range at line 1 column 20")},
    });
}

TEST(QueryParamsTicketLists, OtherTicketLists) {
    auto d = read_ok<QueryParams_TickDuplicata>(
        R"([null,null,null,null,null,null,["X","eq"],null,null,null,null,null,null,null,null])");
    // The expected filter names no operator, yet it must equal one read with eq, so eq is the
    // default of FilterDto. Comparing whole records also proves that the fields not named here
    // stayed empty.
    EXPECT_EQ(d, (QueryParams_TickDuplicata{.DUP_PIECE_INTERNAL = FilterDto{"X"}}));
    // ZSYNCUP_STATUS holds texts, unlike the integers of ZTICKET_STATUS, and the order sent is
    // kept.
    auto d2 = read_ok<QueryParams_TickDuplicata>(
        R"({"ID":1,"ZSYNCAGENTUP_FLAG":1,"ZSYNCUP_STATUS":["sent","error"]})");
    EXPECT_EQ(d2.ZSYNCAGENTUP_FLAG, 1);
    EXPECT_EQ(d2.ZSYNCUP_STATUS, (std::vector<std::string>{"sent", "error"}));

    auto l = read_ok<QueryParams_TickLigne>(R"(["A1",null,2,"T1"])");
    EXPECT_EQ(l, (QueryParams_TickLigne{"A1", std::nullopt, 2, "T1"}));
    // The paging keys are unknown to this record, so their values are not checked: the text and
    // the object would be refused by a record that declares them.
    EXPECT_EQ(read_ok<QueryParams_TickLigne>(R"({"PAGINATED":"x","PAGESIZE":{},"DE_NO":3})"),
              (QueryParams_TickLigne{.DE_NO = 3}));
    // Key names are matched with their case, so sort_column is a different, unknown key. It
    // neither fails on its integer nor counts as a duplicate of SORT_COLUMN.
    EXPECT_EQ(read_ok<QueryParams_TickReglement>(
                  R"({"sort_column":1,"SORT_COLUMN":"RG_DATE","PAGESIZE":-1})"),
              (QueryParams_TickReglement{.SORT_COLUMN = "RG_DATE"}));
    const auto piece = R"({"MD_SITEGID":"S","MD_CAISSE":"C","MD_CAISSE_SESSION":"X","ID":3})";
    EXPECT_EQ(read_ok<QueryParams_TickCurrentPiece>(piece),
              (QueryParams_TickCurrentPiece{
                  .MD_SITEGID = "S", .MD_CAISSE = "C", .MD_CAISSE_SESSION = "X"}));

    // The array form needs its full length: the first case has fourteen elements and is refused at
    // its closing bracket, 1 + 30 + 10 + 35 + 1 = 77, although a null in the fifteenth place would
    // have been accepted. The object form may leave keys out. When the comma between two fields is
    // missing, the path ends in .? because no next key has been read.
    expect_answers<QueryParams_TickDuplicata>({
        {R"([null,null,null,null,null,null,["X","eq"],null,null,null,null,null,null,null])", 422,
         data_text("invalid length 14, expected struct QueryParams_TickDuplicata with 15 "
                   "elements at line 1 column 77")},
        {R"({"DUP_PIECE_INTERNAL":{"value":null,"operator":"eq"}})", 422,
         data_text("DUP_PIECE_INTERNAL.value: invalid type: null, expected a string at line 1 "
                   "column 35")},
        {R"({"DUP_PIECE_INTERNAL":{"value":"X","operator":"eq","value":"Y"}})", 422,
         data_text("DUP_PIECE_INTERNAL: duplicate field `value` at line 1 column 58")},
        {R"({"DUP_PIECE_INTERNAL":{"value":"X" "operator":"eq"}})", 400,
         syntax_text("DUP_PIECE_INTERNAL.?: expected `,` or `}` at line 1 column 36")},
    });
    // Nothing is converted between text and number: "3" is refused for an i32, and so is 3.5,
    // which is not rounded. A body that is neither an object nor an array is refused with the
    // record's name.
    expect_answers<QueryParams_TickLigne>({
        {R"({"DE_NO":"3"})", 422,
         data_text("DE_NO: invalid type: string \"3\", expected i32 at line 1 column 12")},
        {R"({"DE_NO":3.5})", 422,
         data_text("DE_NO: invalid type: floating point `3.5`, expected i32 at line 1 column 12")},
        {"\"x\"", 422,
         data_text("invalid type: string \"x\", expected struct QueryParams_TickLigne at line 1 "
                   "column 3")},
    });
    // The length named in the text is the record's own, 4 here, so adding a key to the record
    // changes this message.
    expect_answers<QueryParams_TickReglement>({
        {R"([null,null,null])", 422,
         data_text("invalid length 3, expected struct QueryParams_TickReglement with 4 elements "
                   "at line 1 column 16")},
    });
}

TEST(QueryParamsDeviceAndReferenceLists, ExamplesOfTheCashDesk) {
    // The lower-case caissegid is skipped despite its wrong type and does not overwrite CAISSEGID.
    // The designated initialisers leave the other fields empty, and the comparison requires them
    // to be so.
    EXPECT_EQ(read_ok<QueryParams_PDevice>(
                  R"({"PAGINATED":true,"PAGESIZE":1,"PAGENUMBER":1,"CAISSEGID":"G",)"
                  R"("CAISSE_SESSION":"S","caissegid":5})"),
              (QueryParams_PDevice{.PAGINATED = true,
                                   .PAGESIZE = 1,
                                   .PAGENUMBER = 1,
                                   .CAISSEGID = "G",
                                   .CAISSE_SESSION = "S"}));
    // The text "ID" at position 3 is the value of SORT_COLUMN; the key ID is the null at position
    // 6. "G" at 7 is therefore CAISSEGID, and the last null leaves CAISSE_SESSION empty.
    EXPECT_EQ(read_ok<QueryParams_PDevice>(R"([true,20,1,"ID","ASC",false,null,"G",null])"),
              (QueryParams_PDevice{.PAGINATED = true,
                                   .PAGESIZE = 20,
                                   .PAGENUMBER = 1,
                                   .SORT_COLUMN = "ID",
                                   .SORT_DIRECTION = "ASC",
                                   .DEBUG = false,
                                   .CAISSEGID = "G"}));
    // AR_REF is a key of other records but not of this one, so it is skipped just like ct_num.
    EXPECT_EQ(
        read_ok<QueryParams_FClient>(
            R"({"PAGINATED":true,"PAGESIZE":20,"PAGENUMBER":2,"CT_NUM":"C1","SEARCH":"du",)"
            R"("AR_REF":"A","ct_num":"x"})"),
        (QueryParams_FClient{
            .PAGINATED = true, .PAGESIZE = 20, .PAGENUMBER = 2, .CT_NUM = "C1", .SEARCH = "du"}));
    // The i32 keys accept negative numbers, unlike PAGESIZE, which is unsigned and refuses -5
    // further down.
    EXPECT_EQ(read_ok<QueryParams_FClient>(R"({"CO_NO":-1})").CO_NO, -1);
    // Positions 7 and 8 are the record's own keys after the prefix and ID: the boolean first, then
    // the integer. The nulls at 3 and 4 leave the sort keys empty.
    EXPECT_EQ(read_ok<QueryParams_FDepot>("[true,20,1,null,null,false,null,true,3]"),
              (QueryParams_FDepot{.PAGINATED = true,
                                  .PAGESIZE = 20,
                                  .PAGENUMBER = 1,
                                  .DEBUG = false,
                                  .DE_PRINCIPAL_F = true,
                                  .DE_NO = 3}));
    // CA_NUM is text even when it looks like a number, so "411" has to be quoted, while IS_AFFAIRE
    // takes a bare 1.
    EXPECT_EQ(read_ok<QueryParams_FComptea>(R"([true,20,2,null,null,false,null,"411",1])"),
              (QueryParams_FComptea{.PAGINATED = true,
                                    .PAGESIZE = 20,
                                    .PAGENUMBER = 2,
                                    .DEBUG = false,
                                    .CA_NUM = "411",
                                    .IS_AFFAIRE = 1}));
    // Seven elements are the full length here: six nulls for the prefix and the ID last.
    EXPECT_EQ(read_ok<QueryParams_FTarifselect>("[null,null,null,null,null,null,42]").ID, 42);
    // List elements are kept as sent: an empty text and a repeated one both stay, in their order.
    EXPECT_EQ(read_ok<QueryParams_FFamtarifqte>(R"({"FQ_REFCF":["b","","b"]})").FQ_REFCF,
              (std::vector<std::string>{"b", "", "b"}));
    // ID is unknown to this record, so sending it twice is no duplicate error and its two
    // different types do not matter.
    EXPECT_EQ(
        read_ok<QueryParams_VtqZticktrace>(R"({"ID":{"a":[1]},"ID":2,"DO_PIECE_INTERNAL":"T"})"),
        (QueryParams_VtqZticktrace{.DO_PIECE_INTERNAL = "T"}));
    // CO_CODEBARRE belongs to QueryParams_FCondition; here it is skipped, even with a number where
    // that record expects text.
    EXPECT_EQ(read_ok<QueryParams_FArtenumref>(R"({"CO_CODEBARRE":1,"AE_CODEBARRE":"9"})"),
              (QueryParams_FArtenumref{.AE_CODEBARRE = "9"}));

    // A field counts as seen whatever its first value was, so an empty list followed by null is a
    // duplicate, reported at the end of the second key: 12 + 2 + 1 + 10 = 25. A lone text is not
    // taken as a list of one element.
    expect_answers<QueryParams_FFamtarifqte>({
        {R"({"FQ_REFCF":["a",null]})", 422,
         data_text("FQ_REFCF[1]: invalid type: null, expected a string at line 1 column 21")},
        {R"({"FQ_REFCF":"a"})", 422,
         data_text(
             "FQ_REFCF: invalid type: string \"a\", expected a sequence at line 1 column 15")},
        {R"([null,null,null,null,null,null,null,null,[true]])", 422,
         data_text("[8][0]: invalid type: boolean `true`, expected a string at line 1 column 46")},
        {R"({"FQ_REFCF":[],"FQ_REFCF":null})", 422,
         data_text("duplicate field `FQ_REFCF` at line 1 column 25")},
        {R"({"FQ_REFCF":["a" "b"]})", 400,
         syntax_text("FQ_REFCF: expected `,` or `]` at line 1 column 18")},
    });
    // Booleans are not read from 1, nor integers from quoted digits; each error is placed at the
    // end of the refused value.
    expect_answers<QueryParams_PSouchevente>({
        {R"({"SV_PRINCIPAL_F":1})", 422,
         data_text("SV_PRINCIPAL_F: invalid type: integer `1`, expected a boolean at line 1 column "
                   "19")},
        {R"({"DO_SOUCHE":"1"})", 422,
         data_text("DO_SOUCHE: invalid type: string \"1\", expected i32 at line 1 column 16")},
    });
    // 2147483648 is one more than the largest i32: an integer of the wrong size is an invalid
    // value, while 1.5 is an invalid type.
    expect_answers<QueryParams_FCollaborateur>({
        {R"({"CO_NO":2147483648})", 422,
         data_text("CO_NO: invalid value: integer `2147483648`, expected i32 at line 1 column 19")},
        {R"({"CO_NO":1.5})", 422,
         data_text("CO_NO: invalid type: floating point `1.5`, expected i32 at line 1 column 12")},
    });
    // An exponent makes the number a floating point one even though 1e3 is whole, so it is refused
    // for an i32 and shown as 1000.0 rather than as it was written.
    expect_answers<QueryParams_FFamtarif>({
        {R"({"FT_CATEGORIE":1e3})", 422,
         data_text("FT_CATEGORIE: invalid type: floating point `1000.0`, expected i32 at line 1 "
                   "column 19")},
    });
    // Covers the edges of a body as a whole. An empty body is a syntax error at column 0, and a
    // second value after a complete one is refused at its first byte, column 4 in "{} {}". A
    // leading zero makes 01 an invalid number at its second digit, with status 400, while -5 is a
    // proper number that does not fit an unsigned key and gives 422.
    expect_answers<QueryParams_FModele>({
        {R"({"PAGESIZE":-5})", 422,
         data_text("PAGESIZE: invalid value: integer `-5`, expected u64 at line 1 column 14")},
        {R"([true,"x"])", 422,
         data_text("[1]: invalid type: string \"x\", expected u64 at line 1 column 9")},
        {"", 400, syntax_text("EOF while parsing a value at line 1 column 0")},
        {"{} {}", 400, syntax_text("trailing characters at line 1 column 4")},
        {R"({"PAGESIZE":01})", 400, syntax_text("PAGESIZE: invalid number at line 1 column 14")},
    });
}

}  // namespace
}  // namespace vtq::dtos::test
