// Reading a file whole without ever hanging on what stands in its place.
//
// A path from the page or from a working tree may name a named pipe, a device
// or a socket. Opening a named pipe for reading waits for a writer, and a
// character device such as /dev/zero never ends, so a command that read one
// would block (or fill memory) while it holds its repository's lock or the
// window's thread. These helpers open without blocking, accept regular files
// only (links followed) and read at most a fixed number of bytes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "core/base/error.hpp"

namespace tw {

// The most bytes a file may hold to be read whole as text.
inline constexpr size_t kMaxTextFileBytes = size_t{64} << 20;

// The reason text for a path that is not a regular file, naming what it is
// ("not a regular file (a named pipe)").
std::string not_regular_file_text(mode_t mode);

// Opens the regular file at `path` for reading (links followed) without ever
// waiting on what stands there: its descriptor (close-on-exec, the caller
// closes it) and its status in `st`. Fails with CoreError::Message holding
// only the reason: the system's text (a missing file, "Is a directory (os
// error 21)", no access) or not_regular_file_text. Every reader of a file it
// expects to be regular (pack files, indexes, git's binary files) opens it
// through here.
Result<int> open_regular_file(const std::string& path, struct stat& st);

// The whole content of the regular file at `path`. Fails with
// CoreError::Message holding only the reason: the system's text (a missing
// file, "Is a directory (os error 21)", no access), not_regular_file_text, or
// the too-large text when the file holds more than `limit` bytes.
Result<std::string> read_regular_file(const std::string& path, size_t limit = kMaxTextFileBytes);

// read_regular_file, and the bytes must be UTF-8: otherwise the reason is
// "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::string& path);

}  // namespace tw
