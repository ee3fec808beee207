// The data folder holds the fiscal records and the webview's storage: it is made, and later used,
// only below folders that no other account can change, and a folder that cannot be made is
// reported with the system's error.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "../test_support.hpp"
#include "../migrations/test_database.hpp"
#include "datas/db/db.hpp"
#include "lib/private_files.hpp"

namespace {

constexpr uid_t kOtherAccount = 4242;

struct ParentCase {
    const char* name;
    // Prepares the folders above base/parent/data; false when this process cannot (`why` says).
    std::function<bool(const std::filesystem::path& base, std::string& why)> prepare;
    // Empty: the data folder is made. Otherwise a part of the refusal, "{base}" standing for the
    // folder the case starts from.
    std::string refusal;
};
void PrintTo(const ParentCase& c, std::ostream* os) { *os << c.name; }

auto with_mode(const char* relative, unsigned mode) {
    return [relative, mode](const std::filesystem::path& base, std::string&) {
        std::filesystem::permissions(base / relative, std::filesystem::perms(mode));
        return true;
    };
}

// Owner or group of base/parent given to another account: only root can.
auto given_away(bool group_only, unsigned mode) {
    return [group_only, mode](const std::filesystem::path& base, std::string& why) {
        auto parent = base / "parent";
        std::filesystem::permissions(parent, std::filesystem::perms(mode));
        if (::chown(parent.c_str(), group_only ? ::geteuid() : kOtherAccount, kOtherAccount) == 0)
            return true;
        why = "cannot give a folder to another account (needs root)";
        return false;
    };
}

class DataFolderParents : public ::testing::TestWithParam<ParentCase> {};

TEST_P(DataFolderParents, AreTrustedOrTheFolderIsRefused) {
    const ParentCase& c = GetParam();
    vtq::test::TempDir dir;
    auto base = dir.path() / "base";
    std::filesystem::create_directories(base / "parent");
    std::filesystem::permissions(base, std::filesystem::perms(0755));
    std::filesystem::permissions(base / "parent", std::filesystem::perms(0755));
    std::string why;
    if (!c.prepare(base, why)) GTEST_SKIP() << why;
    auto data = base / "parent" / "data";
    std::string error;
    bool made = vtq::make_private_dir(data, &error);
    if (c.refusal.empty()) {
        EXPECT_TRUE(made) << error;
        return;
    }
    EXPECT_FALSE(made);
    std::string refusal = c.refusal;
    for (auto at = refusal.find("{base}"); at != std::string::npos; at = refusal.find("{base}"))
        refusal.replace(at, 6, base.string());
    EXPECT_NE(error.find(refusal), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(data));
}

INSTANTIATE_TEST_SUITE_P(
    Security, DataFolderParents,
    ::testing::Values(
        ParentCase{"OwnersOnly", [](const auto&, std::string&) { return true; }, ""},
        ParentCase{"ParentOpenToAll", with_mode("parent", 0777),
                   "{base}/parent can be written by other accounts (mode 0777, not sticky)"},
        ParentCase{"ParentOpenToAllButSticky", with_mode("parent", 01777), ""},
        ParentCase{"GrandparentOpenToAll", with_mode("", 0777),
                   "{base} can be written by other accounts (mode 0777, not sticky)"},
        ParentCase{"ParentOfAnotherAccount", given_away(false, 0755),
                   "{base}/parent belongs to another account (uid 4242)"},
        ParentCase{"ParentWritableByAnotherGroup", given_away(true, 0775),
                   "{base}/parent can be written by other accounts (mode 0775, not sticky)"},
        // The path is made of trusted folders, but a link in it leads below an open one.
        ParentCase{"LinkIntoAnOpenFolder",
                   [](const std::filesystem::path& base, std::string&) {
                       std::filesystem::create_directories(base / "open" / "inner");
                       std::filesystem::permissions(base / "open", std::filesystem::perms(0777));
                       std::filesystem::remove(base / "parent");
                       std::filesystem::create_directory_symlink(base / "open" / "inner",
                                                                 base / "parent");
                       return true;
                   },
                   "{base}/open can be written by other accounts (mode 0777, not sticky)"},
        // A link on the way in a folder others can write, sticky or not (the system's temporary
        // folder): its owner, whoever placed it, can point it elsewhere at any time.
        ParentCase{"LinkInAStickyOpenFolder",
                   [](const std::filesystem::path& base, std::string&) {
                       std::filesystem::create_directories(base / "real");
                       std::filesystem::remove(base / "parent");
                       std::filesystem::create_directory_symlink(base / "real", base / "parent");
                       std::filesystem::permissions(base, std::filesystem::perms(01777));
                       return true;
                   },
                   "{base}/parent is a symbolic link in {base}, which other accounts can write "
                   "(mode 1777)"},
        ParentCase{"LinkInAnOwnersFolder",
                   [](const std::filesystem::path& base, std::string&) {
                       std::filesystem::create_directories(base / "real");
                       std::filesystem::remove(base / "parent");
                       std::filesystem::create_directory_symlink(base / "real", base / "parent");
                       return true;
                   },
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The system's error right after the fixed words, then the folder that could not be made.
TEST(DataFolder, ThatCannotBeCreatedIsReportedWithTheSystemsError) {
    vtq::test::TempDir dir;
    std::ofstream(dir.path() / "file") << "not a folder";
    std::string error;
    EXPECT_FALSE(vtq::make_private_dir(dir.path() / "file" / "app" / "data", &error));
    EXPECT_EQ(error, fmt::format("error creating directory Not a directory (cannot create {})",
                                 (dir.path() / "file" / "app").string()));
}

}  // namespace

// The data folder held by its descriptor: once it is renamed away and another folder (with a
// database of its own) put at its name, a connection opened again still reaches the held folder's
// database, and the folder put in its place is never touched.
TEST(DataFolder, HeldByItsDescriptorIsNotMovedByALaterSwap) {
    vtq::test::TempDir dir;
    const auto data = dir.path() / "data";
    auto held = vtq::hold_private_tree(data);
    ASSERT_TRUE(held) << held.error();
    ASSERT_TRUE(held->path.string().starts_with("/proc/self/fd/")) << held->path;
    vtq::db::PoolSettings s;
    s.max_lifetime = std::chrono::milliseconds(0);  // a new connection for every job
    auto app = vtq::AppHandle::with_data_dir(held->path);
    vtq::db::init_db(app);
    auto pool = *vtq::db::DbPool::open(vtq::db::db_file_path(app), s);
    auto run = [&](const char* sql) {
        return pool->run_sync([sql](vtq::db::Connection& c) { return c.execute_script(sql); });
    };
    ASSERT_TRUE(run("CREATE TABLE T (V TEXT); INSERT INTO T VALUES ('held')"));

    std::filesystem::rename(data, dir.path() / "moved");
    std::filesystem::create_directory(data);
    std::filesystem::permissions(data, std::filesystem::perms(0700));
    {
        auto other = vtq::db::Connection::open((data / "db.sqlite").string(), {.create = true});
        ASSERT_TRUE(other);
        ASSERT_TRUE((*other)->execute_script("CREATE TABLE T (V TEXT); INSERT INTO T VALUES ('x')"));
    }
    const auto swapped_size = std::filesystem::file_size(data / "db.sqlite");
    EXPECT_TRUE(run("INSERT INTO T VALUES ('after the swap')"));
    pool.reset();
    EXPECT_EQ(std::filesystem::file_size(data / "db.sqlite"), swapped_size);
    EXPECT_FALSE(std::filesystem::exists(data / "db.sqlite-wal"));
    auto moved = vtq::db::Connection::open((dir.path() / "moved" / "db.sqlite").string(), {});
    ASSERT_TRUE(moved);
    EXPECT_EQ(vtq::migrations::testing::rows(**moved, "SELECT V FROM T").size(), 2u);
}
