/*
 * Gives the program's version as a fresh string from TARNWICK_VERSION.
 */
#include "app/app_info.hpp"

namespace tw {

std::string app_version() { return TARNWICK_VERSION; }

}  // namespace tw
