#pragma once
// What the back end needs of the application: where its data folder is. On Linux it is
// $XDG_DATA_HOME (or ~/.local/share) joined with the application identifier.
#include <expected>
#include <filesystem>
#include <string>

namespace vtq {

inline constexpr const char* kAppIdentifier = "com.atelierverdalsoft.verdaltessanworkspaceapp";

struct AppHandle {
    // The application data folder, or why it could not be determined.
    std::expected<std::filesystem::path, std::string> data_dir;

    static AppHandle from_environment();
    static AppHandle with_data_dir(std::filesystem::path dir) { return AppHandle{std::move(dir)}; }

    // <data folder>/logs, where app.log lives.
    std::expected<std::filesystem::path, std::string> log_dir() const;
};

}  // namespace vtq
