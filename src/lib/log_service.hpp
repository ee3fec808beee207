#pragma once
// The one log file of the program: "app.log" in the log folder, level Info, UTC time stamps,
// deleted and started afresh at 40000 bytes. No console output of records.
#include <filesystem>
#include <memory>
#include <string_view>

#include <spdlog/logger.h>

namespace vtq::log {

inline constexpr std::size_t kMaxLogFileSize = 40000;
inline constexpr const char* kTarget = "app_lib";

// Opens (creating the folder when missing) <folder>/app.log. Returns false with a diagnostic on
// standard error when the file cannot be opened; records are then dropped.
bool init_log_service(const std::filesystem::path& folder);

// The logger of one target (records carry it in brackets). Works before init: records go nowhere.
std::shared_ptr<spdlog::logger> target(std::string_view name);

inline std::shared_ptr<spdlog::logger> app_lib() { return target(kTarget); }

}  // namespace vtq::log
