// Text helpers shared by every module: lossy UTF-8 decoding, Unicode trimming
// and the operating-system error text.
#pragma once

#include <string>
#include <string_view>

namespace tw {

// Returns the bytes as valid UTF-8, every invalid sequence replaced by U+FFFD
// (one replacement per maximal invalid subpart, as most decoders do).
std::string utf8_lossy(std::string_view bytes);

// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Removes Unicode White_Space characters from both ends of valid UTF-8 text.
std::string trim_unicode(std::string_view text);

// "<system message> (os error N)" for an errno value.
std::string os_error_text(int err);

}  // namespace tw
