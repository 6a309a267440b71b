// One file's whole content, from the working tree, the index or a revision,
// as a data URL ("data:<media type>;base64,<content>") that the page can show
// in an image element.
#pragma once

#include <git2.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/base/bytes.hpp"
#include "core/base/error.hpp"

namespace tw {

// The source keyword that names the index (compared byte for byte).
inline constexpr std::string_view kIndexSource = "INDEX";

// The media type for a file name, from its extension alone (letter case
// ignored); "application/octet-stream" for any unknown or missing extension.
std::string media_type_for(std::string_view path);

// "data:" + media type of `path` + ";base64," + the encoded bytes.
std::string data_url(std::string_view path, std::string_view bytes);

// The file's bytes at the source: the working tree when `source` is absent,
// the index for "INDEX", else the commit a revision expression names. Nothing
// when the file is not there, and also when the path is not a plain path
// inside the repository (absolute, "..", inside ".git", or a working-tree file
// reached through a link that leads out of the working tree) or not a regular
// file. An unresolvable revision, an unreadable index or blob, and a path that
// names a folder or a submodule in the commit are errors.
Result<std::optional<std::string>> read_file_blob(git_repository* repo, const std::optional<std::string>& source,
                                                  std::string_view file);

// read_file_blob, packed into its data URL.
Result<std::optional<std::string>> file_blob_data_url(git_repository* repo, const std::optional<std::string>& source,
                                                      std::string_view file);

}  // namespace tw
