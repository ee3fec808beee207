#pragma once
// Renders table shapes into the statement text that reaches the database. Identifiers come
// from the compiled-in table descriptions only, so nothing here is ever built from outside input.
#include <string>
#include <string_view>

#include "datas/migrations/schema_shapes.hpp"

namespace vtq::migrations::schema {

enum class Identifiers { Quoted, Bare };

// The declared type as the statements write it: integer, real, text, varchar(N).
std::string type_text(SqlType type);

// "NAME" type, then the null clause and the default as declared, then PRIMARY KEY (and
// AUTOINCREMENT for an integer) on the key: "ID" integer NOT NULL PRIMARY KEY AUTOINCREMENT.
std::string column_definition(const ColumnDef& column, bool is_key,
                              Identifiers identifiers = Identifiers::Quoted);

// CREATE TABLE IF NOT EXISTS "T" ( "A" ..., "B" ... )
std::string create_table_statement(const TableDef& table);

// ALTER TABLE "T" ADD COLUMN "C" type NULL
std::string add_column_statement(std::string_view table, const ColumnDef& column);

// DROP TABLE [IF EXISTS] "T"
std::string drop_table_statement(std::string_view table, bool if_exists);

// ALTER TABLE "T" DROP COLUMN "C"
std::string drop_column_statement(std::string_view table, std::string_view column);

}  // namespace vtq::migrations::schema
