#pragma once
// Data access of the cash-desk device table P_DEVICE: the filtered list, the insert in chunks,
// the update of one row by its key and the deletion of every row. Each statement runs by itself;
// none of them opens a transaction.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "datas/dao/list_statement.hpp"
#include "datas/db/db_err.hpp"
#include "datas/db/sqlite.hpp"
#include "datas/entity/pdevice.hpp"
#include "dtos/pdevice_item_dto.hpp"
#include "dtos/query_params_pdevice.hpp"

namespace vtq::dao {

using PDeviceList = std::vector<dtos::PDeviceItemDto>;
using PDeviceRows = std::vector<entity::PDeviceActiveRecord>;

// Rows per INSERT statement of a sync.
inline constexpr std::size_t kPDeviceChunk = 100;

// Filters ID, CAISSEGID and CAISSE_SESSION, ordered by ID (descending unless SORT_DIRECTION is
// "asc" with a SORT_COLUMN); the debug line is printed here, before the paging, so it shows the
// filters and never LIMIT or OFFSET. The paging faults panic.
ListStatement pdevice_list_statement(const dtos::QueryParams_PDevice& params);

std::expected<PDeviceList, db::DbErr> list_pdevices(db::Connection& conn,
                                                    const ListStatement& statement);
// Chunks of kPDeviceChunk rows in order, one statement each; the first failing chunk ends it and
// the chunks before it stay stored.
std::expected<void, db::DbErr> insert_pdevices(db::Connection& conn, PDeviceRows rows);
// The row of that ID, changed by the record's written columns, read back.
std::expected<entity::PDevice, db::DbErr> update_pdevice(db::Connection& conn, std::int32_t id,
                                                         dtos::PDeviceItemDto record);
std::expected<std::uint64_t, db::DbErr> delete_all_pdevices(db::Connection& conn);

}  // namespace vtq::dao
