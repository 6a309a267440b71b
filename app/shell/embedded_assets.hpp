// The page build packed into this executable (generated at build time).
#pragma once

#include "app/assets.hpp"

namespace tw {

const EmbeddedAssets& embedded_assets();

}  // namespace tw
