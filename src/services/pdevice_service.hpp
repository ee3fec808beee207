#pragma once
// The cash-desk device routes' steps: list, find by CAISSEGID or by ID, sync (insert of received
// records), update of one row and deletion of every row.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "datas/dao/pdevice_dao.hpp"
#include "datas/db/db.hpp"

namespace vtq::services {

boost::asio::awaitable<std::expected<dao::PDeviceList, db::DbErr>> get_pdevices(
    const db::DatabaseConnection& pool, dtos::QueryParams_PDevice params);
// The matching row with the highest ID; not found names the text as received.
boost::asio::awaitable<std::expected<dtos::PDeviceItemDto, db::DbErr>> find_pdevice_by_caissegid(
    const db::DatabaseConnection& pool, std::string caissegid);
boost::asio::awaitable<std::expected<dtos::PDeviceItemDto, db::DbErr>> find_pdevice_by_id(
    const db::DatabaseConnection& pool, std::int32_t id);
// Every record offered as a new row, in body order; nothing is deleted or looked up first.
boost::asio::awaitable<std::expected<void, db::DbErr>> sync_pdevices(
    const db::DatabaseConnection& pool, std::vector<dtos::PDeviceItemDto> records);
boost::asio::awaitable<std::expected<entity::PDevice, db::DbErr>> update_pdevice_item(
    const db::DatabaseConnection& pool, std::int32_t id, dtos::PDeviceItemDto record);
boost::asio::awaitable<std::expected<std::uint64_t, db::DbErr>> delete_all_pdevices(
    const db::DatabaseConnection& pool);

}  // namespace vtq::services
