#include "core/formats/pack_index.hpp"

#include <algorithm>
#include <cstring>

#include "core/formats/big_endian.hpp"

namespace tw {

namespace {

constexpr size_t oid_size = GIT_OID_RAWSZ;
constexpr size_t fanout_bytes = 256 * 4;

}  // namespace

std::optional<PackIndex> PackIndex::open(const std::string& path) {
    std::optional<MappedFile> file = MappedFile::open(path);
    if (!file) return std::nullopt;
    const uint8_t* d = file->data();
    const size_t size = file->size();
    if (size < 8 + fanout_bytes + 2 * oid_size || std::memcmp(d, "\377tOc", 4) != 0 || be32(d + 4) != 2) {
        return std::nullopt;
    }
    std::optional<uint32_t> count = fanout_count(d + 8);
    if (!count) return std::nullopt;
    // Ids, checksums of the packed data, 4-byte offsets, then at most one
    // 8-byte offset for each entry but one, and two checksums.
    const uint64_t min_size = 8 + fanout_bytes + uint64_t(*count) * (oid_size + 4 + 4) + 2 * oid_size;
    const uint64_t max_size = min_size + (*count > 0 ? uint64_t(*count - 1) * 8 : 0);
    if (size < min_size || size > max_size || !fanout_matches_ids(d + 8, d + 8 + fanout_bytes)) return std::nullopt;
    PackIndex index;
    index.count = *count;
    index.fanout = d + 8;
    index.ids = d + 8 + fanout_bytes;
    index.offsets = index.ids + size_t(*count) * (oid_size + 4);
    index.large_offsets = index.offsets + size_t(*count) * 4;
    index.large_count = (size - 2 * oid_size - size_t(index.large_offsets - d)) / 8;
    index.file = std::move(*file);
    return index;
}

uint64_t PackIndex::offset(uint32_t i) const {
    uint32_t o = be32(offsets + size_t(i) * 4);
    if ((o & 0x80000000u) == 0) return o;
    size_t k = o & 0x7fffffffu;
    if (k >= large_count) return 0;
    return be64(large_offsets + k * 8);
}

// Ids are uniform, so a guess from where the id's first bytes fall between the
// ends of the range lands a probe or two from it; halving the range would touch
// a dozen cache lines of a large index instead.
bool PackIndex::find(const uint8_t* id, uint32_t& entry) const {
    uint32_t lo = id[0] == 0 ? 0 : be32(fanout + (id[0] - 1) * 4);
    uint32_t hi = be32(fanout + id[0] * 4);
    if (hi > count || lo > hi) return false;
    const uint64_t want = be64(id);
    for (int guesses = 0; lo < hi; ++guesses) {
        uint32_t mid = lo + (hi - lo) / 2;
        const uint64_t first = be64(ids + size_t(lo) * oid_size);
        const uint64_t last = be64(ids + size_t(hi - 1) * oid_size);
        if (want < first || want > last) return false;
        // A few guesses, then plain halving: a range the guesses do not
        // narrow (ids far from uniform) still takes logarithmic time.
        if (guesses < 4 && last > first) {
            const double at = double(want - first) / double(last - first) * double(hi - 1 - lo);
            mid = lo + std::min(static_cast<uint32_t>(at), hi - 1 - lo);
        }
        const uint64_t here = be64(ids + size_t(mid) * oid_size);
        const int c = here != want ? (here < want ? -1 : 1) : std::memcmp(ids + size_t(mid) * oid_size, id, oid_size);
        if (c < 0) {
            lo = mid + 1;
        } else if (c > 0) {
            hi = mid;
        } else {
            entry = mid;
            return true;
        }
    }
    return false;
}

}  // namespace tw
