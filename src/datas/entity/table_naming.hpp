#pragma once
// The four forms in which SQL text names a table or a column: the bare name, a new text of it,
// the quoted text (closing quote doubled inside, no quotes around) and the quoted form (the
// quoted text between the opening and closing quote). The statements use the double quote.
#include <string>
#include <string_view>

namespace vtq::entity {

// Two one-byte quote characters, each below 128.
struct QuotePair {
    char open;
    char close;
};

inline constexpr QuotePair kDoubleQuotes{'"', '"'};

inline void write_unquoted(std::string& sink, std::string_view name) { sink.append(name); }
inline std::string name_text(std::string_view name) { return std::string(name); }
std::string name_quoted(std::string_view name, QuotePair quotes);
void write_quoted(std::string& sink, std::string_view name, QuotePair quotes);

}  // namespace vtq::entity

// The naming operations of one table, named after its module: PREFIX_column_name and the four
// forms for the table (PREFIX_table_*) and for each column (PREFIX_column_*). NAMES is the
// module's constexpr array of column descriptions, indexed by the enumeration.
#define VTQ_TABLE_NAMING(PREFIX, COLUMN, TABLE_NAME, DESCS)                                  \
    inline constexpr std::string_view PREFIX##_table_name = TABLE_NAME;                      \
    constexpr std::string_view PREFIX##_column_name(COLUMN c) {                              \
        return DESCS[static_cast<std::size_t>(c)].name;                                      \
    }                                                                                        \
    inline void PREFIX##_table_unquoted(std::string& sink) {                                 \
        ::vtq::entity::write_unquoted(sink, PREFIX##_table_name);                            \
    }                                                                                        \
    inline std::string PREFIX##_table_text() {                                               \
        return ::vtq::entity::name_text(PREFIX##_table_name);                                \
    }                                                                                        \
    inline std::string PREFIX##_table_quoted(::vtq::entity::QuotePair q) {                   \
        return ::vtq::entity::name_quoted(PREFIX##_table_name, q);                           \
    }                                                                                        \
    inline void PREFIX##_table_write_quoted(std::string& sink, ::vtq::entity::QuotePair q) { \
        ::vtq::entity::write_quoted(sink, PREFIX##_table_name, q);                           \
    }                                                                                        \
    inline void PREFIX##_column_unquoted(COLUMN c, std::string& sink) {                      \
        ::vtq::entity::write_unquoted(sink, PREFIX##_column_name(c));                        \
    }                                                                                        \
    inline std::string PREFIX##_column_text(COLUMN c) {                                      \
        return ::vtq::entity::name_text(PREFIX##_column_name(c));                            \
    }                                                                                        \
    inline std::string PREFIX##_column_quoted(COLUMN c, ::vtq::entity::QuotePair q) {        \
        return ::vtq::entity::name_quoted(PREFIX##_column_name(c), q);                       \
    }                                                                                        \
    inline void PREFIX##_column_write_quoted(COLUMN c, std::string& sink,                    \
                                             ::vtq::entity::QuotePair q) {                   \
        ::vtq::entity::write_quoted(sink, PREFIX##_column_name(c), q);                       \
    }
