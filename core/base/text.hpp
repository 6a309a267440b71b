// Text helpers shared by every module: lossy UTF-8 decoding, Unicode trimming
// and the operating-system error text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Equality with ASCII letters compared case-insensitively (header names,
// host names); other bytes must match exactly.
bool equals_ascii_ci(std::string_view a, std::string_view b);

// A library's C text as it crosses to the page: "" when absent or not UTF-8.
std::string utf8_or_empty(const char* text);

// The most of one line that a diff or blame answer carries: a minified file
// or a generated blob can be one line of a hundred megabytes, which would
// cross to the page whole and which nobody reads there.
inline constexpr size_t kMaxShownLineBytes = 64 * 1024;

// One line of a file as a diff or blame shows it: lossy UTF-8, and past
// kMaxShownLineBytes bytes its first part (ending where a character ends)
// followed by a visible mark that tells how much was left out.
std::string shown_line(std::string_view bytes);

// Lossy UTF-8 of `bytes`, and past `limit` bytes its first part (ending where
// a character ends) followed by " … [<what>: N more bytes not shown]".
std::string cut_text(std::string_view bytes, size_t limit, std::string_view what);

// An unsigned decimal made of ASCII digits only (at least one) whose value
// fits in 64 bits; anything else, a sign or white space included, is nothing.
std::optional<uint64_t> parse_u64_digits(std::string_view text);

// The same with an optional "+" in front, as counts and sizes in git's and
// other programs' output may carry one.
std::optional<uint64_t> parse_u64(std::string_view text);

// The lines of a text: LF ends a line, and a CR at the end of a line is
// dropped; a last line without LF counts, and an LF at the very end starts no
// further line ("" has no lines).
std::vector<std::string_view> split_lines(std::string_view text);

// Every piece between separators, empty ones included: n separators give
// n + 1 pieces ("" gives one empty piece).
std::vector<std::string_view> split_fields(std::string_view text, char sep);

}  // namespace tw
