/*
 * Expands the P_DEVICE description into the functions that read a row, turn a wire record into a
 * change set and hand out single column changes. A received record becomes either a fresh change
 * set or an overlay on a stored row, and the statement traits then fetch its columns one at a
 * time.
 */
#include "datas/entity/pdevice.hpp"

#include <utility>

#include "datas/entity/record_reader.hpp"
#include "dtos/pdevice_item_dto.hpp"

namespace vtq::entity {

namespace {

// The stored record's fields, for its row reader: kept out of the header, which most units
// include without reading rows.
#define VTQ_RECORD PDevice
constexpr auto kPDeviceFields = json::FieldTuple{
#define VTQ_DEF_FILE "datas/entity/tables/pdevice.def"
#define COL VTQ_FIELD_REF
#include "datas/entity/expand.hpp"
};
#undef VTQ_RECORD

}  // namespace

std::expected<PDevice, db::DbErr> pdevice_model_from_row(const db::Row& row,
                                                         std::string_view prefix) {
    return read_record(row, prefix, kPDeviceFields);
}

PDeviceActiveRecord pdevice_active_record_from_dto(dtos::PDeviceItemDto wire) {
    PDeviceActiveRecord cs;

#define VTQ_DEF_FILE "datas/entity/tables/pdevice.def"
#define COL VTQ_CHANGE_FROM_WIRE
#include "datas/entity/expand.hpp"

    return cs;
}

PDeviceActiveRecord pdevice_update_from_dto(PDevice record, dtos::PDeviceItemDto wire) {
    PDeviceActiveRecord cs;

#define VTQ_DEF_FILE "datas/entity/tables/pdevice.def"
#define COL VTQ_CHANGE_UNCHANGED
#include "datas/entity/expand.hpp"

// Has to follow the first expansion, which assigns state and value of each column and would
// otherwise overwrite the received ones. A Flag column stored as 1 but absent from the wire ends
// as Set with 0.
#define VTQ_DEF_FILE "datas/entity/tables/pdevice.def"
#define COL VTQ_UPDATE_FROM_WIRE
#include "datas/entity/expand.hpp"

    return cs;
}

ColumnChange pdevice_value_of(const PDeviceActiveRecord& cs, PDeviceColumn c) {
    using Col = PDeviceColumn;
    switch (c) {
#define VTQ_DEF_FILE "datas/entity/tables/pdevice.def"
#define COL VTQ_CHANGE_GET_CASE
#include "datas/entity/expand.hpp"
    }
    // The cases come from the same description as the enumerators, so only a value outside the
    // enumeration gets here, and that is undefined behaviour.
    std::unreachable();
}

// Taking empties the column: a second take of it yields NotSet with an absent value.
ColumnChange pdevice_take_value(PDeviceActiveRecord& cs, PDeviceColumn c) {
    using Col = PDeviceColumn;
    switch (c) {
#define VTQ_DEF_FILE "datas/entity/tables/pdevice.def"
#define COL VTQ_CHANGE_TAKE_CASE
#include "datas/entity/expand.hpp"
    }
    std::unreachable();
}

}  // namespace vtq::entity

namespace vtq::dtos {

std::expected<PDeviceItemDto, db::DbErr> pdevice_dto_from_row(const db::Row& row,
                                                              std::string_view prefix) {
    return entity::read_record(row, prefix, kPDeviceItemDtoFields);
}

}  // namespace vtq::dtos
