#pragma once
// How the posted data sets become rows, without a tree of the whole body: each data set is read
// straight into compact rows, its bytes checked by the same reading. The posted object's own
// check (the whole body once, its top-level keys indexed by range) gives the exact error of a
// refused body and serves the runs that cannot read the body in one go.
//
// One mapper serves every table: the table's description lists the columns to write and the
// conversion kind of each (its `sync` attribute); the key of a column is the column's name.
// The kinds never fail: a missing key, or a value of a type the kind does not take, gives NULL
// (0 for "integer or 0", the empty text for "text or empty"). The integer kinds write
// "KEY I32 : <key>" on standard output for a missing key and for null, a boolean, an array or an
// object, never for a number or a text they cannot use.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "datas/entity/sync_rows.hpp"
#include "datas/entity/table_desc.hpp"
#include "json/read_error.hpp"
#include "json/reader.hpp"

namespace vtq::services {

// The posted object, checked and indexed by its top-level keys.
class PostedObject {
  public:
    // The whole body read as a JSON value is read (the same refusal, 400, when it is not JSON).
    static std::expected<PostedObject, json::BodyError> read(std::string_view body);

    // The JSON text of the value under `key`; nullopt when the posted value is not an object or
    // has no such key. Of repeated keys, the last one counts.
    std::optional<std::string_view> data_set(std::string_view key) const;

  private:
    bool object_ = false;
    std::unordered_map<std::string, std::string_view> members_;
};

// Whether a data set's text is a JSON array.
bool is_list(std::string_view data_set);

// Elements read straight into rows, each value read once. The reading checks the bytes exactly as
// the body check does (json::check_value: it fails on the same inputs, at the same nesting
// depth when the reader has entered the levels above), so that a body read this way needs no
// check of its own; the error itself is left to that check. Texts point into `text` (the bytes
// the reader reads) unless they had escapes.
class RowMapper {
  public:
    // `rows` receives the rows (its table gives the columns), `lines` the integer kinds' lines.
    RowMapper(entity::SyncRows& rows, std::string_view text, std::string& lines);

    // The value at the reader into a new last row, whatever its JSON type; false when the reader
    // failed.
    bool element(json::JsonReader& r);
    // The value at the reader as a list, each element into a row; with `chunk_rows`, `full()` is
    // called each time the rows hold that many (to take and empty them, or fail). Any other
    // value is checked and gives no row. False when the reader or `full()` failed.
    bool list(json::JsonReader& r, std::size_t chunk_rows, const std::function<bool()>& full);

  private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    enum class Found : std::uint8_t;
    std::size_t lookup(std::string_view key, std::size_t& hint) const;
    entity::SyncValue text_value(std::string_view s);
    bool convert(json::JsonReader& r, std::size_t c, entity::SyncValue& out);
    void finish(std::span<entity::SyncValue> row);

    entity::SyncRows& rows_;
    std::string_view text_;
    std::string& lines_;
    std::vector<Found> found_;
    std::vector<bool> json_only_;
    std::string scratch_;
};

// Every element of a list data set mapped into a row, in order; a value that is not an array
// gives no row. The integer kinds' lines are written when the whole list is mapped. The data set
// must be well-formed (the body has been checked).
entity::SyncRows map_list(const entity::TableDesc& table, std::string_view data_set);
// One row from a one-object data set, whatever its JSON type (any other value than an object
// has no keys).
entity::SyncRows map_one(const entity::TableDesc& table, std::string_view data_set);

// The JSON text kind: the value at the reader as compact JSON text, the members of every object
// in ascending byte order of their keys (the last of repeated keys kept). False when the reader
// failed.
bool json_value_text(json::JsonReader& r, std::string& out);

}  // namespace vtq::services
