#pragma once
// The asset table of the web build in ui/, generated at build time by tools/asset_packer.
#include "context/asset_table.hpp"

namespace vtq::context {

const AssetTable& embedded_asset_table();

}  // namespace vtq::context
