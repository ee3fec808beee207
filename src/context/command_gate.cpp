#include "context/command_gate.hpp"

#include <fmt/format.h>

namespace vtq::context {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

GateDecision refused(std::string_view name) {
    return GateDecision{.kind = GateDecision::Kind::Refused,
                        .group = {},
                        .command = {},
                        .error = fmt::format("Command {} not allowed by ACL", name)};
}

}  // namespace

GateDecision gate_command(const PagePermissionTable& table, std::string_view name,
                          const Caller& caller) {
    if (!name.starts_with(kPluginPrefix)) {
        if (caller.window_label == "main" && caller.origin.local) {
            return GateDecision{.kind = GateDecision::Kind::OwnCommand,
                                .group = {},
                                .command = std::string(name),
                                .error = {}};
        }
        return refused(name);
    }
    // Nothing is denied; the lookup stays so that a denial entry would take effect.
    if (table.denied_commands.contains(name)) return refused(name);
    auto grants =
        matching_grants(table, name, caller.window_label, caller.webview_label, caller.origin);
    if (grants.empty()) return refused(name);
    std::string_view rest = name.substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    return GateDecision{.kind = GateDecision::Kind::PluginCommand,
                        .group = std::string(rest.substr(0, bar)),
                        .command = std::string(rest.substr(bar + 1)),
                        .error = {}};
}

std::string command_not_found(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

}  // namespace vtq::context
