/*
 * Runs the device operations as database jobs, each handing one data-access function to run_job.
 * The two finds are coroutines that reuse the list query and turn an empty list into a not-found
 * error. The other functions are plain: they prepare their arguments during the call and return
 * run_job's awaitable, so the database work starts only when the caller awaits it. The pool is
 * held by reference throughout and must outlive that await.
 */
#include "services/pdevice_service.hpp"

#include <utility>

#include "services/db_job.hpp"

namespace vtq::services {

boost::asio::awaitable<std::expected<dao::PDeviceList, db::DbErr>> get_pdevices(
    const db::DatabaseConnection& pool, dtos::QueryParams_PDevice params) {
    // Built here: the debug line and the paging faults come before any database work.
    dao::ListStatement statement = dao::pdevice_list_statement(params);
    // The statement moves into run_job's own coroutine frame, so the awaitable refers to no local
    // of this function after it returns.
    return run_job(pool, dao::list_pdevices, std::move(statement));
}

boost::asio::awaitable<std::expected<dtos::PDeviceItemDto, db::DbErr>> find_pdevice_by_caissegid(
    const db::DatabaseConnection& pool, std::string caissegid) {
    dtos::QueryParams_PDevice params;
    // Copied, not moved: the not-found message below still needs the text.
    params.CAISSEGID = caissegid;
    auto list = co_await run_job(pool, dao::list_pdevices, dao::pdevice_list_statement(params));
    if (!list) co_return std::unexpected(std::move(list.error()));
    if (list->empty()) {
        co_return std::unexpected(
            db::DbErr::not_found("PDevice item with caissegid " + caissegid + " not found"));
    }
    // The list may hold several matches; the first is the answer, so the choice rests on the list
    // statement's order.
    co_return std::move(list->front());
}

boost::asio::awaitable<std::expected<dtos::PDeviceItemDto, db::DbErr>> find_pdevice_by_id(
    const db::DatabaseConnection& pool, std::int32_t id) {
    dtos::QueryParams_PDevice params;
    params.ID = id;
    auto list = co_await run_job(pool, dao::list_pdevices, dao::pdevice_list_statement(params));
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
        // Converted in the caller's thread, in received order, so the job has only the insert left
        // to do.
        rows.push_back(entity::pdevice_active_record_from_dto(std::move(record)));
    }
    return run_job(pool, dao::insert_pdevices, std::move(rows));
}

boost::asio::awaitable<std::expected<entity::PDevice, db::DbErr>> update_pdevice_item(
    const db::DatabaseConnection& pool, std::int32_t id, dtos::PDeviceItemDto record) {
    return run_job(pool, dao::update_pdevice, id, std::move(record));
}

boost::asio::awaitable<std::expected<std::uint64_t, db::DbErr>> delete_all_pdevices(
    const db::DatabaseConnection& pool) {
    return run_job(pool, dao::delete_all_pdevices);
}

}  // namespace vtq::services
