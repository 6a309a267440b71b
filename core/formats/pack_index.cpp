#include "core/formats/pack_index.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/base/git2.hpp"
#include "core/formats/big_endian.hpp"

namespace tw {

namespace {

constexpr size_t oid_size = GIT_OID_RAWSZ;
constexpr size_t fanout_bytes = 256 * 4;
constexpr uint64_t pack_header_size = 12;

std::string hex_of(const uint8_t* id) {
    git_oid oid;
    std::memcpy(oid.id, id, oid_size);
    return oid_hex(oid);
}

}  // namespace

Result<PackIndexLayout> PackIndexLayout::of(const uint8_t* d, size_t size) {
    PackIndexLayout l;
    size_t fanout_at = 0;
    if (size >= 8 && std::memcmp(d, "\377tOc", 4) == 0) {
        l.version = be32(d + 4);
        if (l.version != 2) return CoreError::message("its version " + std::to_string(l.version) + " is unknown");
        fanout_at = 8;
    } else {
        l.version = 1;  // the first form has no header
    }
    if (size < fanout_at + fanout_bytes + 2 * oid_size) {
        return CoreError::message("its " + std::to_string(size) + " bytes are too few for a pack index");
    }
    std::optional<uint32_t> count = fanout_count(d + fanout_at);
    if (!count) return CoreError::message("its table of object counts goes down");
    l.count = *count;
    l.fanout = d + fanout_at;
    // Version 2: ids, checksums of the packed data, 4-byte offsets, then at
    // most one 8-byte offset for each entry but one, and two checksums.
    // Version 1: a 4-byte offset and an id for each entry, and two checksums.
    const uint64_t entry_size = l.version == 2 ? oid_size + 4 + 4 : 4 + oid_size;
    const uint64_t min_size = fanout_at + fanout_bytes + uint64_t(*count) * entry_size + 2 * oid_size;
    const uint64_t max_size = l.version == 2 && *count > 0 ? min_size + uint64_t(*count - 1) * 8 : min_size;
    if (size < min_size) {
        return CoreError::message("it lists " + std::to_string(*count) + " objects, more than its " +
                                  std::to_string(size) + " bytes can hold");
    }
    if (size > max_size) {
        return CoreError::message("its " + std::to_string(size) + " bytes are more than the " +
                                  std::to_string(*count) + " objects it lists take");
    }
    if (l.version == 1) {
        l.offsets = d + fanout_bytes;
        l.offset_stride = 4 + oid_size;
        l.ids = l.offsets + 4;
        l.id_stride = 4 + oid_size;
    } else {
        l.ids = d + 8 + fanout_bytes;
        l.id_stride = oid_size;
        l.offsets = l.ids + size_t(*count) * (oid_size + 4);
        l.offset_stride = 4;
        l.large_offsets = l.offsets + size_t(*count) * 4;
        l.large_count = (size - 2 * oid_size - size_t(l.large_offsets - d)) / 8;
    }
    return l;
}

std::optional<uint64_t> PackIndexLayout::offset(uint32_t i) const {
    const uint32_t o = be32(offsets + size_t(i) * offset_stride);
    if (version == 1 || (o & 0x80000000u) == 0) return o;
    const size_t k = o & 0x7fffffffu;
    if (k >= large_count) return std::nullopt;
    return be64(large_offsets + k * 8);
}

std::optional<std::string> offset_outside_pack(const PackIndexLayout& layout, uint64_t pack_size) {
    // An entry takes at least a byte between the header and the closing checksum.
    const uint64_t end = pack_size > pack_header_size + oid_size ? pack_size - oid_size : pack_header_size;
    for (uint32_t i = 0; i < layout.count; ++i) {
        const std::optional<uint64_t> at = layout.offset(i);
        if (at && *at >= pack_header_size && *at < end) continue;
        const std::string object = "object " + hex_of(layout.id(i));
        if (!at) return object + " names a 64-bit offset the index does not hold";
        if (*at < pack_header_size) return object + " lies at offset " + std::to_string(*at) + ", inside the pack's header";
        return object + " lies at offset " + std::to_string(*at) + ", beyond the end of its pack of " +
               std::to_string(pack_size) + " bytes (truncated pack?)";
    }
    return std::nullopt;
}

std::optional<PackIndex> PackIndex::open(const std::string& path) {
    std::optional<MappedFile> file = MappedFile::open(path);
    if (!file) return std::nullopt;
    Result<PackIndexLayout> layout = PackIndexLayout::of(file->data(), file->size());
    if (!layout || layout->version != 2 || !fanout_matches_ids(layout->fanout, layout->ids)) return std::nullopt;
    PackIndex index;
    index.count = layout->count;
    index.fanout = layout->fanout;
    index.ids = layout->ids;
    index.offsets = layout->offsets;
    index.large_offsets = layout->large_offsets;
    index.large_count = layout->large_count;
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
