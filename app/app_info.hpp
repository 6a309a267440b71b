#pragma once

#include <string>

namespace tw {

// The program's name and version as shown to the user.
inline constexpr const char* kAppName = "Tarnwick";
std::string app_version();

}  // namespace tw
