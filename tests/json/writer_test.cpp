#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/body.hpp"
#include "json/number_text.hpp"
#include "json/record.hpp"
#include "test_records.hpp"

namespace vtq::json::test {
namespace {

TEST(JsonWriter, FloatText) {
    struct Case {
        double x;
        const char* text;
    } cases[] = {
        {12.5, "12.5"},
        {3, "3.0"},
        {100, "100.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {0.001, "0.001"},
        {0.00001, "0.00001"},
        {0.000012345, "0.000012345"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {123456.789, "123456.789"},
        {1e15, "1000000000000000.0"},
        {999999999999999.9, "999999999999999.9"},
        {1e16, "1e+16"},
        {2.5e20, "2.5e+20"},
        {-1.5, "-1.5"},
        {18446744073709551616.0, "1.8446744073709552e+19"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_f64(c.x), c.text) << c.text;
}

TEST(JsonWriter, IntegersAndStrings) {
    std::string out;
    JsonWriter w(out);
    w.begin_array();
    w.i64(-5);
    w.i64(0);
    w.i64(-2147483648);
    w.u64(std::numeric_limits<std::uint64_t>::max());
    w.string("\"\\\n\t\x01/\x7f\xC3\xA9");
    w.string("\b\f\r\x1f");
    w.string("");
    w.null();
    w.boolean(false);
    w.end_array();
    EXPECT_EQ(out,
              "[-5,0,-2147483648,18446744073709551615,\"\\\"\\\\\\n\\t\\u0001/\x7f\xC3\xA9\","
              "\"\\b\\f\\r\\u001f\",\"\",null,false]");
}

TEST(JsonWriter, BuilderPlacesCommasAndColons) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("a");
    w.begin_array();
    w.end_array();
    w.key("b");
    w.begin_object();
    w.end_object();
    w.key("c");
    w.begin_array();
    w.begin_object();
    w.key("x");
    w.f64(1);
    w.end_object();
    w.begin_object();
    w.end_object();
    w.end_array();
    w.key("d");
    w.decimal(Decimal::from_parts(false, 1250, 2));
    w.key("e");
    w.decimal(std::nullopt);
    w.key("f");
    w.decimal_text(Decimal::from_parts(false, 250, 2));
    w.end_object();
    EXPECT_EQ(out, R"({"a":[],"b":{},"c":[{"x":1.0},{}],"d":12.5,"e":0.0,"f":"2.50"})");
}

TEST(JsonValue, ObjectsKeepSortedKeysAndTheLastValue) {
    Value v = Value::object();
    v.insert("b", Value::from_i64(1));
    v.insert("a", Value::string("a fairly long string value"));
    v.insert("ab", Value(true));
    v.insert("", Value());
    v.insert("\xC3\xA9", Value::from_f64(2.5));
    v.insert("b", Value::from_i64(-3));
    EXPECT_EQ(to_json_text(v),
              R"({"":null,"a":"a fairly long string value","ab":true,"b":-3,"é":2.5})");
    ASSERT_NE(v.find("ab"), nullptr);
    EXPECT_EQ(v.find("zz"), nullptr);
    Value copy = v;
    EXPECT_EQ(copy, v);
    copy.insert("c", Value::array());
    EXPECT_NE(copy, v);

    auto read = read_json<Value>(R"({"z": {"b": [1, 2.50, "x"], "a": null}, "a": -0})");
    ASSERT_TRUE(read);
    EXPECT_EQ(to_json_text(*read), R"({"a":-0.0,"z":{"a":null,"b":[1,2.5,"x"]}})");
}

TEST(JsonValue, ReadTreesCopyMoveAndChangeSafely) {
    const std::string text =
        R"({"rows":[{"A_LONG_KEY_NAME_1":"a string longer than fourteen","n":1},)"
        R"({"A_LONG_KEY_NAME_1":"x","n":2}],"z":"another long string value"})";
    std::optional<Value> copy;
    Value holder = Value::array();
    {
        auto read = read_json<Value>(text);
        ASSERT_TRUE(read);
        copy = *read;
        EXPECT_EQ(*copy, *read);
        Value moved = std::move(*read);
        holder.push_back(std::move(moved));
    }
    EXPECT_EQ(to_json_text(*copy), text);
    EXPECT_EQ(to_json_text(holder.items()[0]), text);

    // A change to a read tree first makes it an owned copy.
    auto changed = read_json<Value>(text);
    ASSERT_TRUE(changed);
    changed->insert("a", Value::string("added after reading"));
    EXPECT_EQ(changed->members()[0].key(), "a");
    EXPECT_EQ(changed->find("z")->as_string(), "another long string value");
    auto list = read_json<Value>(R"([1,"a string longer than fourteen"])");
    ASSERT_TRUE(list);
    list->push_back(Value::from_i64(-1));
    EXPECT_EQ(to_json_text(*list), R"([1,"a string longer than fourteen",-1])");

    // Roots that are not arrays or objects keep nothing of the reading.
    EXPECT_EQ(read_json<Value>("\"a\"")->as_string(), "a");
    EXPECT_EQ(read_json<Value>("\"a string longer than fourteen\"")->as_string(),
              "a string longer than fourteen");
    EXPECT_EQ(read_json<Value>("[]")->size(), 0u);
    EXPECT_EQ(read_json<Value>("-7")->as_i64(), -7);

    // A sub-value copied out of a tree outlives the tree.
    Value row;
    {
        auto read = read_json<Value>(text);
        row = read->find("rows")->items()[0];
    }
    EXPECT_EQ(to_json_text(row), R"({"A_LONG_KEY_NAME_1":"a string longer than fourteen","n":1})");
}

TEST(JsonRecordWriters, AbsentFieldsAndKeyOrders) {
    Device device;
    EXPECT_EQ(to_json_text(record_to_value(device)),
              R"({"CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS":null,"CLOTURE_SOLDE_FOND_CAISSE":0.0,)"
              R"("ID":null,"SESSION_TEST_ENV":null})");
    device.ID = -5;
    device.CLOTURE_SOLDE_FOND_CAISSE = Decimal::from_parts(false, 1250, 2);
    device.CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS = *read_json<Value>(R"({"b":1,"a":[2]})");
    device.SESSION_TEST_ENV = true;
    EXPECT_EQ(to_json_text(record_to_value(device)),
              R"({"CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS":{"a":[2],"b":1},)"
              R"("CLOTURE_SOLDE_FOND_CAISSE":12.5,"ID":-5,"SESSION_TEST_ENV":true})");

    std::string out;
    JsonWriter w(out);
    w.begin_array();
    write_record(w, Currency{});
    write_record(w, Currency{7, Decimal::from_parts(false, 5, 2), Decimal::from_int(100), "\"E\""});
    w.end_array();
    EXPECT_EQ(out, R"([{"ID":null,"D_COURS":null,"D_RATE":0.0,"D_INTITULE":null},)"
                   R"({"ID":7,"D_COURS":"0.05","D_RATE":100.0,"D_INTITULE":"\"E\""}])");

    Ticket ticket;
    ticket.ENTETE.DO_PIECE = "T1";
    EXPECT_EQ(
        to_json_text(record_to_value(ticket)),
        R"({"ENTETE":{"DO_PIECE":"T1","DO_TOTALTTC":0.0,"ID":null},"LIGNES":[],"REGLEMENTS":[]})");
    Filter filter{"X", Operator::ne};
    EXPECT_EQ(to_json_text(record_to_value(filter)), R"({"operator":"ne","value":"X"})");
}

TEST(JsonRecordWriters, ReadThenWriteRoundTrip) {
    auto t = read_json<Ticket>(
        R"({"ENTETE":{"ID":1,"DO_TOTALTTC":"12.50"},"LIGNES":[{"DL_QTE":2,"Z_CHECKED":false,"CL_EXTRAS":"{\"a\":1}"}],"REGLEMENTS":[]})");
    ASSERT_TRUE(t);
    EXPECT_EQ(to_json_text(record_to_value(*t)),
              R"({"ENTETE":{"DO_PIECE":null,"DO_TOTALTTC":12.5,"ID":1},)"
              R"("LIGNES":[{"CL_EXTRAS":"{\"a\":1}","DL_QTE":2.0,"ID":null,"Z_CHECKED":false}],)"
              R"("REGLEMENTS":[]})");
}

}  // namespace
}  // namespace vtq::json::test
