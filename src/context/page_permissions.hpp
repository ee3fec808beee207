#pragma once
// Which shell commands the page may call: a constant table keyed by the whole command name.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vtq::context {

// Where the calling page was loaded from: the embedded assets (local) or elsewhere (remote).
struct PageOrigin {
    bool local = false;
    std::string url;  // the page's URL when remote
};

struct GrantContext {
    bool local = true;
    std::string remote_url_pattern;  // used only when not local
};

struct CommandGrant {
    std::vector<std::string> window_labels;   // wildcard patterns
    std::vector<std::string> webview_labels;  // wildcard patterns
    GrantContext context;
    std::optional<std::size_t> scope;  // index into the command scopes
};

struct PagePermissionTable {
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed_commands;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied_commands;
    std::vector<std::string> command_scopes;
    std::vector<std::string> global_scopes;
};

// The 96 shell commands granted to the window "main" showing the embedded application.
const PagePermissionTable& page_permission_table();

// Glob match of a label against a pattern where '*' stands for any run and '?' for one character.
bool label_matches(std::string_view pattern, std::string_view label);

// The grants of `name` that apply to the caller; empty when none does or the name is unknown.
std::vector<const CommandGrant*> matching_grants(const PagePermissionTable& table,
                                                 std::string_view name,
                                                 std::string_view window_label,
                                                 std::string_view webview_label,
                                                 const PageOrigin& origin);

}  // namespace vtq::context
