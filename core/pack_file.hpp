// One pack file and its index (version 2), mapped and checked the way libgit2
// checks them before reading anything from them, for the readers that take
// objects straight from the packs (core/pack_scan.hpp, core/pack_objects.hpp).
#pragma once

#include <git2.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/mapped_file.hpp"

namespace tw {

// The index: "\377tOc", version 2, 256 cumulative counts, the sorted ids,
// checksums of the packed data, 31-bit offsets (the top bit naming one of the
// 64-bit offsets after them), two checksums. The pack: "PACK", version 2 or 3,
// the index's number of objects, the entries, the checksum the index recorded.
struct PackFile {
    MappedFile index;
    MappedFile data;
    uint32_t count = 0;
    const uint8_t* fanout = nullptr;
    const uint8_t* ids = nullptr;
    const uint8_t* offsets = nullptr;
    const uint8_t* large_offsets = nullptr;
    size_t large_count = 0;

    // The pack at `base` (its path without ".idx" / ".pack"); nothing when
    // either file is missing or does not hold together.
    static std::optional<PackFile> open(const std::string& base);

    // The offset of entry `i`; 0 (never an entry's) when it cannot be.
    uint64_t offset(uint32_t i) const;
    // Where the entries end: the pack's closing checksum.
    size_t end() const { return data.size() - GIT_OID_RAWSZ; }
    // The entry that lists `id`; false when none does.
    bool find(const uint8_t* id, uint32_t& entry) const;
};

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
