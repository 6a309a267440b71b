// git's pack index, mapped and checked the way libgit2 checks it before
// anything is read from it.
#pragma once

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/base/error.hpp"
#include "core/formats/fanout.hpp"
#include "core/formats/mapped_file.hpp"

namespace tw {

// Where the tables of a pack index lie. Version 2: "\377tOc", version, 256
// cumulative counts, the sorted ids, checksums of the packed data, 31-bit
// offsets (the top bit naming one of the 64-bit offsets after them), the
// pack's checksum and the index's own. Version 1: the counts, then each
// entry's 4-byte offset followed by its id, and the two checksums.
struct PackIndexLayout {
    uint32_t version = 0;
    uint32_t count = 0;
    const uint8_t* fanout = nullptr;
    const uint8_t* ids = nullptr;
    size_t id_stride = 0;  // bytes from one id to the next
    const uint8_t* offsets = nullptr;
    size_t offset_stride = 0;
    const uint8_t* large_offsets = nullptr;  // version 2 only
    size_t large_count = 0;

    // The layout of the `size` bytes at `data`, refused where libgit2 and git
    // refuse an index (an unknown version, counts that go down, a size that
    // does not fit the count); the reason names no file.
    static Result<PackIndexLayout> of(const uint8_t* data, size_t size);

    // The offset of entry `i`; nothing when it names a 64-bit offset the
    // index does not hold.
    std::optional<uint64_t> offset(uint32_t i) const;
    const uint8_t* id(uint32_t i) const { return ids + size_t(i) * id_stride; }
};

// The first entry of `layout` whose offset cannot be an entry's of a pack of
// `pack_size` bytes (inside its 12-byte header, at or past its closing
// checksum, or a 64-bit offset that is not there), with why; nothing when
// every offset can be. One pass over the offsets.
std::optional<std::string> offset_outside_pack(const PackIndexLayout& layout, uint64_t pack_size);

// A version 2 index, mapped, for the readers that take objects straight from
// the packs.
struct PackIndex {
    MappedFile file;
    uint32_t count = 0;
    const uint8_t* fanout = nullptr;
    const uint8_t* ids = nullptr;
    const uint8_t* offsets = nullptr;
    const uint8_t* large_offsets = nullptr;
    size_t large_count = 0;

    // The index at `path`; nothing when it is missing or does not hold
    // together (also where its ids disagree with its counts).
    static std::optional<PackIndex> open(const std::string& path);

    // The offset of entry `i`; 0 (never an entry's) when it cannot be.
    uint64_t offset(uint32_t i) const;
    // The entry that lists `id`; false when none does.
    bool find(const uint8_t* id, uint32_t& entry) const;
    // The checksum the index records for its pack.
    const uint8_t* pack_checksum() const { return file.data() + file.size() - 2 * GIT_OID_RAWSZ; }
    IdTable id_table() const { return IdTable{ids, count}; }
};

}  // namespace tw
