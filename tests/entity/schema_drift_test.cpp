// Every table description held against the table that the migrations leave on a new database:
// the same column names in the same order (the payment record's order aside), and declared
// types of the described kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <span>
#include <string>
#include <vector>

#include "../migrations/test_database.hpp"
#include "datas/entity/vtq_tickcurrentpiece.hpp"
#include "datas/entity/vtq_tickduplicata.hpp"
#include "datas/entity/vtq_tickentete.hpp"
#include "datas/entity/vtq_tickligne.hpp"
#include "datas/entity/vtq_tickreglement.hpp"
#include "datas/entity/vtq_zticktrace.hpp"
#include "datas/migrations/upgrade.hpp"

namespace vtq::entity {
namespace {

struct Described {
    std::string_view table;
    std::span<const ColumnDesc> columns;
};

const Described kTables[] = {
    {vtq_tickentete_table_name, kVtqTickEnteteDesc},
    {vtq_tickligne_table_name, kVtqTickLigneDesc},
    {vtq_tickreglement_table_name, kVtqTickReglementDesc},
    {vtq_tickduplicata_table_name, kVtqTickDuplicataDesc},
    {vtq_tickcurrentpiece_table_name, kVtqTickCurrentPieceDesc},
    {vtq_zticktrace_table_name, kVtqZTickTraceDesc},
};

struct TableColumn {
    std::string name;
    std::string type;
    bool pk;
};

std::vector<TableColumn> table_info(db::Connection& conn, std::string_view table) {
    auto stmt = conn.prepare("SELECT name, type, pk FROM pragma_table_info(?) ORDER BY cid",
                             db::DbErr::Kind::Query);
    if (!stmt) throw std::runtime_error(stmt.error().display());
    stmt->bind(1, table);
    std::vector<TableColumn> out;
    while (*stmt->step()) {
        out.push_back({reinterpret_cast<const char*>(sqlite3_column_text(stmt->raw(), 0)),
                       reinterpret_cast<const char*>(sqlite3_column_text(stmt->raw(), 1)),
                       sqlite3_column_int(stmt->raw(), 2) != 0});
    }
    return out;
}

// The declared types that hold a described kind (SQLite ignores the case of type names).
bool type_fits(ColumnType type, std::string declared) {
    for (char& ch : declared) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    switch (type) {
        case ColumnType::Integer:
            return declared == "integer";
        case ColumnType::Decimal:
            return declared == "real";
        case ColumnType::Text:
            return declared == "text";
        case ColumnType::String:
            return declared.starts_with("varchar(");
    }
    return false;
}

class SchemaDrift : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(migrations::migrate_to_version(db_.manager(), "7.2.0"));
        ASSERT_TRUE(migrations::migrate_to_version(db_.manager(), "7.3.0"));
    }
    migrations::testing::TestDatabase db_;
};

TEST_F(SchemaDrift, EveryDescriptionMatchesItsMigratedTable) {
    for (const Described& d : kTables) {
        SCOPED_TRACE(std::string(d.table));
        auto info = table_info(db_.conn(), d.table);
        std::vector<std::string> names;
        for (const auto& c : info) names.push_back(c.name);

        std::vector<std::string> described;
        for (const ColumnDesc& c : d.columns) described.emplace_back(c.name);
        // The payment table puts PK_ID before MD_DOGID; its record has them the other way round,
        // which is why every statement names its columns.
        if (d.table == vtq_tickreglement_table_name) std::swap(described[1], described[2]);
        EXPECT_EQ(names, described);
        if (names != described) continue;

        for (std::size_t i = 0; i < info.size(); ++i) {
            const ColumnDesc& desc =
                *std::find_if(d.columns.begin(), d.columns.end(),
                              [&](const auto& c) { return c.name == info[i].name; });
            EXPECT_TRUE(type_fits(desc.type, info[i].type)) << info[i].name << " " << info[i].type;
            // The key is the first described column, alone.
            EXPECT_EQ(info[i].pk, desc.name == d.columns.front().name) << info[i].name;
        }
    }
}

TEST_F(SchemaDrift, DuplicateCashierAcceptsNull) {
    for (const auto& c : table_info(db_.conn(), vtq_tickduplicata_table_name)) {
        if (c.name != "MD_CAISSIER") continue;
        auto stmt = db_.conn().prepare(
            "SELECT \"notnull\" FROM pragma_table_info('VTQ_TICKDUPLICATA') WHERE name = "
            "'MD_CAISSIER'",
            db::DbErr::Kind::Query);
        ASSERT_TRUE(stmt && *stmt->step());
        EXPECT_EQ(sqlite3_column_int(stmt->raw(), 0), 0);
        EXPECT_TRUE(vtq_tickduplicata_column_def(VtqTickDuplicataColumn::MD_CAISSIER).nullable);
    }
}

}  // namespace
}  // namespace vtq::entity
