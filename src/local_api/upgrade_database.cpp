#include "local_api/upgrade_database.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "datas/migrations/upgrade.hpp"
#include "helpers/semver.hpp"
#include "lib/log_service.hpp"
#include "lib/panic.hpp"
#include "lib/private_files.hpp"
#include "services/app_params_service.hpp"

namespace vtq {

namespace {

std::filesystem::path backups_folder(const std::filesystem::path& db_file) {
    auto parent = db_file.parent_path();
    return (parent.empty() ? std::filesystem::path(".") : parent) / "backups";
}

std::string utc_stamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
    return buf;
}

void log_error_line(const std::string& message) {
    log::app_lib()->error(message);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
}

}  // namespace

namespace {

constexpr std::string_view kPartSuffix = ".part";

// What a backup cut short left behind (killed, or the disk full): its .part file and the
// rollback journal beside it. Such a file is no backup and must not count among the kept ones.
void remove_unfinished_backups(const std::filesystem::path& folder) {
    std::error_code ec;
    std::vector<std::filesystem::path> stale;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.ends_with(kPartSuffix) || name.ends_with(std::string(kPartSuffix) + "-journal"))
            stale.push_back(it->path());
    }
    for (const auto& p : stale) std::filesystem::remove(p, ec);
}

}  // namespace

std::expected<void, db::DbErr> backup_database(const db::DatabaseConnection& db,
                                               const std::filesystem::path& db_file,
                                               std::string_view stored_version) {
    auto folder = backups_folder(db_file);
    std::string made;
    if (!make_private_dir(folder, &made)) return std::unexpected(db::DbErr::custom(made));
    std::error_code ec;
    remove_unfinished_backups(folder);
    auto path = folder / fmt::format("database_v{}_{}.db", stored_version, utc_stamp());
    // Written under a temporary name and renamed once whole: a backup cut short never takes the
    // place of a good one among the two kept.
    auto part = path;
    part += kPartSuffix;
    // A name already taken (same version, same second) keeps its file: VACUUM INTO refuses it.
    const bool taken = std::filesystem::exists(path, ec);
    std::string text = (taken ? path : part).string();
    std::replace(text.begin(), text.end(), '\\', '/');
    // The target is a literal: SQLite does not bind VACUUM INTO's file name in every version, and
    // the quoting keeps any quote in the folder's name from ending the literal.
    std::string sql = "VACUUM INTO " + db::sql_quote(text) + ";";
    auto written = db->run_sync([&sql](db::Connection& c) { return c.execute_script(sql); });
    if (!written || taken) {
        remove_unfinished_backups(folder);
        return written;
    }
    // SQLite creates the copy by the umask; a backup holds the same records as the database.
    restrict_file(part);
    std::filesystem::rename(part, path, ec);
    if (ec) {
        remove_unfinished_backups(folder);
        return std::unexpected(db::DbErr::custom(ec.message()));
    }
    return {};
}

std::expected<void, std::string> cleanup_old_backups(const std::filesystem::path& db_file,
                                                     std::size_t keep) {
    auto folder = backups_folder(db_file);
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(ec.message());
    struct Entry {
        std::filesystem::path path;
        std::filesystem::file_time_type mtime;
    };
    std::vector<Entry> entries;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code tec;
        auto mtime = std::filesystem::last_write_time(it->path(), tec);
        if (tec) continue;  // an entry that cannot be read is skipped
        entries.push_back({it->path(), mtime});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.mtime < b.mtime; });
    if (entries.size() <= keep) return {};
    for (std::size_t i = 0; i < entries.size() - keep; ++i) {
        // Deleted as files: a folder among them is an error and stops the trim.
        if (std::filesystem::is_directory(std::filesystem::symlink_status(entries[i].path))) {
            return std::unexpected(
                fmt::format("Is a directory (os error 21): {}", entries[i].path.string()));
        }
        std::error_code rec;
        if (!std::filesystem::remove(entries[i].path, rec) || rec) {
            return std::unexpected(rec ? rec.message() : std::string("No such file or directory"));
        }
    }
    return {};
}

void upgrade_database(const AppHandle& app, AppParamsItemDto& params,
                      const db::DatabaseConnection& db, bool is_new_database) {
    const std::string stored_text = params.APP_VERSION.value_or("");
    auto stored = SemVer::parse(stored_text);
    if (!stored) panic("Invalid version format in AppParams");
    const auto threshold = *SemVer::parse("7.2.0");
    const auto db_file = db::db_file_path(app);
    bool backed_up = is_new_database;

    for (std::string_view target_text : AVAILABLE_APP_VERSIONS) {
        auto target = SemVer::parse(target_text);
        if (!target) panic("Invalid version format in AVAILABLE_APP_VERSIONS");
        if (!(*target > *stored)) continue;

        if (!backed_up) {
            if (auto b = backup_database(db, db_file, stored_text); !b) {
                log_error_line(
                    fmt::format("Erreur lors de la sauvegarde de la base sqlite avant migration de "
                                "{} vers {} : {}",
                                stored_text, target_text, b.error().display()));
            }
            if (auto c = cleanup_old_backups(db_file, 2); !c) {
                log_error_line(
                    fmt::format("Erreur lors du nettoyage des anciens backups : {}", c.error()));
            }
            backed_up = true;
        }

        auto migrated = db->run_sync([target_text](db::Connection& c) {
            migrations::SchemaManager manager(c);
            return migrations::migrate_to_version(manager, target_text);
        });
        if (!migrated)
            panic("Failed to upgrade database to target version: " + migrated.error().display());

        log::app_lib()->info("UPGRADE TO {}", target_text);
        std::printf("UPGRADE TO %.*s\n", static_cast<int>(target_text.size()), target_text.data());
        std::fflush(stdout);

        if (*target > threshold) {
            AppParamsItemDto to_save{params.ID, params.DEVICE_ID, std::string(target_text)};
            auto saved = services::save_app_params(db, to_save);
            if (!saved)
                panic("Failed to update app version in AppParams: " + saved.error().display());
            params.ID = saved->ID;
            params.DEVICE_ID = saved->DEVICE_ID;
            params.APP_VERSION = saved->APP_VERSION;
        }
    }
}

}  // namespace vtq
