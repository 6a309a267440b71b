// Sorted tables of 20-byte object ids behind a 256-entry fanout table of
// cumulative counts, as the pack index and the commit-graph file keep them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/formats/big_endian.hpp"

namespace tw {

// A table of object ids in ascending byte order.
struct IdTable {
    const uint8_t* oids = nullptr;
    uint32_t count = 0;
};

// The number of ids a 256-entry fanout table counts (its last entry); nothing
// when the counts ever fall, which no intact file has.
inline std::optional<uint32_t> fanout_count(const uint8_t* fanout) {
    uint32_t prev = 0;
    for (int b = 0; b < 256; ++b) {
        uint32_t v = be32(fanout + b * 4);
        if (v < prev) return std::nullopt;
        prev = v;
    }
    return prev;
}

// Whether the 20-byte ids a fanout table counts agree with it where that is
// cheap to see: in each group, the first and the last id begin with the
// group's byte, and the first is below the last. A damaged table, or one that
// counts ids the file only claims to hold (a sparse file reads as zeros),
// fails here before anything is read or kept on its word.
inline bool fanout_matches_ids(const uint8_t* fanout, const uint8_t* ids) {
    constexpr size_t id_size = 20;
    uint32_t lo = 0;
    for (int b = 0; b < 256; ++b) {
        const uint32_t hi = be32(fanout + b * 4);
        if (hi > lo) {
            const uint8_t* first = ids + size_t(lo) * id_size;
            const uint8_t* last = ids + size_t(hi - 1) * id_size;
            if (first[0] != b || last[0] != b) return false;
            if (hi - lo > 1 && std::memcmp(first, last, id_size) >= 0) return false;
        }
        lo = hi;
    }
    return true;
}

}  // namespace tw
