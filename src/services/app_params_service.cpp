/*
 * Reads and saves the application parameters through jobs run on the database handle, and makes
 * the random identifier that a missing record is given.
 */
#include "services/app_params_service.hpp"

#include <openssl/rand.h>

#include "datas/dao/app_params_dao.hpp"
#include "lib/panic.hpp"

namespace vtq::services {

std::string new_uuid_v4() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) panic("the system's random source failed");
    // The high half becomes the version digit 4: 0xAB turns into 0x4B.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    // The top two bits become 10, so this digit is 8, 9, a or b: 0xFF turns into 0xBF.
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 0x0F];
    }
    return out;
}

AppParamsItemDto get_app_params(const db::DatabaseConnection& db) {
    // Two separate reads, so that a table without APP_VERSION still yields ID and DEVICE_ID.
    auto version = db->run_sync([](db::Connection& c) { return dao::find_app_version(c); });
    // A failed read and an absent value both end as "1.0.0".
    std::string stored = version && *version ? **version : "1.0.0";
    auto record = db->run_sync([](db::Connection& c) { return dao::find_app_params(c); });
    // The new identifier is not saved here, so each call that finds no record returns a different
    // one.
    if (!record) return AppParamsItemDto{std::nullopt, new_uuid_v4(), "1.0.0"};
    record->APP_VERSION = stored;
    return *record;
}

std::expected<entity::AppParams, db::DbErr> save_app_params(const db::DatabaseConnection& db,
                                                            const AppParamsItemDto& r) {
    // Unlike the read, a database error goes back to the caller.
    return db->run_sync([&r](db::Connection& c) { return dao::upsert_app_params(c, r); });
}

}  // namespace vtq::services
