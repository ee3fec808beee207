#include <gtest/gtest.h>

#include "helpers/semver.hpp"

using vtq::SemVer;

TEST(SemVer, ParsesOnlyStrictVersions) {
    for (const char* ok : {"7.3.21", "0.0.0", "1.0.0-alpha.1", "1.0.0+build.5", "7.3.21-beta+x"})
        EXPECT_TRUE(SemVer::parse(ok)) << ok;
    for (const char* bad : {"7.3", "v7.3.0", " 7.3.0", "7.3.0 ", "07.3.0", "7.3.0-", "7.3.0-01",
                            "7.3.0+", "7.3.0.1", "", "a.b.c", "1..0", "7.3.0-a..b"})
        EXPECT_FALSE(SemVer::parse(bad)) << bad;
}

TEST(SemVer, OrdersByPrecedence) {
    const char* ascending[] = {"1.0.0",       "7.2.0",        "7.3.0",      "7.3.21-alpha",
                               "7.3.21-alpha.1", "7.3.21-alpha.beta", "7.3.21-beta", "7.3.21-beta.2",
                               "7.3.21-beta.11", "7.3.21-rc.1",  "7.3.21",     "8.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
        EXPECT_LT(*SemVer::parse(ascending[i]), *SemVer::parse(ascending[i + 1]))
            << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(*SemVer::parse("7.3.21+a"), *SemVer::parse("7.3.21+b"));
}
