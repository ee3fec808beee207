#include "services/pdevice_service.hpp"

#include <utility>

namespace vtq::services {

boost::asio::awaitable<std::expected<dao::PDeviceList, db::DbErr>> get_pdevices(
    const db::DatabaseConnection& pool, dtos::QueryParams_PDevice params) {
    co_return co_await dao::list_pdevices(pool, std::move(params));
}

boost::asio::awaitable<std::expected<dtos::PDeviceItemDto, db::DbErr>> find_pdevice_by_caissegid(
    const db::DatabaseConnection& pool, std::string caissegid) {
    dtos::QueryParams_PDevice params;
    params.CAISSEGID = caissegid;
    auto list = co_await dao::list_pdevices(pool, std::move(params));
    if (!list) co_return std::unexpected(std::move(list.error()));
    if (list->empty()) {
        co_return std::unexpected(
            db::DbErr::not_found("PDevice item with caissegid " + caissegid + " not found"));
    }
    co_return std::move(list->front());
}

boost::asio::awaitable<std::expected<dtos::PDeviceItemDto, db::DbErr>> find_pdevice_by_id(
    const db::DatabaseConnection& pool, std::int32_t id) {
    dtos::QueryParams_PDevice params;
    params.ID = id;
    auto list = co_await dao::list_pdevices(pool, std::move(params));
    if (!list) co_return std::unexpected(std::move(list.error()));
    if (list->empty()) {
        co_return std::unexpected(
            db::DbErr::not_found("PDevice item with id " + std::to_string(id) + " not found"));
    }
    co_return std::move(list->front());
}

boost::asio::awaitable<std::expected<void, db::DbErr>> sync_pdevices(
    const db::DatabaseConnection& pool, std::vector<dtos::PDeviceItemDto> records) {
    dao::PDeviceRows rows;
    rows.reserve(records.size());
    for (auto& record : records) {
        rows.push_back(entity::pdevice_active_record_from_dto(std::move(record)));
    }
    co_return co_await dao::insert_pdevices(pool, std::move(rows));
}

boost::asio::awaitable<std::expected<entity::PDevice, db::DbErr>> update_pdevice_item(
    const db::DatabaseConnection& pool, std::int32_t id, dtos::PDeviceItemDto record) {
    co_return co_await dao::update_pdevice(pool, id, std::move(record));
}

boost::asio::awaitable<std::expected<std::uint64_t, db::DbErr>> delete_all_pdevices(
    const db::DatabaseConnection& pool) {
    co_return co_await dao::delete_all_pdevices(pool);
}

}  // namespace vtq::services
