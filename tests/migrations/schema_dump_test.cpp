// The schema that each version's migrations leave on a new database, held byte for byte against
// the dumps committed beside this test (sqlite_master's sql and every table's table_info).
// VTQ_WRITE_SCHEMA_DUMPS=1 rewrites them from the running build instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "datas/migrations/upgrade.hpp"
#include "test_database.hpp"

namespace vtq::migrations::testing {
namespace {

const char* const kSteps[] = {"7.2.0", "7.3.0", "7.3.21"};

std::string dump_path(std::string_view version) {
    return std::string(VTQ_SOURCE_DIR) + "tests/migrations/schema_dumps/" + std::string(version) +
           ".txt";
}

class SchemaDump : public ::testing::TestWithParam<int> {};

TEST_P(SchemaDump, MatchesCommittedDump) {
    TestDatabase db;
    for (int i = 0; i <= GetParam(); ++i) ASSERT_TRUE(migrate_to_version(db.manager(), kSteps[i]));
    const std::string dump = schema_dump(db.conn());
    const std::string path = dump_path(kSteps[GetParam()]);
    if (std::getenv("VTQ_WRITE_SCHEMA_DUMPS")) {
        std::ofstream(path, std::ios::binary) << dump;
        GTEST_SKIP() << "wrote " << path;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream committed;
    committed << in.rdbuf();
    EXPECT_EQ(dump, committed.str());
}

INSTANTIATE_TEST_SUITE_P(Versions, SchemaDump, ::testing::Values(0, 1, 2), [](const auto& info) {
    std::string name = std::string("after_") + kSteps[info.param];
    for (char& c : name)
        if (c == '.') c = '_';
    return name;
});

}  // namespace
}  // namespace vtq::migrations::testing
