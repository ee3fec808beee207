/*
 * Passes the record's field tuple to the shared reader, so columns and members are matched in one
 * place.
 */
#include "datas/entity/vtq_zticktrace.hpp"

#include <utility>

#include "datas/entity/record_reader.hpp"

namespace vtq::entity {

std::expected<VtqZTickTrace, db::DbErr> vtq_zticktrace_from_row(const db::Row& row,
                                                                std::string_view prefix) {
    return read_record(row, prefix, kVtqZTickTraceFields);
}

}  // namespace vtq::entity
