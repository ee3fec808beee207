#pragma once
// The shell's asset scheme "vtq": answers the window's requests from the embedded asset table.
#include <webkit2/webkit2.h>

#include "context/asset_table.hpp"

namespace vtq::shell {

class Shell;

// Registers the scheme on the web context; pages under it have the origin "vtq://localhost".
// Documents are answered once the shell knows where the local API listens, their policy naming
// that address alone.
void register_asset_scheme(WebKitWebContext* web_context, const context::AssetTable& assets,
                           Shell& shell);

}  // namespace vtq::shell
