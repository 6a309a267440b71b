// One pack file and its index, mapped and checked the way libgit2 checks them
// before reading anything from them, and the reading of the pack's entries,
// for the readers that take objects straight from the packs (pack_scan.hpp,
// pack_objects.hpp).
#pragma once

#include <git2.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/formats/mapped_file.hpp"
#include "core/formats/pack_index.hpp"

namespace tw {

// The pack: "PACK", version 2 or 3, the index's number of objects, the
// entries, the checksum the index recorded.
struct PackFile {
    PackIndex index;
    MappedFile data;

    // The pack at `base` (its path without ".idx" / ".pack"); nothing when
    // either file is missing or does not hold together.
    static std::optional<PackFile> open(const std::string& base);

    // Where the entries end: the pack's closing checksum.
    size_t end() const { return data.size() - GIT_OID_RAWSZ; }
};

// Why a pack of `size` bytes at `data` does not go with an index that lists
// `count` objects and records `checksum` as its pack's (a header of another
// kind or count, another closing checksum); nothing when it does. libgit2
// does not read from such a pack.
std::optional<std::string> pack_mismatch(const uint8_t* data, size_t size, uint32_t count, const uint8_t* checksum);

// The header of the entry at `offset`: its type (3 bits), its size once
// inflated (a delta's own size for a delta) and where what follows the header
// starts. False when the header runs past the entries or its size cannot fit.
bool read_entry_header(const PackFile& pack, uint64_t offset, unsigned& type, uint64_t& size, size_t& next);

// Inflates the zlib stream at `in` (ending within `avail` bytes) into `out`
// with `zs` (set up by inflateInit); false unless it ends there and comes to
// exactly `size` bytes. `out` grows with what the stream gives, not with
// `size`: an entry header that claims a gigabyte for a few bytes of data
// costs no more memory than those bytes inflate to.
bool inflate_exact(z_stream& zs, const uint8_t* in, size_t avail, uint64_t size, std::string& out);

}  // namespace tw
