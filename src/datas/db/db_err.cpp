/*
 * Turns a DbErr into text in two forms: a sentence with a prefix chosen by its kind, and a quoted
 * diagnostic form built on the kind's bare name. It also words the errors that SQLite itself
 * reports, ready to be carried as the message of such a value.
 */
#include "datas/db/db_err.hpp"

#include <fmt/format.h>

namespace vtq::db {

// The two kinds without a message return a fixed sentence, so anything stored in their message
// field is not shown.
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
        case Kind::Stale:
            return message;
    }
    // Reached only when kind holds a value outside the enumerators; running off the end would be
    // undefined behaviour.
    return message;
}

std::string_view DbErr::kind_name() const {
    switch (kind) {
        case Kind::Conn:
            return "Conn";
        case Kind::ConnectionAcquire:
            return "ConnectionAcquire";
        case Kind::Exec:
            return "Exec";
        case Kind::Query:
            return "Query";
        case Kind::Type:
            return "Type";
        case Kind::Custom:
            return "Custom";
        case Kind::RecordNotFound:
            return "RecordNotFound";
        case Kind::RecordNotUpdated:
            return "RecordNotUpdated";
        case Kind::RecordNotInserted:
            return "RecordNotInserted";
        case Kind::Conversion:
            return "Conversion";
        case Kind::Stale:
            return "Stale";
    }
    return "Error";
}

// Escapes the message so the quoted literal stays unambiguous: an Exec error with message a"b
// gives Exec("a\"b").
std::string DbErr::debug() const {
    std::string out(kind_name());
    if (kind == Kind::RecordNotUpdated || kind == Kind::RecordNotInserted) return out;
    out += "(\"";
    for (char c : message) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Other bytes, including further control characters and non-ASCII text, are copied
                // unchanged.
                out += c;
        }
    }
    out += "\")";
    return out;
}

// A null message becomes empty text because fmt throws on a null C string; the result then ends
// right after "(code: N) ".
std::string sqlite_error_text(int extended_code, const char* message) {
    return fmt::format("error returned from database: (code: {}) {}", extended_code,
                       message ? message : "");
}

}  // namespace vtq::db
