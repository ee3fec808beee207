#pragma once
// Shows a file in the desktop's file manager: the FileManager1 D-Bus ShowItems call, and when no
// file manager answers it, `xdg-open` on the file's folder. Programs are started from an argument
// list, never through a shell. Needs a running GLib main loop for the answer.
#include <filesystem>
#include <functional>
#include <string>

namespace vtq::tray {

void show_in_file_manager(const std::filesystem::path& file,
                          std::function<void(std::string)> on_failure);

}  // namespace vtq::tray
