// The build step that packs the page: every file of the page build becomes a
// Brotli stream under its key, every script gets its policy hash, every inline
// script of an HTML file gets its hash on that page. The packer tool writes the
// result as a blob and a table the executable compiles in; tests use the same
// code on a small folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/assets.hpp"
#include "core/base/error.hpp"

namespace tw {

struct PackedFile {
    std::string key;
    std::string compressed;
    size_t plain_size = 0;
};

struct PackedPage {
    std::string page;
    std::vector<std::string> sources;
};

struct PackedAssets {
    std::vector<PackedFile> files;  // sorted by key
    std::vector<std::string> script_hashes;
    std::vector<PackedPage> pages;
};

// "'sha256-<base64 of the SHA-256 digest>'".
std::string csp_hash_source(std::string_view bytes);

// The text of each inline script element (no src attribute), exactly the
// characters between the opening tag and its closing tag.
std::vector<std::string> inline_scripts(std::string_view html);

Result<PackedAssets> pack_directory(const std::filesystem::path& dir);

// A table whose views point into `packed` (which must outlive it).
EmbeddedAssets view_of(const PackedAssets& packed);

// Writes the concatenated streams, the C++ table that indexes them, and the
// assembly file that embeds the blob under the symbol tw_page_blob.
Status write_pack_outputs(const PackedAssets& packed, const std::filesystem::path& blob,
                          const std::filesystem::path& table_cpp, const std::filesystem::path& blob_asm);

}  // namespace tw
