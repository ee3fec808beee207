#pragma once
// How a data-access error is answered: database errors and missing records 400 with the error's
// display text; a write refused as older than the stored row is a conflict (409).
#include "datas/db/db_err.hpp"
#include "server/api_error.hpp"

namespace vtq::controllers {

inline server::ApiError api_error_from_db(const db::DbErr& e) {
    if (e.kind == db::DbErr::Kind::Stale) return {server::ApiErrorKind::Conflict, e.display()};
    return server::ApiError::bad_request(e.display());
}

}  // namespace vtq::controllers
