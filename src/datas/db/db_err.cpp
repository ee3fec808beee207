#include "datas/db/db_err.hpp"

#include <fmt/format.h>

namespace vtq::db {

std::string DbErr::display() const {
    switch (kind) {
        case Kind::Conn:
            return "Connection Error: " + message;
        case Kind::ConnectionAcquire:
            return "Failed to acquire connection from pool: " + message;
        case Kind::Exec:
            return "Execution Error: " + message;
        case Kind::Query:
            return "Query Error: " + message;
        case Kind::Type:
            return "Type Error: " + message;
        case Kind::Custom:
            return "Custom Error: " + message;
        case Kind::RecordNotFound:
            return "RecordNotFound Error: " + message;
        case Kind::RecordNotUpdated:
            return "None of the records are updated";
        case Kind::RecordNotInserted:
            return "None of the records are inserted";
        case Kind::Conversion:
            return message;
    }
    return message;
}

std::string sqlite_error_text(int extended_code, const char* message) {
    return fmt::format("error returned from database: (code: {}) {}", extended_code,
                       message ? message : "");
}

}  // namespace vtq::db
