/*
 * Checks how two small records are read from JSON: a filter made of a value and an operator, and a
 * closing request made of two required texts. The filter is read as a field of a larger list
 * request, so its errors carry the path from that field down, while the closing record is read on
 * its own. Accepted bodies are compared as whole records. Refused ones are compared by status and
 * exact text, including the column, so a change in wording or in the order of checks shows up
 * here.
 */
#include "dtos/filter_dto.hpp"

#include <gtest/gtest.h>

#include <string>

#include "body_cases.hpp"
#include "dtos/cashdesk_z_closing_dto.hpp"
#include "dtos/query_params_ticket.hpp"

namespace vtq::dtos::test {
namespace {

// The filter as the duplicate list holds it, so that errors show their path below the key.
FilterDto filter_of(const std::string& filter) {
    // The filter text is pasted in unquoted as the value of the key, so callers pass complete
    // JSON: an object or an array.
    auto q = read_ok<QueryParams_TickDuplicata>(R"({"DUP_PIECE_INTERNAL":)" + filter + "}");
    // A non-fatal check, because the fatal ASSERT macros need a function that returns void. The
    // fallback value below keeps the caller from dereferencing an empty optional.
    EXPECT_TRUE(q.DUP_PIECE_INTERNAL) << filter;
    return q.DUP_PIECE_INTERNAL.value_or(FilterDto{"<absent>"});
}

TEST(FilterDto, BothOperatorForms) {
    // The operator can be a plain string, or an object whose one key is the operator's name and
    // whose value is null; both give the same record.
    EXPECT_EQ(filter_of(R"({"value":"X","operator":"eq"})"), (FilterDto{"X", FilterOperator::eq}));
    EXPECT_EQ(filter_of(R"({"operator":"ne","value":"X"})"), (FilterDto{"X", FilterOperator::ne}));
    // In array form position replaces the names: value first, then operator. The object form takes
    // its keys in either order.
    EXPECT_EQ(filter_of(R"(["X","ne"])"), (FilterDto{"X", FilterOperator::ne}));
    // An empty value is accepted, and the unknown key x is passed over with its nested content.
    EXPECT_EQ(filter_of(R"({"value":"","operator":{"ne":null},"x":[{"a":1}]})"),
              (FilterDto{"", FilterOperator::ne}));
    // Spaces inside the string belong to the value and are kept; those between tokens are ignored.
    EXPECT_EQ(filter_of(R"([" T ", { "eq" : null } ])"), (FilterDto{" T ", FilterOperator::eq}));
    // A null in place of the filter leaves the optional empty; null for the value inside a filter
    // is refused in the next test.
    EXPECT_FALSE(
        read_ok<QueryParams_TickDuplicata>(R"({"DUP_PIECE_INTERNAL":null})").DUP_PIECE_INTERNAL);
}

// Status 422 marks JSON that is well formed as far as it was read but does not fit the record; 400
// marks broken syntax. An operator that is neither a string nor an object, such as null or 0, is
// answered as a syntax error with 400, whereas a wrong type for value gives 422.
TEST(FilterDto, Refusals) {
    // The expected columns count from the start of the whole body, so a position in the filter is
    // offset by this prefix. {"value":"X"} is 13 bytes long and its missing operator is reported
    // at its closing brace, 22 + 13 = 35.
    const std::string p = R"({"DUP_PIECE_INTERNAL":)";  // 22 bytes
    // Reading stops at the first error. In {"value":"X","value":"Y"} the second key ends at 22 +
    // 13 + 7 = 42 and is refused there, before its text is read and before the missing operator is
    // noticed. An empty object lacks both fields, and value, the first declared, is named. An
    // array that is too short is a data error reported at its closing bracket, but a third element
    // is a syntax error reported where it starts, at column 33 for ["X","eq","ne"].
    expect_answers<QueryParams_TickDuplicata>({
        {p + R"({"value":"X"}})", 422,
         data_text("DUP_PIECE_INTERNAL: missing field `operator` at line 1 column 35")},
        {p + R"({"operator":"eq"}})", 422,
         data_text("DUP_PIECE_INTERNAL: missing field `value` at line 1 column 39")},
        {p + R"({}})", 422,
         data_text("DUP_PIECE_INTERNAL: missing field `value` at line 1 column 24")},
        {p + R"({"value":null,"operator":"eq"}})", 422,
         data_text("DUP_PIECE_INTERNAL.value: invalid type: null, expected a string at line 1 "
                   "column 35")},
        {p + R"({"value":5,"operator":"eq"}})", 422,
         data_text("DUP_PIECE_INTERNAL.value: invalid type: integer `5`, expected a string at "
                   "line 1 column 32")},
        {p + R"({"value":"X","operator":"lt"}})", 422,
         data_text(
             "DUP_PIECE_INTERNAL.operator: unknown variant `lt`, expected `eq` or `ne` at line 1 "
             "column 50")},
        {p + R"({"value":"X","operator":"EQ"}})", 422,
         data_text("DUP_PIECE_INTERNAL.operator: unknown variant `EQ`, expected `eq` or `ne` at "
                   "line 1 column 50")},
        {p + R"({"value":"X","operator":""}})", 422,
         data_text("DUP_PIECE_INTERNAL.operator: unknown variant ``, expected `eq` or `ne` at "
                   "line 1 column 48")},
        {p + R"({"value":"X","operator":{"Eq":null}}})", 422,
         data_text("DUP_PIECE_INTERNAL.operator: unknown variant `Eq`, expected `eq` or `ne` at "
                   "line 1 column 51")},
        {p + R"({"value":"X","operator":{"ne":1}}})", 422,
         data_text("DUP_PIECE_INTERNAL.operator.ne: invalid type: integer `1`, expected unit at "
                   "line 1 column 53")},
        {p + R"({"value":"X","operator":{"eq":1}}})", 422,
         data_text(
             "DUP_PIECE_INTERNAL.operator.eq: invalid type: integer `1`, expected unit at line 1 "
             "column 53")},
        {p + R"({"value":"X","operator":{"eq":null,"ne":null}}})", 400,
         syntax_text("DUP_PIECE_INTERNAL.operator: expected value at line 1 column 56")},
        {p + R"({"value":"X","operator":{}}})", 400,
         syntax_text("DUP_PIECE_INTERNAL.operator: expected value at line 1 column 48")},
        {p + R"({"value":"X","operator":{5:null}}})", 422,
         data_text("DUP_PIECE_INTERNAL.operator: invalid type: integer `5`, expected variant "
                   "identifier at line 1 column 48")},
        {p + R"({"value":"X","operator":{"eq" null}}})", 400,
         syntax_text("DUP_PIECE_INTERNAL.operator: expected `:` at line 1 column 53")},
        {p + R"({"value":"X","operator":null}})", 400,
         syntax_text("DUP_PIECE_INTERNAL.operator: expected value at line 1 column 47")},
        {p + R"({"value":"X","operator":0}})", 400,
         syntax_text("DUP_PIECE_INTERNAL.operator: expected value at line 1 column 47")},
        {p + R"({"value":"X","operator":true}})", 400,
         syntax_text("DUP_PIECE_INTERNAL.operator: expected value at line 1 column 47")},
        {p + R"({"value":"X","operator":["eq"]}})", 400,
         syntax_text("DUP_PIECE_INTERNAL.operator: expected value at line 1 column 47")},
        {p + R"({"value":"X","value":"Y","operator":"eq"}})", 422,
         data_text("DUP_PIECE_INTERNAL: duplicate field `value` at line 1 column 42")},
        {p + R"({"value":"X","value":"Y"}})", 422,
         data_text("DUP_PIECE_INTERNAL: duplicate field `value` at line 1 column 42")},
        {p + R"({"operator":"eq","value":"X","operator":"ne"}})", 422,
         data_text("DUP_PIECE_INTERNAL: duplicate field `operator` at line 1 column 61")},
        {p + R"({"value":"X" "operator":"eq"}})", 400,
         syntax_text("DUP_PIECE_INTERNAL.?: expected `,` or `}` at line 1 column 36")},
        {p + R"("x"})", 422,
         data_text(
             "DUP_PIECE_INTERNAL: invalid type: string \"x\", expected struct FilterDto at line 1 "
             "column 25")},
        {p + R"([]})", 422,
         data_text("DUP_PIECE_INTERNAL: invalid length 0, expected struct FilterDto with 2 "
                   "elements at line 1 column 24")},
        {p + R"(["X"]})", 422,
         data_text("DUP_PIECE_INTERNAL: invalid length 1, expected struct FilterDto with 2 "
                   "elements at line 1 column 27")},
        {p + R"(["X","eq","ne"]})", 400,
         syntax_text("DUP_PIECE_INTERNAL: trailing characters at line 1 column 33")},
        {p + R"(["X","eq",1]})", 400,
         syntax_text("DUP_PIECE_INTERNAL: trailing characters at line 1 column 33")},
        {p + R"(["X",{"eq":null},]})", 400,
         syntax_text("DUP_PIECE_INTERNAL: trailing comma at line 1 column 40")},
        {p + R"(["X","eq",]})", 400,
         syntax_text("DUP_PIECE_INTERNAL: trailing comma at line 1 column 33")},
        {p + R"(true})", 422,
         data_text("DUP_PIECE_INTERNAL: invalid type: boolean `true`, expected struct FilterDto "
                   "at line 1 column 26")},
    });
}

// Both fields must be present, unlike those of the list requests, where a missing key or a null is
// accepted.
TEST(CashdeskZClosingDto, RequiredTexts) {
    EXPECT_EQ(read_ok<CashdeskZClosingDto>(R"({"MD_CAISSE":"C","MD_CAISSE_SESSION":"S","x":[{}]})"),
              (CashdeskZClosingDto{"C", "S"}));
    // Presence is what is required, not content: an empty text is accepted.
    EXPECT_EQ(read_ok<CashdeskZClosingDto>(R"(["C",""])"), (CashdeskZClosingDto{"C", ""}));
    // A missing field is noticed at the closing brace, so {"MD_CAISSE":"a"} gives column 17, its
    // full length. A wrong type is reported as soon as that value has been read: the 5 in the
    // sixth case ends at column 22, before MD_CAISSE is reached. The error path appears when a
    // field's value is at fault, and is [0] instead of a name in array form; a missing or
    // duplicate field of the record itself has no path.
    expect_answers<CashdeskZClosingDto>({
        {"{}", 422, data_text("missing field `MD_CAISSE` at line 1 column 2")},
        {R"({"MD_CAISSE":"a"})", 422,
         data_text("missing field `MD_CAISSE_SESSION` at line 1 column 17")},
        {R"({"MD_CAISSE_SESSION":"s"})", 422,
         data_text("missing field `MD_CAISSE` at line 1 column 25")},
        {R"({"MD_CAISSE":null,"MD_CAISSE_SESSION":"s"})", 422,
         data_text("MD_CAISSE: invalid type: null, expected a string at line 1 column 17")},
        {R"({"MD_CAISSE":"a","MD_CAISSE":"b"})", 422,
         data_text("duplicate field `MD_CAISSE` at line 1 column 28")},
        {R"({"MD_CAISSE_SESSION":5,"MD_CAISSE":"a"})", 422,
         data_text("MD_CAISSE_SESSION: invalid type: integer `5`, expected a string at line 1 "
                   "column 22")},
        {R"(["a"])", 422,
         data_text("invalid length 1, expected struct CashdeskZClosingDto with 2 elements at "
                   "line 1 column 5")},
        {R"([null,"s"])", 422,
         data_text("[0]: invalid type: null, expected a string at line 1 column 5")},
        {R"(["a","s","t"])", 400, syntax_text("trailing characters at line 1 column 10")},
        {"null", 422,
         data_text("invalid type: null, expected struct CashdeskZClosingDto at line 1 column 4")},
    });
}

}  // namespace
}  // namespace vtq::dtos::test
