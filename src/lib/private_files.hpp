#pragma once
// The cash desk's files hold fiscal records and the device's signing material: the data folder is
// the owner's alone (0700) and every file the program makes in it is 0600, whatever the umask.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vtq {

inline constexpr unsigned kPrivateDirMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// What a folder that cannot be created stops with: this, the system's error, then the folder.
inline constexpr std::string_view kCreateDirFailure = "error creating directory ";

// Whether every folder above `path` (lexically, and above the path its links lead to) is root's
// or this account's and writable by nobody else (a sticky folder, such as /tmp, excepted; a
// group-writable one only when the group is this account's own), and no link on the way lies in
// a folder others can write (sticky or not), so that no other account can rename, replace,
// repoint or plant anything on the way to it. False with `error` naming the first folder
// that fails.
bool trusted_ancestors(const std::filesystem::path& path, std::string* error = nullptr);

// Creates the folder (its missing parents with the usual modes, the folder itself 0700) or brings
// an existing one to 0700. False with `error` set when it cannot be made (kCreateDirFailure), sits
// below a folder that is not trusted_ancestors, is not a folder (a symbolic link is not
// followed), belongs to another account or stays open to others.
bool make_private_dir(const std::filesystem::path& dir, std::string* error = nullptr);

// make_private_dir, then the same for what is in the folder and in its folders: files brought to
// 0600, folders to 0700. False with `error` naming the first entry that is a symbolic link,
// belongs to another account or stays open to others.
bool secure_private_tree(const std::filesystem::path& dir, std::string* error = nullptr);

// A private folder opened once and kept open: `path` reaches it through its descriptor
// (/proc/self/fd/N), so that every file opened below it later is in that folder, whatever
// happens meanwhile to the names and links on the way to it.
struct HeldFolder {
    int fd = -1;
    std::filesystem::path path;

    HeldFolder() = default;
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    ~HeldFolder();
};

// secure_private_tree, then the folder opened (a link in its place is not followed), checked
// again on its descriptor and its entries through it. The refusal's text when it fails.
std::expected<HeldFolder, std::string> hold_private_tree(const std::filesystem::path& dir);

// Brings an existing file to 0600 without following a symbolic link; a missing file is left so.
void restrict_file(const std::filesystem::path& file);

// Writes `bytes` as the whole content of `file`, created 0600 (an existing one is brought to
// 0600 and emptied; a symbolic link in its place is refused). False with `error` on failure.
bool write_private_file(const std::filesystem::path& file, std::string_view bytes,
                        std::string* error = nullptr);

}  // namespace vtq
