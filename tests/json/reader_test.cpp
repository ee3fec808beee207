#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/body.hpp"
#include "json/record.hpp"
#include "test_records.hpp"

namespace vtq::json::test {
namespace {

struct Case {
    std::string body;
    int status;  // 200: read
    std::string text;
};

std::string syntax_text(std::string_view t) {
    return std::string(kSyntaxErrorPrefix) + ": " + std::string(t);
}
std::string data_text(std::string_view t) {
    return std::string(kDataErrorPrefix) + ": " + std::string(t);
}

template <class T>
void expect_answers(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        auto r = read_body<T>(c.body);
        if (c.status == 200) {
            EXPECT_TRUE(r.has_value()) << c.body << " -> " << (r ? "" : r.error().text);
        } else if (!r) {
            EXPECT_EQ(r.error().status, c.status) << c.body;
            EXPECT_EQ(r.error().text, c.text) << c.body;
        } else {
            ADD_FAILURE() << c.body << " was read";
        }
    }
}

TEST(JsonReader, PagingRecordAnswers) {
    expect_answers<Paging>({
        {R"({"PAGESIZE":-5})", 422,
         data_text("PAGESIZE: invalid value: integer `-5`, expected u64 at line 1 column 14")},
        {R"({"PAGESIZE":"10"})", 422,
         data_text("PAGESIZE: invalid type: string \"10\", expected u64 at line 1 column 16")},
        {R"({"PAGINATED":1})", 422,
         data_text("PAGINATED: invalid type: integer `1`, expected a boolean at line 1 column 14")},
        {R"({"PAGINATED":"true"})", 422,
         data_text(
             "PAGINATED: invalid type: string \"true\", expected a boolean at line 1 column 19")},
        {R"({"SORT_COLUMN":[1]})", 422,
         data_text("SORT_COLUMN: invalid type: sequence, expected a string at line 1 column 15")},
        {R"({"SORT_COLUMN":{}})", 422,
         data_text("SORT_COLUMN: invalid type: map, expected a string at line 1 column 15")},
        {R"({"SORT_COLUMN":5.5})", 422,
         data_text("SORT_COLUMN: invalid type: floating point `5.5`, expected a string at line 1 "
                   "column 18")},
        {"null", 422,
         data_text("invalid type: null, expected struct QueryParams_FModele at line 1 column 4")},
        {"5", 422,
         data_text(
             "invalid type: integer `5`, expected struct QueryParams_FModele at line 1 column 1")},
        {"[]", 422,
         data_text(
             "invalid length 0, expected struct QueryParams_FModele with 7 elements at line 1 "
             "column 2")},
        {"[null,null,null]", 422,
         data_text(
             "invalid length 3, expected struct QueryParams_FModele with 7 elements at line 1 "
             "column 16")},
        {R"([true,"x"])", 422,
         data_text("[1]: invalid type: string \"x\", expected u64 at line 1 column 9")},
        {"[null,null,null,null,null,null,null]", 200, ""},
        {"[null,null,null,null,null,null,null,null]", 400,
         syntax_text("trailing characters at line 1 column 37")},
        {"[null,null,null,null,null,null,null,]", 400,
         syntax_text("trailing comma at line 1 column 37")},
        {"[null,null,null,null,null,null,null", 400,
         syntax_text("EOF while parsing a list at line 1 column 35")},
        {"[true 1]", 400, syntax_text("expected `,` or `]` at line 1 column 7")},
        {"[,]", 400, syntax_text("[0]: expected value at line 1 column 2")},
        {"[true,]", 400, syntax_text("trailing comma at line 1 column 7")},
        {"[true,", 400, syntax_text("EOF while parsing a value at line 1 column 6")},
        {R"({"ID":1,"ID":2})", 422, data_text("duplicate field `ID` at line 1 column 12")},
        {R"({"ID":null,"ID":1})", 422, data_text("duplicate field `ID` at line 1 column 15")},
        {R"({"ID":1,"ID"  :2})", 422, data_text("duplicate field `ID` at line 1 column 14")},
        {R"({"ID":1,"ID")", 422, data_text("duplicate field `ID` at line 1 column 12")},
        {"", 400, syntax_text("EOF while parsing a value at line 1 column 0")},
        {"   ", 400, syntax_text("EOF while parsing a value at line 1 column 3")},
        {"{} {}", 400, syntax_text("trailing characters at line 1 column 4")},
        {"{} \t\r\n ", 200, ""},
        {R"({"ID":1,})", 400, syntax_text("trailing comma at line 1 column 9")},
        {R"({"ID" 1})", 400, syntax_text("expected `:` at line 1 column 7")},
        {R"({"ID")", 400, syntax_text("EOF while parsing an object at line 1 column 5")},
        {R"({"ID":)", 400, syntax_text("ID: EOF while parsing a value at line 1 column 6")},
        {R"({"ID":1)", 400, syntax_text("EOF while parsing an object at line 1 column 7")},
        {R"({"ID":1,)", 400, syntax_text("EOF while parsing a value at line 1 column 8")},
        {"{", 400, syntax_text("EOF while parsing an object at line 1 column 1")},
        {R"({"ID":1 "DEBUG":true})", 400, syntax_text("expected `,` or `}` at line 1 column 9")},
        {"{ID:1}", 400, syntax_text("key must be a string at line 1 column 2")},
        {"{1:2}", 400, syntax_text("key must be a string at line 1 column 2")},
        {"{,}", 400, syntax_text("key must be a string at line 1 column 2")},
        {R"({"PAGESIZE":01})", 400, syntax_text("PAGESIZE: invalid number at line 1 column 14")},
        {R"({"ID":-})", 400, syntax_text("ID: invalid number at line 1 column 8")},
        {R"({"ID":-)", 400, syntax_text("ID: EOF while parsing a value at line 1 column 7")},
        {R"({"ID":1.})", 400, syntax_text("ID: invalid number at line 1 column 9")},
        {R"({"ID":1.)", 400, syntax_text("ID: EOF while parsing a value at line 1 column 8")},
        {R"({"ID":1e})", 400, syntax_text("ID: invalid number at line 1 column 9")},
        {R"({"ID":1e+)", 400, syntax_text("ID: EOF while parsing a value at line 1 column 9")},
        {R"({"ID":+5})", 400, syntax_text("ID: expected value at line 1 column 7")},
        {R"({"ID":.5})", 400, syntax_text("ID: expected value at line 1 column 7")},
        {R"({"ID":NULL})", 400, syntax_text("ID: expected value at line 1 column 7")},
        {R"({"ID":nul})", 400, syntax_text("ID: expected ident at line 1 column 10")},
        {R"({"ID":nu)", 400, syntax_text("ID: EOF while parsing a value at line 1 column 8")},
        {R"({"DEBUG":tru})", 400, syntax_text("DEBUG: expected ident at line 1 column 13")},
        {R"({"DEBUG":flase})", 400, syntax_text("DEBUG: expected ident at line 1 column 11")},
        {"\xEF\xBB\xBF{}", 400, syntax_text("expected value at line 1 column 1")},
        {"{\n\"ID\": true}", 422,
         data_text("ID: invalid type: boolean `true`, expected i32 at line 2 column 10")},
        {"{\"SORT_COLUMN\":\"\xC3\xA9\",\"ID\":x}", 400,
         syntax_text("ID: expected value at line 1 column 26")},
        {"{\r\n  \"ID\":\r\n  [1]}", 422,
         data_text("ID: invalid type: sequence, expected i32 at line 3 column 2")},
    });
}

TEST(JsonReader, IntegerKinds) {
    expect_answers<Paging>({
        {R"({"ID":2147483647})", 200, ""},
        {R"({"ID":-2147483648})", 200, ""},
        {R"({"ID":2147483648})", 422,
         data_text("ID: invalid value: integer `2147483648`, expected i32 at line 1 column 16")},
        {R"({"ID":-2147483649})", 422,
         data_text("ID: invalid value: integer `-2147483649`, expected i32 at line 1 column 17")},
        {R"({"ID": 1.0})", 422,
         data_text("ID: invalid type: floating point `1.0`, expected i32 at line 1 column 10")},
        {R"({"ID":1e3})", 422,
         data_text("ID: invalid type: floating point `1000.0`, expected i32 at line 1 column 9")},
        {R"({"ID":-0})", 422,
         data_text("ID: invalid type: floating point `-0.0`, expected i32 at line 1 column 8")},
        {R"({"ID":"5"})", 422,
         data_text("ID: invalid type: string \"5\", expected i32 at line 1 column 9")},
        {R"({"ID":99999999999999999999})", 422,
         data_text("ID: invalid type: floating point `1e+20`, expected i32 at line 1 column 26")},
        {R"({"PAGESIZE":0,"PAGENUMBER":18446744073709551615})", 200, ""},
        {R"({"PAGESIZE":18446744073709551616})", 422,
         data_text(
             "PAGESIZE: invalid type: floating point `1.8446744073709552e+19`, expected u64 at "
             "line 1 column 32")},
        {R"({"PAGESIZE":10.0})", 422,
         data_text(
             "PAGESIZE: invalid type: floating point `10.0`, expected u64 at line 1 column 16")},
        {R"({"PAGESIZE":1e1})", 422,
         data_text(
             "PAGESIZE: invalid type: floating point `10.0`, expected u64 at line 1 column 15")},
        {R"({"PAGESIZE":-0})", 422,
         data_text(
             "PAGESIZE: invalid type: floating point `-0.0`, expected u64 at line 1 column 14")},
        {R"({"PAGESIZE":-9223372036854775808})", 422,
         data_text(
             "PAGESIZE: invalid value: integer `-9223372036854775808`, expected u64 at line 1 "
             "column 32")},
        {R"({"PAGESIZE":-9223372036854775809})", 422,
         data_text(
             "PAGESIZE: invalid type: floating point `-9.223372036854776e+18`, expected u64 at "
             "line 1 column 32")},
    });
    auto r = read_json<Paging>(R"({"ID":-2147483648,"PAGESIZE":18446744073709551615})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ID, INT32_MIN);
    EXPECT_EQ(r->PAGESIZE, UINT64_MAX);
}

TEST(JsonReader, RecordFormsAndKeys) {
    auto r = read_json<Paging>(
        R"({"id":1,"ID ":2,"PAGE\u0053IZE":7,"X":[{"ID":[]}],"X":1,"I\u0044":5})");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->PAGESIZE, 7u);
    EXPECT_EQ(r->ID, 5);
    EXPECT_FALSE(r->PAGINATED);

    auto a = read_json<Paging>(R"([true,20,null,"AR_REF","desc",false,-3])");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->PAGINATED, true);
    EXPECT_EQ(a->PAGESIZE, 20u);
    EXPECT_FALSE(a->PAGENUMBER);
    EXPECT_EQ(a->SORT_COLUMN, "AR_REF");
    EXPECT_EQ(a->ID, -3);

    auto e = read_json<Paging>(R"({"SORT_COLUMN":"","DEBUG":null})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->SORT_COLUMN, "");
    EXPECT_FALSE(e->DEBUG);

    expect_answers<ObjectOnly>({
        {R"({"ID":1})", 200, ""},
        {"[1]", 422,
         data_text("invalid type: sequence, expected struct ObjectOnly at line 1 column 0")},
    });
}

// Keys are tried first as the next field in the record's order and in byte order: every order of
// the keys, with unknown keys and a repeated key among them, reads the same.
TEST(JsonReader, KeysInAnyOrderReadTheSame) {
    struct Case {
        const char* order;
        const char* body;
    };
    const Case cases[] = {
        {"fields",
         R"({"PAGINATED":true,"PAGESIZE":20,"PAGENUMBER":3,"SORT_COLUMN":"A","SORT_DIRECTION":"desc","DEBUG":false,"ID":9})"},
        {"bytes",
         R"({"DEBUG":false,"ID":9,"PAGENUMBER":3,"PAGESIZE":20,"PAGINATED":true,"SORT_COLUMN":"A","SORT_DIRECTION":"desc"})"},
        {"reversed",
         R"({"ID":9,"DEBUG":false,"SORT_DIRECTION":"desc","SORT_COLUMN":"A","PAGENUMBER":3,"PAGESIZE":20,"PAGINATED":true})"},
        {"unknown keys between",
         R"({"PAGINATED":true,"X":1,"PAGESIZE":20,"PAGENUMBE":0,"PAGENUMBER":3,"SORT_COLUMN":"A","SORT_DIRECTION":"desc","DEBUG":false,"IDS":[],"ID":9})"},
    };
    for (const Case& c : cases) {
        auto r = read_json<Paging>(c.body);
        ASSERT_TRUE(r) << c.order << ": " << r.error().text();
        EXPECT_EQ(r->PAGINATED, true) << c.order;
        EXPECT_EQ(r->PAGESIZE, 20u) << c.order;
        EXPECT_EQ(r->PAGENUMBER, 3u) << c.order;
        EXPECT_EQ(r->SORT_COLUMN, "A") << c.order;
        EXPECT_EQ(r->SORT_DIRECTION, "desc") << c.order;
        EXPECT_EQ(r->DEBUG, false) << c.order;
        EXPECT_EQ(r->ID, 9) << c.order;
    }
    // The guessed next field is still checked against the keys already seen.
    auto twice = read_json<Paging>(R"({"PAGINATED":true,"PAGESIZE":1,"PAGINATED":false})");
    ASSERT_FALSE(twice);
    EXPECT_NE(twice.error().text().find("duplicate field `PAGINATED`"), std::string::npos)
        << twice.error().text();
}

TEST(JsonReader, RequiredKeys) {
    expect_answers<ZClosing>({
        {"{}", 422, data_text("missing field `MD_CAISSE` at line 1 column 2")},
        {R"({"MD_CAISSE":"a"})", 422,
         data_text("missing field `MD_CAISSE_SESSION` at line 1 column 17")},
        {R"({"MD_CAISSE_SESSION":"s"})", 422,
         data_text("missing field `MD_CAISSE` at line 1 column 25")},
        {R"({"MD_CAISSE":null,"MD_CAISSE_SESSION":"s"})", 422,
         data_text("MD_CAISSE: invalid type: null, expected a string at line 1 column 17")},
        {R"({"MD_CAISSE":"a","MD_CAISSE_SESSION":"s"})", 200, ""},
        {R"(["a","s"])", 200, ""},
        {R"(["a"])", 422,
         data_text(
             "invalid length 1, expected struct CashdeskZClosingDto with 2 elements at line 1 "
             "column 5")},
        {R"({"MD_CAISSE":"a","MD_CAISSE_SESSION":"s","MD_CAISSE":1})", 422,
         data_text("duplicate field `MD_CAISSE` at line 1 column 52")},
    });
}

TEST(JsonReader, FilterAndLists) {
    auto f = read_json<Lists>(R"({"DUP_PIECE_INTERNAL":{"operator":"ne","value":"X","o":[{}]}})");
    ASSERT_TRUE(f) << f.error().text();
    ASSERT_TRUE(f->DUP_PIECE_INTERNAL);
    EXPECT_EQ(f->DUP_PIECE_INTERNAL->value, "X");
    EXPECT_EQ(f->DUP_PIECE_INTERNAL->op, Operator::ne);
    auto g = read_json<Lists>(R"({"DUP_PIECE_INTERNAL":["",{"eq":null}],"ZSYNCUP_STATUS":[]})");
    ASSERT_TRUE(g) << g.error().text();
    EXPECT_EQ(g->DUP_PIECE_INTERNAL->value, "");
    EXPECT_EQ(g->DUP_PIECE_INTERNAL->op, Operator::eq);
    ASSERT_TRUE(g->ZSYNCUP_STATUS);
    EXPECT_TRUE(g->ZSYNCUP_STATUS->empty());
    auto h = read_json<Lists>(R"({"ZSYNCUP_STATUS":["A","B"],"IDS":[1,-2],"BALANCE":7})");
    ASSERT_TRUE(h);
    EXPECT_EQ(*h->ZSYNCUP_STATUS, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(*h->IDS, (std::vector<std::int32_t>{1, -2}));
    EXPECT_EQ(*h->BALANCE, 7.0);

    expect_answers<Lists>({
        {R"({"ZSYNCUP_STATUS":["A",null]})", 422,
         data_text("ZSYNCUP_STATUS[1]: invalid type: null, expected a string at line 1 column 27")},
        {R"({"ZSYNCUP_STATUS":"A"})", 422,
         data_text("ZSYNCUP_STATUS: invalid type: string \"A\", expected a sequence at line 1 "
                   "column 21")},
        {R"({"ZSYNCUP_STATUS":5})", 422,
         data_text(
             "ZSYNCUP_STATUS: invalid type: integer `5`, expected a sequence at line 1 column 19")},
        {R"({"ZSYNCUP_STATUS":["A",]})", 400,
         syntax_text("ZSYNCUP_STATUS: trailing comma at line 1 column 24")},
        {R"({"ZSYNCUP_STATUS":["A" "B"]})", 400,
         syntax_text("ZSYNCUP_STATUS: expected `,` or `]` at line 1 column 24")},
        {R"({"ZSYNCUP_STATUS":["A")", 400,
         syntax_text("ZSYNCUP_STATUS: EOF while parsing a list at line 1 column 22")},
        {R"({"IDS":[1,2147483648]})", 422,
         data_text(
             "IDS[1]: invalid value: integer `2147483648`, expected i32 at line 1 column 20")},
        {R"({"BALANCE":"7"})", 422,
         data_text("BALANCE: invalid type: string \"7\", expected f64 at line 1 column 14")},
        {R"({"BALANCE":1e400})", 400,
         syntax_text("BALANCE: number out of range at line 1 column 16")},
        {R"({"BALANCE":1e-400})", 200, ""},
    });
}

TEST(JsonReader, StringRules) {
    auto r = read_json<Paging>(R"({"SORT_COLUMN":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"})");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r->SORT_COLUMN, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");

    const std::string p = R"({"SORT_COLUMN":")";  // 16 bytes
    expect_answers<Paging>({
        {p + "a\x01\"}", 400,
         syntax_text(
             "SORT_COLUMN: control character (\\u0000-\\u001F) found while parsing a string at "
             "line 1 column 18")},
        {p + "\xff\"}", 400,
         syntax_text("SORT_COLUMN: invalid unicode code point at line 1 column 18")},
        {p + "\xC0\xAF\"}", 400,
         syntax_text("SORT_COLUMN: invalid unicode code point at line 1 column 19")},
        {p + "\xED\xA0\x80\"}", 400,
         syntax_text("SORT_COLUMN: invalid unicode code point at line 1 column 20")},
        {p + "\\q\"}", 400, syntax_text("SORT_COLUMN: invalid escape at line 1 column 18")},
        {p + "\\u12G4\"}", 400, syntax_text("SORT_COLUMN: invalid escape at line 1 column 22")},
        {p + "\\u12", 400,
         syntax_text("SORT_COLUMN: EOF while parsing a string at line 1 column 20")},
        {p + "\\udc00\"}", 400,
         syntax_text("SORT_COLUMN: lone leading surrogate in hex escape at line 1 column 22")},
        {p + "\\ud800x\"}", 400,
         syntax_text("SORT_COLUMN: unexpected end of hex escape at line 1 column 23")},
        {p + "\\ud800\\n\"}", 400,
         syntax_text("SORT_COLUMN: unexpected end of hex escape at line 1 column 24")},
        {p + "\\ud800\\u0041\"}", 400,
         syntax_text("SORT_COLUMN: lone leading surrogate in hex escape at line 1 column 28")},
        {p + "abc", 400,
         syntax_text("SORT_COLUMN: EOF while parsing a string at line 1 column 19")},
        {p + "abc\\", 400,
         syntax_text("SORT_COLUMN: EOF while parsing a string at line 1 column 20")},
        {"{\"S\xff\":1}", 400, syntax_text("invalid unicode code point at line 1 column 5")},
        {"{\"ID\":\"\xC3\xA9\\t\\\"\x01\"}", 400,
         syntax_text(
             "ID: control character (\\u0000-\\u001F) found while parsing a string at line 1 "
             "column 14")},
        {"{\"ID\":\"\xC3\xA9\\t\\\"\\u0001\\u00a0\\u0301\"}", 422,
         data_text(
             "ID: invalid type: string \"\xC3\xA9\\t\\\"\\u{1}\\u{a0}\\u{301}\", expected i32 at "
             "line 1 column 32")},
    });
}

TEST(JsonReader, UnknownKeysAreSkippedWhole) {
    const std::string deep = std::string(1000, '[') + std::string(1000, ']');
    expect_answers<Paging>({
        {R"({"X":)" + deep + "}", 200, ""},
        {"{\"X\":{\"a\":[1,-2.5e-3,\"\\ud800\",true,null,{\"b\":1e999}],\"c\":\"\xff\"}}", 200, ""},
        {R"({"X":[1,]})", 400, syntax_text("X: expected value at line 1 column 9")},
        {R"({"X":{"a":1,}})", 400, syntax_text("X: key must be a string at line 1 column 13")},
        {R"({"X":{"a" 1}})", 400, syntax_text("X: expected `:` at line 1 column 11")},
        {R"({"X":{1:1}})", 400, syntax_text("X: key must be a string at line 1 column 7")},
        {R"({"X":[1 2]})", 400, syntax_text("X: expected `,` or `]` at line 1 column 9")},
        {R"({"X":{"a":1 "b":2}})", 400, syntax_text("X: expected `,` or `}` at line 1 column 13")},
        {R"({"X":[1,{]})", 400, syntax_text("X: key must be a string at line 1 column 10")},
        {R"({"X":[)", 400, syntax_text("X: EOF while parsing a list at line 1 column 6")},
        {R"({"X":[1)", 400, syntax_text("X: EOF while parsing a list at line 1 column 7")},
        {R"({"X":{"a":1)", 400, syntax_text("X: EOF while parsing an object at line 1 column 11")},
        {R"({"X":{)", 400, syntax_text("X: EOF while parsing an object at line 1 column 6")},
        {R"({"X":"\x"})", 400, syntax_text("X: invalid escape at line 1 column 8")},
        {"{\"X\":\"\x1f\"}", 400,
         syntax_text(
             "X: control character (\\u0000-\\u001F) found while parsing a string at line 1 "
             "column 7")},
        {R"({"X":01})", 400, syntax_text("X: invalid number at line 1 column 7")},
        {R"({"X":-})", 400, syntax_text("X: invalid number at line 1 column 7")},
        {R"({"X":1.e5})", 400, syntax_text("X: invalid number at line 1 column 8")},
        {R"({"X":1e})", 400, syntax_text("X: invalid number at line 1 column 8")},
        {R"({"X":tru})", 400, syntax_text("X: expected ident at line 1 column 9")},
        {R"({"X":]})", 400, syntax_text("X: expected value at line 1 column 6")},
        {R"({"X\u0041":[1,]})", 400, syntax_text("XA: expected value at line 1 column 15")},
    });
}

TEST(JsonReader, NestingBudget) {
    // The record's own brace plus 126 arrays fit; one more exceeds the budget.
    const auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    EXPECT_TRUE(read_json<Device>("{\"CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS\":" + nested(126) + "}"));
    auto r = read_body<Device>("{\"CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS\":" + nested(127) + "}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, 400);
    std::string path = "CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS";
    for (int i = 0; i < 126; ++i) path += "[0]";
    EXPECT_EQ(r.error().text, syntax_text(path + ": recursion limit exceeded at line 1 column " +
                                          std::to_string(38 + 127)));

    EXPECT_TRUE(read_json<Value>(nested(127)));
    auto v = read_json<Value>(nested(128));
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, "recursion limit exceeded");
    EXPECT_EQ(v.error().column, 128u);
    EXPECT_EQ(v.error().path.size(), 127u);

    // Skipped values take no level of the budget and no call depth.
    EXPECT_TRUE(read_json<Device>("{\"X\":" + nested(100000) + "}"));
}

TEST(JsonReader, HugeSkippedValueUsesNoCallStack) {
    // A body near the 200 MiB limit made of brackets under a key that names no field.
    const std::size_t n = 100 * 1024 * 1024;
    std::string body = "{\"X\":";
    body.append(n, '[');
    body.append(n, ']');
    body.push_back('}');
    EXPECT_TRUE(read_json<Paging>(body));
    body.pop_back();
    body.pop_back();
    auto r = read_json<Paging>(body);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "EOF while parsing a list");
}

TEST(JsonReader, NestedRecordsAndPaths) {
    auto t = read_json<Ticket>(
        R"({"REGLEMENTS":[],"ENTETE":{"ID":3},"LIGNES":[{"DL_QTE":"1.50"},[1,2,true,"x"]]})");
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(t->ENTETE.ID, 3);
    ASSERT_EQ(t->LIGNES.size(), 2u);
    EXPECT_EQ(t->LIGNES[0].DL_QTE->to_string(), "1.50");
    EXPECT_EQ(t->LIGNES[1].Z_CHECKED, true);
    EXPECT_EQ(t->LIGNES[1].CL_EXTRAS, "x");
    EXPECT_TRUE(read_json<Ticket>("[{},[],[]]"));

    const std::string lines = R"({"ENTETE":{},"REGLEMENTS":[],"LIGNES":[{},{},)";  // 45 bytes
    expect_answers<Ticket>({
        {"{}", 422, data_text("missing field `ENTETE` at line 1 column 2")},
        {R"({"ENTETE":{}})", 422, data_text("missing field `LIGNES` at line 1 column 13")},
        {R"({"ENTETE":{},"LIGNES":[]})", 422,
         data_text("missing field `REGLEMENTS` at line 1 column 25")},
        {R"({"entete":{},"LIGNES":[],"REGLEMENTS":[]})", 422,
         data_text("missing field `ENTETE` at line 1 column 41")},
        {R"({"ENTETE":{},"ENTETE":})", 422,
         data_text("duplicate field `ENTETE` at line 1 column 21")},
        {R"({"ENTETE":null,"LIGNES":[],"REGLEMENTS":[]})", 422,
         data_text("ENTETE: invalid type: null, expected struct VtqTickItemEnteteDto at line 1 "
                   "column 14")},
        {R"({"ENTETE":{},"LIGNES":null,"REGLEMENTS":[]})", 422,
         data_text("LIGNES: invalid type: null, expected a sequence at line 1 column 26")},
        {R"({"ENTETE":{"ID":"7"},"LIGNES":[],"REGLEMENTS":[]})", 422,
         data_text("ENTETE.ID: invalid type: string \"7\", expected i32 at line 1 column 19")},
        {lines + R"({"DL_QTE":true}]})", 422,
         data_text("LIGNES[2].DL_QTE: invalid type: boolean `true`, expected a Decimal type "
                   "representing a fixed-point number at line 1 column 59")},
        {lines + R"({"DL_QTE":1,"DL_QTE":2}]})", 422,
         data_text("LIGNES[2]: duplicate field `DL_QTE` at line 1 column 65")},
        {lines + R"(5]})", 422,
         data_text(
             "LIGNES[2]: invalid type: integer `5`, expected struct VtqTickItemLigneDto at line 1 "
             "column 46")},
        {lines + R"([1,2]]})", 422,
         data_text(
             "LIGNES[2]: invalid length 2, expected struct VtqTickItemLigneDto with 4 elements at "
             "line 1 column 50")},
        {lines + R"([1,2,true,"x",5]]})", 400,
         syntax_text("LIGNES[2]: trailing characters at line 1 column 60")},
        {lines + R"({"ID":1 "DL_QTE":2}]})", 400,
         syntax_text("LIGNES[2].?: expected `,` or `}` at line 1 column 54")},
        {lines + R"({"ID" 1}]})", 400, syntax_text("LIGNES[2]: expected `:` at line 1 column 52")},
        {lines + R"({"X":[}]})", 400,
         syntax_text("LIGNES[2].X: expected value at line 1 column 52")},
        {R"([{},[{},{},{"DL_QTE":[]}],[]])", 422,
         data_text("[1][2].DL_QTE: invalid type: sequence, expected a Decimal type representing a "
                   "fixed-point number at line 1 column 23")},
        {R"([{},[{},{},{"DL_QTE":[1]}],[]])", 422,
         data_text("[1][2].DL_QTE: invalid type: sequence, expected a Decimal type representing a "
                   "fixed-point number at line 1 column 22")},
        {R"([{},[],[],{}])", 400, syntax_text("trailing characters at line 1 column 11")},
        {R"([{},[]])", 422,
         data_text("invalid length 2, expected struct VtqTickItemDto with 3 elements at line 1 "
                   "column 7")},
    });
    expect_answers<std::vector<Line>>({
        {"{}", 422, data_text("invalid type: map, expected a sequence at line 1 column 0")},
        {"[]", 200, ""},
        {R"([{},{"ID":1.5}])", 422,
         data_text("[1].ID: invalid type: floating point `1.5`, expected i32 at line 1 column 13")},
        {"[{},]", 400, syntax_text("trailing comma at line 1 column 5")},
    });
}

TEST(JsonReader, DecimalFields) {
    struct Ok {
        std::string json;
        std::string text;  // Decimal::to_string
    } oks[] = {
        {"12.5", "12.5"},
        {"12.50", "12.5"},
        {"\"12.50\"", "12.50"},
        {"99999999999999999999", "100000000000000000000"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"\"1.5e3\"", "1500"},
        {"\"1_000\"", "1000"},
        {"\"1_000.5\"", "1000.5"},
        {"\"-0\"", "0"},
        {"\"-0.00\"", "0.00"},
        {"-0", "0"},
        {"-0.0", "0"},
        {"1e2", "100"},
        {"1e-7", "0.0000001"},
        {"\"5e-3\"", "0.005"},
        {"\"1.50e1\"", "15.0"},
        {"\"1.5e2\"", "150"},
        {"\"79228162514264337593543950335\"", "79228162514264337593543950335"},
        {"\"0.12345678901234567890123456785\"", "0.1234567890123456789012345679"},
        {"\"0.12345678901234567890123456784\"", "0.1234567890123456789012345678"},
        {"1e-30", "0.0000000000000000000000000000"},
        {"\"+.5\"", "0.5"},
        {"\"5.\"", "5"},
        {"null", ""},
    };
    for (const Ok& c : oks) {
        auto r = read_json<Line>("{\"DL_QTE\":" + c.json + "}");
        ASSERT_TRUE(r) << c.json << ": " << r.error().text();
        if (c.text.empty()) {
            EXPECT_FALSE(r->DL_QTE) << c.json;
        } else {
            ASSERT_TRUE(r->DL_QTE) << c.json;
            EXPECT_EQ(r->DL_QTE->to_string(), c.text) << c.json;
        }
    }
    const std::string expected = ", expected a Decimal type representing a fixed-point number";
    const std::string p = R"({"DL_QTE":)";  // 10 bytes
    expect_answers<Line>({
        {p + "1e29}", 422,
         data_text("DL_QTE: invalid value: floating point `1e+29`" + expected +
                   " at line 1 column 14")},
        {p + "79228162514264337593543950335}", 422,
         data_text("DL_QTE: invalid value: floating point `7.922816251426434e+28`" + expected +
                   " at line 1 column 39")},
        {p + "\"79228162514264337593543950336\"}", 422,
         data_text("DL_QTE: invalid value: string \"79228162514264337593543950336\"" + expected +
                   " at line 1 column 41")},
        {p + "\"abc\"}", 422,
         data_text("DL_QTE: invalid value: string \"abc\"" + expected + " at line 1 column 15")},
        {p + "\" 1.5\"}", 422,
         data_text("DL_QTE: invalid value: string \" 1.5\"" + expected + " at line 1 column 16")},
        {p + "\"1,5\"}", 422,
         data_text("DL_QTE: invalid value: string \"1,5\"" + expected + " at line 1 column 15")},
        {p + "\"1e-29\"}", 422,
         data_text("DL_QTE: invalid value: string \"1e-29\"" + expected + " at line 1 column 17")},
        {p + "\"8e28\"}", 422,
         data_text("DL_QTE: invalid value: string \"8e28\"" + expected + " at line 1 column 16")},
        {p + "\"\"}", 422,
         data_text("DL_QTE: invalid value: string \"\"" + expected + " at line 1 column 12")},
        {p + "true}", 422,
         data_text("DL_QTE: invalid type: boolean `true`" + expected + " at line 1 column 14")},
        {p + "[]}", 422,
         data_text("DL_QTE: invalid type: sequence" + expected + " at line 1 column 12")},
        {p + "{}}", 422,
         data_text("DL_QTE: invalid type: map" + expected + " at line 1 column 12")},
        {p + "{\"a\":1}}", 422,
         data_text("DL_QTE: invalid type: map" + expected + " at line 1 column 11")},
        {p + "+1}", 400, syntax_text("DL_QTE: expected value at line 1 column 11")},
        {p, 400, syntax_text("DL_QTE: EOF while parsing a value at line 1 column 10")},
    });
}

TEST(JsonReader, UntypedValues) {
    auto v = read_json<Value>(
        R"({"b": 1, "a": 2, "b": 3, "c": [-0, 18446744073709551615, -1, 1.0, "x", null, true]})");
    ASSERT_TRUE(v) << v.error().text();
    ASSERT_EQ(v->size(), 3u);
    EXPECT_EQ(v->members()[0].key(), "a");
    EXPECT_EQ(v->find("b")->as_u64(), 3u);
    auto items = v->find("c")->items();
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].kind(), Value::Kind::real);
    EXPECT_TRUE(std::signbit(items[0].as_f64()));
    EXPECT_EQ(items[1].kind(), Value::Kind::uint);
    EXPECT_EQ(items[2].kind(), Value::Kind::sint);
    EXPECT_EQ(items[3].kind(), Value::Kind::real);
    EXPECT_EQ(to_json_text(*v),
              R"({"a":2,"b":3,"c":[-0.0,18446744073709551615,-1,1.0,"x",null,true]})");

    expect_answers<Value>({
        {"", 400, syntax_text("EOF while parsing a value at line 1 column 0")},
        {"[1,]", 400, syntax_text("trailing comma at line 1 column 4")},
        {R"({"a":1,})", 400, syntax_text("trailing comma at line 1 column 8")},
        {R"({"a":[1,{"b":x}]})", 400, syntax_text("a[1].b: expected value at line 1 column 14")},
        {R"({"a" 1})", 400, syntax_text("expected `:` at line 1 column 6")},
        {R"({"a":{"k" 1}})", 400, syntax_text("a: expected `:` at line 1 column 11")},
        {R"({"a":[{"k")", 400,
         syntax_text("a[0]: EOF while parsing an object at line 1 column 10")},
        {"[1e400]", 400, syntax_text("[0]: number out of range at line 1 column 6")},
        {"\"\xff\"", 400, syntax_text("invalid unicode code point at line 1 column 3")},
        {"1 2", 400, syntax_text("trailing characters at line 1 column 3")},
    });

    auto d = read_json<Device>(R"({"CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS":{"b":[1],"a":{}}})");
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS);
    EXPECT_EQ(to_json_text(*d->CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS), R"({"a":{},"b":[1]})");
    auto n = read_json<Device>(R"({"CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS":null})");
    ASSERT_TRUE(n);
    EXPECT_FALSE(n->CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS);
}

// Bytes that arrive one at a time (the reader waits at the end of what is there) read exactly as
// the whole bytes do: every token split at every byte, the same values and the same failures.
TEST(JsonReader, BytesArrivingOneAtATimeReadAsTheWhole) {
    const std::string long_text(40, 'x');
    for (const std::string& body : std::vector<std::string>{
             R"({"a": [true, false, null], "b": -12.5e-3, "c": 0, "d": 1E+2})",
             R"(["plain text longer than eight bytes", "esc\"aped\n\/\u00e9\ud83d\ude00"])",
             "[123456789012345678901234567890, -0.000000000000000000000000001, 1e-400]",
             "\"" + long_text + "\\u0041" + long_text + "\"",
             R"({"k" : {"deep": [[[{}]]]}}  )",
             "[1,]", R"({"a":1,})", R"({"a" 1})", "[tru]", "[1.]", "[1e]", "[-]", "[01]",
             R"("\ud800")", R"("\ud800\u0041")", R"("\u12)", R"("\x")", "\"abc", "[1e400]",
             "\"\xff\"", "1 2", "{\"a\":[{\"k\"", "[\"\x01\"]", "", "  ",
         }) {
        SCOPED_TRACE(body);
        OneByteAtATime feed(body.size());
        JsonReader arriving(body, feed);
        Value from_arriving;
        const bool read = read_whole(arriving, from_arriving);
        auto whole = read_json<Value>(body);
        ASSERT_EQ(read, whole.has_value());
        if (read) {
            EXPECT_EQ(from_arriving, *whole);
        } else {
            EXPECT_EQ(body_error(arriving.error()), body_error(whole.error()));
        }
        // The check that reads nothing into values, as the sync-down's body check uses it.
        OneByteAtATime again(body.size());
        JsonReader checked(body, again), checked_whole(body);
        EXPECT_EQ(check_value(checked) && checked.end_of_body(),
                  check_value(checked_whole) && checked_whole.end_of_body());
        EXPECT_EQ(checked.offset(), checked_whole.offset());
    }
}

TEST(JsonReader, FloatValuesFollowTheGatheredDigits) {
    struct Case {
        const char* json;
        double value;
    } cases[] = {
        {"0.1", 1.0 / 10.0},
        {"1e-400", 0.0},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"123456789012345678901234567890", 12345678901234567890.0 * 1e10},
        {"0.000000000000000000000000000001e-300", 1.0 / 1e308 / 1e23},
        {"1e-330", 1.0 / 1e308 / 1e22},
        {"0e999999999999", 0.0},
        {"5e-99999999999", 0.0},
    };
    for (const Case& c : cases) {
        auto r = read_json<Value>(c.json);
        ASSERT_TRUE(r) << c.json << r.error().text();
        EXPECT_EQ(r->as_f64(), c.value) << c.json;
    }
    auto big = read_json<Value>("1e99999999999");
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message, "number out of range");
}

}  // namespace
}  // namespace vtq::json::test
