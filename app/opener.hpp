// What the page may hand to the desktop's default programs: web, mail and
// telephone links, and local paths that are neither programs nor launchers.
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace tw {

// True for http://, https://, mailto: and tel: URLs (scheme in any letter
// case) without blanks or control characters.
bool url_open_allowed(std::string_view url);

// Refuses what opening would run rather than show: desktop launchers
// (".desktop") and files with an execute permission. The path must be
// absolute and exist; folders are fine.
Status check_open_path(const std::string& path);

}  // namespace tw
