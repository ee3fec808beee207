#pragma once
// The shell's asset scheme "vtq": answers the window's requests from the embedded asset table.
#include <webkit2/webkit2.h>

#include "context/asset_table.hpp"

namespace vtq::shell {

// Registers the scheme on the web context; pages under it have the origin "vtq://localhost".
void register_asset_scheme(WebKitWebContext* web_context, const context::AssetTable& assets);

}  // namespace vtq::shell
