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

// Unicode lower-casing with the full mapping (one character may become
// several, as U+0130 does) and the final-sigma rule; independent of the
// process locale. Invalid UTF-8 is decoded lossily first.
std::string unicode_lower(std::string_view text);

// A library's C text as it crosses to the page: "" when absent or not UTF-8.
std::string utf8_or_empty(const char* text);

}  // namespace tw
