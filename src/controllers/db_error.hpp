#pragma once
// How a data-access error is answered: database errors and missing records 400 with the error's
// display text; a write refused as older than the stored row is a conflict (409). And how it is
// reported: one entry, its kind's name and its text.
#include <string>
#include <string_view>

#include "datas/db/db_err.hpp"
#include "lib/error_reporting.hpp"
#include "server/api_error.hpp"

namespace vtq::controllers {

inline server::ApiError api_error_from_db(const db::DbErr& e) {
    if (e.kind == db::DbErr::Kind::Stale) return {server::ApiErrorKind::Conflict, e.display()};
    return server::ApiError::bad_request(e.display());
}

inline void report_sync_error(std::string_view domain, const db::DbErr& e) {
    vtq::report_sync_error(domain, {ErrorChainEntry{std::string(e.kind_name()), e.display()}});
}

}  // namespace vtq::controllers
