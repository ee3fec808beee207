/*
 * Checks the log service by the bytes it leaves in app.log. Both tests pass init_log_service a
 * fresh temporary folder, write through the shared app_lib() logger, then read the file back or
 * take its size. A second initialisation in the same process has to move that logger to the new
 * folder, or the later size cases would find no file of their own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "lib/log_service.hpp"
#include "test_support.hpp"

using vtq::test::read_file;

namespace {

// The prefix "[YYYY-MM-DD][HH:MM:SS][app_lib][INFO] " is 38 bytes; pad messages to exact sizes.
constexpr std::size_t kPrefix = 38;

}  // namespace

TEST(LogService, LineFormatIsBracketedUtcTargetAndUpperCaseLevel) {
    vtq::test::TempDir dir;
    setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14: a local stamp would show another date or hour
    tzset();
    ASSERT_TRUE(vtq::log::init_log_service(dir.path()));
    std::time_t before = std::time(nullptr);
    vtq::log::app_lib()->info("hello");
    vtq::log::app_lib()->warn("careful");
    vtq::log::app_lib()->error("broken");
    vtq::log::app_lib()->debug("dropped");
    unsetenv("TZ");
    tzset();
    auto text = read_file(dir.path() / "app.log");
    std::regex line(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[app_lib\]\[(INFO|WARN|ERROR)\] \w+\n)");
    std::smatch m;
    std::string rest = text;
    int n = 0;
    // A record counts only if it starts where the previous one ended, so stray text stops the loop
    // instead of being searched past.
    while (std::regex_search(rest, m, line) && m.position() == 0) {
        rest = m.suffix();
        ++n;
    }
    EXPECT_EQ(n, 3) << text;
    // The debug record comes last and its level is not in the pattern: if written, it would stay
    // in `rest` while n was still 3.
    EXPECT_TRUE(rest.empty()) << text;
    EXPECT_NE(text.find("[WARN] careful"), std::string::npos);
    std::tm utc{};
    gmtime_r(&before, &utc);
    char hour[8];
    // Gives "[09:" for nine o'clock, which can match only the time bracket, as the date bracket
    // holds no colon.
    std::strftime(hour, sizeof hour, "[%H:", &utc);
    EXPECT_NE(text.find(hour), std::string::npos) << "stamp is not UTC: " << text;
}

TEST(LogService, KeepsOneFileOfAtMost40000Bytes) {
    struct Case {
        const char* what;
        std::size_t existing;                // bytes already in app.log at start
        std::vector<std::size_t> lines;      // line lengths written, prefix and newline included
        std::size_t final_size;
    } cases[] = {
        {"a file at the limit at start is restarted", 40000, {100}, 100},
        {"a smaller file is appended to", 39000, {100}, 39100},
        {"a line that reaches exactly the limit is appended", 39900, {100}, 40000},
        {"the next line after the limit restarts the file", 39900, {100, 100}, 100},
        {"a line longer than the limit is written whole into an empty file", 0, {50000}, 50000},
        {"the record after an oversized line starts a new file", 0, {50000, 100}, 100},
    };
    for (const auto& c : cases) {
        vtq::test::TempDir dir;
        if (c.existing) {
            std::ofstream(dir.path() / "app.log", std::ios::binary) << std::string(c.existing - 1, 'x') << '\n';
        }
        ASSERT_TRUE(vtq::log::init_log_service(dir.path()));
        // A length of 100 logs 61 letters: 38 bytes of prefix, 61 of message, 1 newline. ERROR
        // would lengthen the prefix by one byte.
        for (auto len : c.lines) vtq::log::app_lib()->info(std::string(len - kPrefix - 1, 'm'));
        EXPECT_EQ(std::filesystem::file_size(dir.path() / "app.log"), c.final_size) << c.what;
    }
}
