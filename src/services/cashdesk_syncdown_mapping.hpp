#pragma once
// How the posted data sets become rows. The body is checked whole once, as the JSON extraction
// reads it, and only its top-level keys are indexed; each data set is then read from its own
// text, straight into compact rows, without a tree of the whole body.
//
// One mapper serves every table: the table's description lists the columns to write and the
// conversion kind of each (its `sync` attribute); the key of a column is the column's name.
// The kinds never fail: a missing key, or a value of a type the kind does not take, gives NULL
// (0 for "integer or 0", the empty text for "text or empty"). The integer kinds write
// "KEY I32 : <key>" on standard output for a missing key and for null, a boolean, an array or an
// object, never for a number or a text they cannot use.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

// Every element of a list data set mapped into a row, in order; a value that is not an array
// gives no row. The integer kinds' lines are written when the whole list is mapped.
entity::SyncRows map_list(const entity::TableDesc& table, std::string_view data_set);
// One row from a one-object data set, whatever its JSON type (any other value than an object
// has no keys).
entity::SyncRows map_one(const entity::TableDesc& table, std::string_view data_set);

// The JSON text kind: the value at the reader as compact JSON text, the members of every object
// in ascending byte order of their keys (the last of repeated keys kept). The value must be
// well-formed (the body has been checked).
void json_value_text(json::JsonReader& r, std::string& out);

}  // namespace vtq::services
