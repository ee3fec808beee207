#pragma once
// The cash-desk device table P_DEVICE: its stored record PDevice, the change set in which a row
// is inserted or updated, and the traits of the statement builders, all expanded from the one
// description tables/pdevice.def.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <tuple>

#include "datas/db/db_err.hpp"
#include "datas/entity/change_set.hpp"
#include "datas/entity/column_desc.hpp"
#include "datas/entity/table_naming.hpp"

namespace vtq::db {
class Row;
}
namespace vtq::dtos {
struct PDeviceItemDto;
}

namespace vtq::entity {

enum class PDeviceColumn : std::uint8_t {

#define VTQ_DEF_FILE "datas/entity/tables/pdevice.def"
#define COL VTQ_COLUMN_ENUMERATOR
#include "datas/entity/expand.hpp"

};

inline constexpr std::span<const ColumnDesc> kPDeviceDesc = tables::pdevice.lines;
inline constexpr std::size_t kPDeviceColumnCount = kPDeviceDesc.size();

VTQ_TABLE_NAMING(pdevice, PDeviceColumn, tables::pdevice.name(), kPDeviceDesc)

// The flags are integers here and the JSON column its text: the row as stored.
struct PDevice {
#define VTQ_DEF_FILE "datas/entity/tables/pdevice.def"
#define COL VTQ_STORED_FIELD
#include "datas/entity/expand.hpp"

    bool operator==(const PDevice&) const = default;
};

// ID required, the other columns optional, each under prefix + name.
std::expected<PDevice, db::DbErr> pdevice_model_from_row(const db::Row& row,
                                                         std::string_view prefix);

struct PDeviceActiveRecord {
#define VTQ_DEF_FILE "datas/entity/tables/pdevice.def"
#define COL VTQ_TRACKED_FIELD
#include "datas/entity/expand.hpp"

    bool operator==(const PDeviceActiveRecord&) const = default;
};

// A received record as a new row: the key when it has one, every column by its insert rule; the
// two UTC-offset columns are left to the table.
PDeviceActiveRecord pdevice_active_record_from_dto(dtos::PDeviceItemDto record);
// A stored row changed by a received record: every column unchanged, then the Copied and Flag
// columns set from the record. The key and the kept columns stay as stored.
PDeviceActiveRecord pdevice_update_from_dto(PDevice stored, dtos::PDeviceItemDto record);

ColumnChange pdevice_value_of(const PDeviceActiveRecord& cs, PDeviceColumn c);
ColumnChange pdevice_take_value(PDeviceActiveRecord& cs, PDeviceColumn c);

struct PDeviceTable {
    using Column = PDeviceColumn;
    using Record = PDevice;
    using ChangeSet = PDeviceActiveRecord;
    static constexpr std::string_view kName = pdevice_table_name;
    static constexpr const auto& kColumns = kPDeviceDesc;
    static ColumnChange get(const ChangeSet& cs, Column c) { return pdevice_value_of(cs, c); }
    static ColumnChange take(ChangeSet& cs, Column c) { return pdevice_take_value(cs, c); }
};

}  // namespace vtq::entity

// The row reader of the wire record lives here, with the table's other readers.
namespace vtq::dtos {
struct PDeviceItemDto;
// The 38 columns under prefix + name, each optional (NULL and a missing column are absent); the
// first column that does not read fails the row.
std::expected<PDeviceItemDto, db::DbErr> pdevice_dto_from_row(const db::Row& row,
                                                              std::string_view prefix);
}  // namespace vtq::dtos
