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
    std::expected<void, db::DbErr> execute(std::string_view sql) {
        return conn_.execute_script(sql);
    }

    // The column names that "PRAGMA table_info(T)" lists, in table order; a row whose name is not
    // text is passed over, and an absent table lists none. `table` comes from the compiled-in
    // table descriptions. Errors are Query errors.
    std::expected<std::vector<std::string>, db::DbErr> table_column_names(std::string_view table);

    // True while a transaction is open on the connection (a script that stopped midway can
    // leave one behind).
    bool in_transaction() const { return conn_.in_transaction(); }

    db::Connection& connection() { return conn_; }

  private:
    db::Connection& conn_;
};

}  // namespace vtq::migrations
