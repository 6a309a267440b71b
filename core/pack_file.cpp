#include "core/pack_file.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

namespace tw {

namespace {

constexpr size_t oid_size = GIT_OID_RAWSZ;
constexpr size_t fanout_bytes = 256 * 4;

}  // namespace

std::optional<PackFile> PackFile::open(const std::string& base) {
    std::optional<MappedFile> index = MappedFile::open(base + ".idx");
    std::optional<MappedFile> data = MappedFile::open(base + ".pack");
    if (!index || !data) return std::nullopt;
    const uint8_t* d = index->data();
    const size_t size = index->size();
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
    // The pack: its header names a known version and the index's number of
    // objects, and its checksum is the one the index recorded.
    const uint8_t* p = data->data();
    const size_t pack_size = data->size();
    if (pack_size < 12 + oid_size || std::memcmp(p, "PACK", 4) != 0 || (be32(p + 4) != 2 && be32(p + 4) != 3) ||
        be32(p + 8) != *count || std::memcmp(p + pack_size - oid_size, d + size - 2 * oid_size, oid_size) != 0) {
        return std::nullopt;
    }
    PackFile pack;
    pack.count = *count;
    pack.fanout = d + 8;
    pack.ids = d + 8 + fanout_bytes;
    pack.offsets = pack.ids + size_t(*count) * (oid_size + 4);
    pack.large_offsets = pack.offsets + size_t(*count) * 4;
    pack.large_count = (size - 2 * oid_size - size_t(pack.large_offsets - d)) / 8;
    pack.index = std::move(*index);
    pack.data = std::move(*data);
    return pack;
}

uint64_t PackFile::offset(uint32_t i) const {
    uint32_t o = be32(offsets + size_t(i) * 4);
    if ((o & 0x80000000u) == 0) return o;
    size_t k = o & 0x7fffffffu;
    if (k >= large_count) return 0;
    return be64(large_offsets + k * 8);
}

// Ids are uniform, so a guess from where the id's first bytes fall between the
// ends of the range lands a probe or two from it; halving the range would touch
// a dozen cache lines of a large index instead.
bool PackFile::find(const uint8_t* id, uint32_t& entry) const {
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

bool read_entry_header(const PackFile& pack, uint64_t offset, unsigned& type, uint64_t& size, size_t& next) {
    const uint8_t* d = pack.data.data();
    const size_t end = pack.end();
    if (offset >= end) return false;
    size_t at = static_cast<size_t>(offset);
    // 3 bits of type and 4 of size, then 7 bits of size a byte while the
    // high bit is set.
    uint8_t c = d[at++];
    type = (c >> 4) & 7;
    size = c & 15;
    for (int shift = 4; c & 0x80; shift += 7) {
        if (at >= end || shift > 57) return false;
        c = d[at++];
        size |= uint64_t(c & 0x7f) << shift;
    }
    next = at;
    return true;
}

bool inflate_exact(z_stream& zs, const uint8_t* in, size_t avail, uint64_t size, std::string& out) {
    if (inflateReset(&zs) != Z_OK) return false;
    // One byte more than expected shows a stream that runs on.
    const uint64_t room = size + 1;
    constexpr size_t first_room = size_t(1) << 20;
    out.resize(static_cast<size_t>(std::min<uint64_t>(room, first_room)));
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = static_cast<uInt>(std::min<size_t>(avail, UINT_MAX));
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(out.data()) + zs.total_out;
        zs.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - zs.total_out, UINT_MAX));
        // Z_FINISH once the buffer has its full size: zlib then keeps no
        // window of what it wrote.
        const int rc = inflate(&zs, out.size() == room ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK || zs.avail_out != 0 || out.size() == room) return false;
        out.resize(static_cast<size_t>(std::min<uint64_t>(room, uint64_t(out.size()) * 2)));
    }
    if (zs.total_out != size) return false;
    out.resize(static_cast<size_t>(size));
    return true;
}

}  // namespace tw
