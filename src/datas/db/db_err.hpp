#pragma once
// The database error value that every data-access function returns. Its display text is what
// reaches the "Message" of a 400 answer, so the prefixes are part of the API.
#include <string>
#include <string_view>

namespace vtq::db {

struct DbErr {
    enum class Kind {
        Conn,               // "Connection Error: "
        ConnectionAcquire,  // "Failed to acquire connection from pool: "
        Exec,               // "Execution Error: "   (INSERT, UPDATE, DELETE, DDL)
        Query,              // "Query Error: "       (SELECT)
        Type,               // "Type Error: "        (a row value that does not convert)
        Custom,             // "Custom Error: "
        RecordNotFound,     // "RecordNotFound Error: "
        RecordNotUpdated,   // "None of the records are updated"
        RecordNotInserted,  // "None of the records are inserted"
        Conversion,         // no prefix: a stored value that has no value of the record's type
        Stale,              // no prefix: a write older than the stored row, refused (409)
    };

    Kind kind = Kind::Custom;
    std::string message;

    static DbErr conn(std::string m) { return {Kind::Conn, std::move(m)}; }
    static DbErr acquire(std::string m) { return {Kind::ConnectionAcquire, std::move(m)}; }
    static DbErr exec(std::string m) { return {Kind::Exec, std::move(m)}; }
    static DbErr query(std::string m) { return {Kind::Query, std::move(m)}; }
    static DbErr type(std::string m) { return {Kind::Type, std::move(m)}; }
    static DbErr custom(std::string m) { return {Kind::Custom, std::move(m)}; }
    static DbErr not_found(std::string m) { return {Kind::RecordNotFound, std::move(m)}; }
    static DbErr not_updated() { return {Kind::RecordNotUpdated, {}}; }
    static DbErr not_inserted() { return {Kind::RecordNotInserted, {}}; }
    static DbErr conversion(std::string m) { return {Kind::Conversion, std::move(m)}; }
    static DbErr stale(std::string m) { return {Kind::Stale, std::move(m)}; }

    // The text as the API shows it ("Query Error: error returned from database: ...").
    std::string display() const;
    // The kind's name ("Exec", "RecordNotFound" ...), as error reports and the debug form give it.
    std::string_view kind_name() const;
    // The structured form for diagnostics: the kind, then the message as a quoted literal
    // (Exec("error returned from database: ...")); the kinds without a message are their name.
    std::string debug() const;

    bool operator==(const DbErr&) const = default;
};

// The driver's text for an error that SQLite reported: "error returned from database: (code: N)
// msg".
std::string sqlite_error_text(int extended_code, const char* message);

// Texts of the pool's own acquisition failures.
inline constexpr const char* kPoolTimedOut = "Connection pool timed out";
inline constexpr const char* kPoolClosed = "Connection closed";

}  // namespace vtq::db
