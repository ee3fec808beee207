#pragma once
// A table of request bodies and what reading each gives: read (200), or the status and the whole
// text of the rejection.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json/body.hpp"

namespace vtq::dtos::test {

struct BodyCase {
    std::string body;
    int status;  // 200: read
    std::string text;
};

inline std::string syntax_text(std::string_view t) {
    return std::string(json::kSyntaxErrorPrefix) + ": " + std::string(t);
}
inline std::string data_text(std::string_view t) {
    return std::string(json::kDataErrorPrefix) + ": " + std::string(t);
}

template <class T>
void expect_answers(const std::vector<BodyCase>& cases) {
    for (const BodyCase& c : cases) {
        auto r = json::read_body<T>(c.body);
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

// The record read from a body that must be accepted.
template <class T>
T read_ok(std::string_view body) {
    auto r = json::read_json<T>(body);
    EXPECT_TRUE(r.has_value()) << body << " -> " << (r ? "" : r.error().text());
    return r ? std::move(*r) : T{};
}

}  // namespace vtq::dtos::test
