#pragma once
// What a migration module works with: the plain connection, no transaction around it.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "datas/db/sqlite.hpp"

namespace vtq::migrations {

class SchemaManager {
public:
    explicit SchemaManager(db::Connection& conn) : conn_(conn) {}

    // One schema statement (or a script); errors come back as Execution errors, unchanged.
    std::expected<void, db::DbErr> execute(std::string_view sql) { return conn_.execute_script(sql); }

    db::Connection& connection() { return conn_; }

private:
    db::Connection& conn_;
};

}  // namespace vtq::migrations
