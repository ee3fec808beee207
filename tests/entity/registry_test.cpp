// Every table description against the schema the migrations leave, and one generated row per
// table stored, selected, read into its list record and answered. Cases are named after the
// table; failures name the column.
#include "datas/entity/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "../migrations/test_database.hpp"
#include "datas/db/row.hpp"
#include "datas/entity/answer_writer.hpp"
#include "datas/entity/list_record.hpp"
#include "datas/entity/statement_builder.hpp"
#include "datas/migrations/schema_statements.hpp"
#include "datas/migrations/upgrade.hpp"
#include "datas/migrations/v7_2/v7_2.hpp"
#include "datas/migrations/v7_3/v7_3.hpp"
#include "json/writer.hpp"

namespace vtq::entity {
namespace {

using migrations::testing::TestDatabase;

// "NAME|type|notnull|dflt|pk" of each column as the description and the lists make the table:
// its created shape (the line table as rebuilt), then the columns added, in list order.
std::vector<std::string> described_table_info(const TableDesc& table) {
    namespace schema = migrations::schema;
    schema::TableDef shape = &table == &tables::vtq_tickligne ? schema::rebuilt_tickligne_shape()
                                                              : schema::created_shape(table);
    for (auto list : {migrations::v7_2::modules(), migrations::v7_3::modules()})
        for (const auto& m : list)
            if (m.action() == migrations::MigrationModule::Action::AddColumn &&
                &m.table() == &table)
                shape.columns.push_back(schema::added_column(table, m.column()));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < shape.columns.size(); ++i) {
        const auto& c = shape.columns[i];
        std::string dflt = c.dflt == Default::Zero        ? "0"
                           : c.dflt == Default::EmptyText ? "''"
                                                          : "NULL";
        out.push_back(std::string(c.name) + "|" + migrations::schema::type_text(c.type) + "|" +
                      (c.null == Nullability::NotNull ? "1" : "0") + "|" + dflt + "|" +
                      (i == 0 ? "1" : "0"));
    }
    return out;
}

class Described : public ::testing::TestWithParam<const TableDesc*> {
  protected:
    static void SetUpTestSuite() {
        db_ = new TestDatabase;
        ASSERT_TRUE(migrations::migrate_to_version(db_->manager(), "7.2.0"));
        ASSERT_TRUE(migrations::migrate_to_version(db_->manager(), "7.3.0"));
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    static TestDatabase* db_;
};
TestDatabase* Described::db_ = nullptr;

TEST_P(Described, MatchesTheMigratedTable) {
    const TableDesc& table = *GetParam();
    EXPECT_EQ(migrations::testing::table_info(db_->conn(), table.name()),
              described_table_info(table));
    // Every column appears once in the description, and only the list record adds names.
    std::vector<std::string_view> names;
    for (const ColumnDesc& c : table.lines) {
        names.push_back(c.name);
        EXPECT_TRUE(c.is_column() || table.has_list_record()) << c.name;
        EXPECT_TRUE(c.list == ListKind::None || table.has_list_record()) << c.name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    EXPECT_NE(table.key().presence, Presence::None);
}

// A value for each column and the text its list field must answer. Integers differ by
// position, booleans are stored as 2 (true), JSON columns hold members out of order.
struct Generated {
    std::vector<ColumnChange> changes;  // per line, the key left to the table when an integer
    std::vector<std::pair<std::string, std::string>> answer;  // list key, JSON text
};

ColumnValue null_of(ValueKind kind) {
    switch (kind) {
        case ValueKind::Int32:
            return std::optional<std::int32_t>();
        case ValueKind::Decimal:
            return std::optional<Decimal>();
        case ValueKind::Text:
            break;
    }
    return std::optional<std::string>();
}

Generated generate(const TableDesc& table) {
    Generated g;
    for (std::size_t i = 0; i < table.lines.size(); ++i) {
        const ColumnDesc& c = table.lines[i];
        ColumnChange change{ChangeState::NotSet, null_of(c.kind())};
        std::string answer = c.list == ListKind::Decimal ? "0.0" : "null";
        const int n = static_cast<int>(i) + 1;
        if (!c.is_column()) {
            // no column: never stored, never found, answered as absent
        } else if (i == 0 && c.sql.kind == SqlKind::Integer) {
            answer = "1";  // numbered by the table
        } else {
            change.state = ChangeState::Set;
            if (c.kind() == ValueKind::Int32) {
                const int v = c.list == ListKind::Boolean ? 2 : 1000 + n;
                change.value = std::optional<std::int32_t>(v);
                answer = c.list == ListKind::Boolean ? "true" : std::to_string(v);
            } else if (c.kind() == ValueKind::Decimal) {
                auto d = Decimal::parse_text(std::to_string(n) + ".25");
                change.value = d;
                answer =
                    c.list == ListKind::DecimalText ? "\"" + d->to_string() + "\"" : d->to_string();
            } else if (c.list == ListKind::Json) {
                change.value = std::optional<std::string>(R"( {"z":1,"a":[2.50,3]} )");
                answer = R"({"a":[2.5,3],"z":1})";
            } else {
                change.value = std::optional<std::string>("v-" + std::string(c.name));
                answer = "\"v-" + std::string(c.name) + "\"";
            }
        }
        g.changes.push_back(std::move(change));
        if (c.list != ListKind::None) g.answer.emplace_back(std::string(c.name), answer);
    }
    return g;
}

TEST_P(Described, OneRowStoredSelectedAndAnswered) {
    const TableDesc& table = *GetParam();
    TestDatabase db;
    ASSERT_TRUE(migrations::migrate_to_version(db.manager(), "7.2.0"));
    ASSERT_TRUE(migrations::migrate_to_version(db.manager(), "7.3.0"));
    Generated g = generate(table);

    std::vector<std::vector<ColumnChange>> rows{g.changes};
    auto inserts = detail::build_inserts(table.name(), table.lines, std::move(rows), 0);
    ASSERT_EQ(inserts.size(), 1u);
    auto stmt = prepare_bound(db.conn(), inserts.front(), db::DbErr::Kind::Exec);
    ASSERT_TRUE(stmt) << stmt.error().display();
    auto done = stmt->step();
    ASSERT_TRUE(done) << done.error().display();

    auto select =
        db.conn().prepare(detail::select_all(table.name(), table.lines), db::DbErr::Kind::Query);
    ASSERT_TRUE(select) << select.error().display();
    if (!table.has_list_record()) {
        // Read back by storage class: each value kept the class its column's kind gives it.
        ASSERT_TRUE(*select->step());
        int col = 0;
        for (const ColumnDesc& c : table.lines) {
            SCOPED_TRACE(std::string(c.name));
            const int type = sqlite3_column_type(select->raw(), col++);
            const int want = c.kind() == ValueKind::Int32     ? SQLITE_INTEGER
                             : c.kind() == ValueKind::Decimal ? SQLITE_FLOAT
                                                              : SQLITE_TEXT;
            EXPECT_EQ(type, want);
        }
        return;
    }
    auto records = db::read_rows(
        *select, [&](const db::Row& row) { return list_item_from_row(table, row, ""); });
    ASSERT_TRUE(records) << records.error().display();
    ASSERT_EQ(records->size(), 1u);
    std::string out;
    item_dto_list_to_json(out, *records);

    auto expected = g.answer;
    if (table.head->order == KeyOrder::ByteOrder)
        std::sort(expected.begin(), expected.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text = "[{";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i) text += ",";
        text += "\"" + expected[i].first + "\":" + expected[i].second;
    }
    text += "}]";
    // Field by field first, so that a failure names its column.
    for (const auto& [key, value] : expected) {
        const std::string member = "\"" + key + "\":" + value;
        EXPECT_NE(out.find(member), std::string::npos) << member << " in " << out;
    }
    EXPECT_EQ(out, text);

    // The answer written straight from the row is the record's answer byte for byte.
    auto again =
        db.conn().prepare(detail::select_all(table.name(), table.lines), db::DbErr::Kind::Query);
    ASSERT_TRUE(again) << again.error().display();
    std::string straight;
    auto written = write_rows(*again, list_answer_shape(table), straight);
    ASSERT_TRUE(written) << written.error().display();
    EXPECT_EQ(straight, out);
}

INSTANTIATE_TEST_SUITE_P(Registry, Described, ::testing::ValuesIn(tables::all()),
                         [](const auto& info) { return std::string(info.param->name()); });

}  // namespace
}  // namespace vtq::entity
