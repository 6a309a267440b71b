// git's pack index (version 2), mapped and checked the way libgit2 checks it
// before anything is read from it.
#pragma once

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/formats/fanout.hpp"
#include "core/formats/mapped_file.hpp"

namespace tw {

// "\377tOc", version 2, 256 cumulative counts, the sorted ids, checksums of
// the packed data, 31-bit offsets (the top bit naming one of the 64-bit
// offsets after them), the pack's checksum and the index's own.
struct PackIndex {
    MappedFile file;
    uint32_t count = 0;
    const uint8_t* fanout = nullptr;
    const uint8_t* ids = nullptr;
    const uint8_t* offsets = nullptr;
    const uint8_t* large_offsets = nullptr;
    size_t large_count = 0;

    // The index at `path`; nothing when it is missing or does not hold
    // together.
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
