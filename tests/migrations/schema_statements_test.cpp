// The statement text that the modules hand to the database.
#include "datas/migrations/schema_statements.hpp"

#include <gtest/gtest.h>

namespace vtq::migrations::schema {
namespace {

// The three constants give no length because their SQL text has none; varchar below puts its
// length in the type's second member, which is how the varchar(36) and varchar(100) cases get
// their number.
constexpr SqlType kInteger{SqlKind::Integer};
constexpr SqlType kReal{SqlKind::Real};
constexpr SqlType kText{SqlKind::Text};
constexpr SqlType varchar(int n) { return {SqlKind::Varchar, n}; }

TEST(SchemaStatements, ColumnDefinitionsTakeEveryDeclaredForm) {
    struct Case {
        ColumnDef column;
        bool key;
        const char* text;
    } cases[] = {
        {{"A", kInteger, Nullability::NotNull}, false, R"("A" integer NOT NULL)"},
        {{"B", varchar(36), Nullability::Null}, false, R"("B" varchar(36) NULL)"},
        {{"C", kReal, Nullability::NotNull, Default::Zero},
         false,
         R"("C" real NOT NULL DEFAULT 0)"},
        {{"D", varchar(100), Nullability::NotNull, Default::EmptyText},
         false,
         R"("D" varchar(100) NOT NULL DEFAULT '')"},
        {{"E", kInteger, Nullability::Null, Default::Zero}, false, R"("E" integer NULL DEFAULT 0)"},
        {{"F", varchar(100), Nullability::Null, Default::EmptyText},
         false,
         R"("F" varchar(100) NULL DEFAULT '')"},
        {{"G", kInteger, Nullability::Unstated, Default::Zero}, false, R"("G" integer DEFAULT 0)"},
        {{"H", kText, Nullability::Null}, false, R"("H" text NULL)"},
        {{"ID", kInteger, Nullability::NotNull},
         true,
         R"("ID" integer NOT NULL PRIMARY KEY AUTOINCREMENT)"},
        {{"LOG_GID", varchar(50), Nullability::NotNull},
         true,
         R"("LOG_GID" varchar(50) NOT NULL PRIMARY KEY)"},
    };
    // The key flag is passed apart from the column. With it, an integer column ends in PRIMARY KEY
    // AUTOINCREMENT and a varchar column in PRIMARY KEY alone, because SQLite allows AUTOINCREMENT
    // on an integer key only.
    for (const Case& c : cases) EXPECT_EQ(column_definition(c.column, c.key), c.text);
    // Bare form drops the double quotes around the name and changes nothing else.
    EXPECT_EQ(column_definition({"DL_QTE", kReal, Nullability::Null}, false, Identifiers::Bare),
              "DL_QTE real NULL");
}

TEST(SchemaStatements, StatementsHaveTheirFixedForm) {
    // The shape is taken from the entity registry, so a changed column of that table changes this
    // text too. The spaces inside the outer parentheses are part of the fixed form.
    EXPECT_EQ(
        create_table_statement(created_shape(entity::tables::vtq_auth_session)),
        R"(CREATE TABLE IF NOT EXISTS "VTQ_AUTH_SESSION" ( )"
        R"("ID" integer NOT NULL PRIMARY KEY AUTOINCREMENT, )"
        R"("SESSION_ID" varchar(100) NOT NULL, "USER_ID" varchar(100) NOT NULL, )"
        R"("USER_PERMS" text NOT NULL, "CODE_PIN" varchar(100) NULL, "IS_LOCKED" integer NULL ))");
    // The column is looked up in the table's description by name, so its type and null clause come
    // from there.
    EXPECT_EQ(
        add_column_statement("APP_PARAMS", added_column(entity::tables::app_params, "APP_VERSION")),
        R"(ALTER TABLE "APP_PARAMS" ADD COLUMN "APP_VERSION" varchar(20) NULL)");
    // The second argument decides whether IF EXISTS is written; without it SQLite reports an error
    // for a missing table.
    EXPECT_EQ(drop_table_statement("F_DEPOT", true), R"(DROP TABLE IF EXISTS "F_DEPOT")");
    EXPECT_EQ(drop_table_statement("P_DEVICE", false), R"(DROP TABLE "P_DEVICE")");
    EXPECT_EQ(drop_column_statement("P_DEVICE", "RUN_ONLY_ON_DEVICE"),
              R"(ALTER TABLE "P_DEVICE" DROP COLUMN "RUN_ONLY_ON_DEVICE")");
}

}  // namespace
}  // namespace vtq::migrations::schema
