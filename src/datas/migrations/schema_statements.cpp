/*
 * Builds SQL text from table and column shapes without touching a database. column_definition is
 * the shared core: the CREATE TABLE and ADD COLUMN builders both call it, and it in turn uses
 * append_identifier and type_text. The drop statements need only quoted names.
 */
#include "datas/migrations/schema_statements.hpp"

namespace vtq::migrations::schema {

namespace {

// Quoted is the default of column_definition; Bare serves the line table's rebuild script, which
// writes its names without quotes.
void append_identifier(std::string& out, std::string_view name, Identifiers identifiers) {
    if (identifiers == Identifiers::Bare) {
        out += name;
        return;
    }
    // Described names never hold a double quote; quoting them keeps the form of every statement.
    out += '"';
    out += name;
    out += '"';
}

std::string quoted(std::string_view name) {
    std::string out;
    append_identifier(out, name, Identifiers::Quoted);
    return out;
}

}  // namespace

std::string type_text(SqlType type) {
    switch (type.kind) {
        case SqlKind::Integer:
            return "integer";
        case SqlKind::Real:
            return "real";
        case SqlKind::Text:
            return "text";
        case SqlKind::Varchar:
            // The length is used only here, so a Varchar of 100 gives varchar(100).
            return "varchar(" + std::to_string(type.length) + ")";
    }
    return {};
}

std::string column_definition(const ColumnDef& column, bool is_key, Identifiers identifiers) {
    std::string out;
    append_identifier(out, column.name, identifiers);
    out += ' ';
    out += type_text(column.type);
    switch (column.null) {
        case Nullability::NotNull:
            out += " NOT NULL";
            break;
        case Nullability::Null:
            out += " NULL";
            break;
        case Nullability::Unstated:
            break;
    }
    switch (column.dflt) {
        case Default::None:
            break;
        case Default::Zero:
            out += " DEFAULT 0";
            break;
        case Default::EmptyText:
            out += " DEFAULT ''";
            break;
    }
    if (is_key) {
        out += " PRIMARY KEY";
        // SQLite accepts AUTOINCREMENT only on an integer primary key, so a varchar key stops at
        // PRIMARY KEY.
        if (column.type.kind == SqlKind::Integer) out += " AUTOINCREMENT";
    }
    return out;
}

std::string create_table_statement(const TableDef& table) {
    std::string out = "CREATE TABLE IF NOT EXISTS " + quoted(table.name) + " ( ";
    bool first = true;
    for (const ColumnDef& column : table.columns) {
        if (!first) out += ", ";
        // The flag does two jobs: it holds back the comma and marks the first column as the key.
        // Reordering a table's columns therefore changes its primary key.
        out += column_definition(column, first);
        first = false;
    }
    out += " )";
    return out;
}

// The key flag is false because SQLite cannot add a PRIMARY KEY column this way. ADD COLUMN has no
// IF NOT EXISTS form, so running the same statement twice fails on the duplicate column.
std::string add_column_statement(std::string_view table, const ColumnDef& column) {
    return "ALTER TABLE " + quoted(table) + " ADD COLUMN " + column_definition(column, false);
}

std::string drop_table_statement(std::string_view table, bool if_exists) {
    return std::string(if_exists ? "DROP TABLE IF EXISTS " : "DROP TABLE ") + quoted(table);
}

std::string drop_column_statement(std::string_view table, std::string_view column) {
    return "ALTER TABLE " + quoted(table) + " DROP COLUMN " + quoted(column);
}

}  // namespace vtq::migrations::schema
