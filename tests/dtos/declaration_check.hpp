#pragma once
// Holds a record's declaration to the key table it must have: its name in the texts, its number
// of keys, each key's spelling, kind and position in the array form, every key optional, other
// keys skipped. Each key is probed with an empty object, which every kind refuses in its own words.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "body_cases.hpp"

namespace vtq::dtos::test {

enum class Kind { Bool, U64, I32, Text, F64, List, Filter, Decimal };

struct Key {
    std::string name;
    Kind kind;
};

// "ID i, MD_DOGID s, DO_COURS n, Z_CHECKED b": text s, 32-bit integer i, decimal n, boolean b.
inline std::vector<Key> keys_of(const std::string& table) {
    std::vector<Key> keys;
    std::stringstream in(table);
    std::string item;
    while (std::getline(in, item, ',')) {
        std::stringstream parts(item);
        std::string name, kind;
        parts >> name >> kind;
        const Kind k = kind == "s"   ? Kind::Text
                       : kind == "i" ? Kind::I32
                       : kind == "n" ? Kind::Decimal
                                     : Kind::Bool;
        keys.push_back({name, k});
    }
    return keys;
}

inline const char* expected_of(Kind k) {
    switch (k) {
        case Kind::Bool:
            return "a boolean";
        case Kind::U64:
            return "u64";
        case Kind::I32:
            return "i32";
        case Kind::Text:
            return "a string";
        case Kind::F64:
            return "f64";
        case Kind::List:
            return "a sequence";
        case Kind::Decimal:
            return "a Decimal type representing a fixed-point number";
        case Kind::Filter:
            break;
    }
    return "";
}

// An empty object given to the field at `path`, its text standing `column` bytes in: a map refused
// by the field's kind, or the filter record missing its `value`.
inline std::string probe_error(const std::string& path, Kind kind, std::size_t column) {
    if (kind == Kind::Filter) {
        return data_text(path + ": missing field `value` at line 1 column " +
                         std::to_string(column + 2));
    }
    // The decimal kind names the object once it has passed over it.
    if (kind == Kind::Decimal) column += 2;
    return data_text(path + ": invalid type: map, expected " + expected_of(kind) +
                     " at line 1 column " + std::to_string(column));
}

inline std::string nulls(std::size_t n) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) s += i ? ",null" : "null";
    return s + "]";
}

template <class T>
void check_declaration(const std::string& name, const std::vector<Key>& keys) {
    SCOPED_TRACE(name);
    const std::size_t n = keys.size();
    EXPECT_EQ(read_ok<T>("{}"), T{});
    EXPECT_EQ(read_ok<T>(nulls(n)), T{});
    std::vector<BodyCase> cases = {
        {"[]", 422,
         data_text("invalid length 0, expected struct " + name + " with " + std::to_string(n) +
                   " elements at line 1 column 2")},
        {"null", 422,
         data_text("invalid type: null, expected struct " + name + " at line 1 column 4")},
        {nulls(n + 1), 400,
         syntax_text("trailing characters at line 1 column " + std::to_string(5 * n + 2))},
    };
    for (std::size_t i = 0; i < n; ++i) {
        const Key& k = keys[i];
        cases.push_back(
            {R"({")" + k.name + R"(":{}})", 422, probe_error(k.name, k.kind, k.name.size() + 4)});
        std::string array = "[";
        for (std::size_t j = 0; j < i; ++j) array += "null,";
        array += "{}";
        for (std::size_t j = i + 1; j < n; ++j) array += ",null";
        array += "]";
        cases.push_back(
            {array, 422, probe_error("[" + std::to_string(i) + "]", k.kind, 1 + 5 * i)});
        cases.push_back({R"({")" + k.name + R"(":null,")" + k.name + R"(":1})", 422,
                         data_text("duplicate field `" + k.name + "` at line 1 column " +
                                   std::to_string(2 * k.name.size() + 11))});
        std::string lower = k.name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        cases.push_back({R"({")" + lower + R"(":{"x":[1]},")" + k.name + R"( ":5})", 200, ""});
    }
    expect_answers<T>(cases);
}

}  // namespace vtq::dtos::test
