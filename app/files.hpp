// The file commands: the page saves and loads whole files anywhere the user
// may write or read, as UTF-8 text or as bytes of any kind (exported patches,
// whose lines may be in any encoding).
#pragma once

#include <string>
#include <string_view>

#include "core/base/bytes.hpp"
#include "core/base/error.hpp"

namespace tw {

// Reads the whole file; fails with the system's text, with
// "stream did not contain valid UTF-8" when the bytes are not UTF-8, and with
// read_regular_file's texts for anything but a regular file and for a file too
// large to read whole (it runs on the window's thread: it must never block).
// A leading byte-order mark stays in the text; line ends are kept.
Result<std::string> read_file_text(const std::string& path);

// Creates or truncates the file and writes the bytes of `content` exactly.
// Parent folders are not created. A failure part-way leaves what was written.
// Only a regular file is written: a named pipe or a device at `path` is
// refused at once with not_regular_file_text.
Status write_file_text(const std::string& path, std::string_view content);

// read_file_text and write_file_text for bytes that need not be UTF-8.
Result<Bytes> read_file_bytes(const std::string& path);
Status write_file_bytes(const std::string& path, const Bytes& content);

}  // namespace tw
