// Adding ignore patterns to the ".gitignore" file at the top of the working
// directory. Only that one file is ever written.
#pragma once

#include <git2.h>

#include <string_view>

#include "core/base/error.hpp"

namespace tw {

// Appends the pattern (trimmed of white space at both ends) as a new line,
// creating the file when needed. A blank pattern, or one that equals a line
// already there (each line trimmed the same way, CR LF ends included), writes
// nothing. A pattern that still holds a CR, an LF or a NUL once trimmed is
// refused before anything is read. The file is replaced whole through a temporary file, so an
// interrupted write never leaves it half written; when ".gitignore" is a link,
// the file it leads to is written, as long as that stays inside the working
// tree.
Status append_gitignore_pattern(git_repository* repo, std::string_view pattern);

// The pattern files git reads one pattern a line from.
enum class PatternFile { Ignore, Attributes };

// Refuses a pattern that would not stay one pattern of its file: a CR, an LF
// or a NUL anywhere (a line break adds lines nobody asked for), and for an
// attributes file a tab as well, which ends the pattern there and turns the
// rest of the line into attributes.
Status check_pattern_line(std::string_view pattern, PatternFile file);

}  // namespace tw
