#include "core/formats/pack_file.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/formats/big_endian.hpp"

namespace tw {

std::optional<PackFile> PackFile::open(const std::string& base) {
    std::optional<PackIndex> index = PackIndex::open(base + ".idx");
    std::optional<MappedFile> data = MappedFile::open(base + ".pack");
    if (!index || !data) return std::nullopt;
    // The pack: its header names a known version and the index's number of
    // objects, and its checksum is the one the index recorded.
    const uint8_t* p = data->data();
    const size_t pack_size = data->size();
    if (pack_size < 12 + GIT_OID_RAWSZ || std::memcmp(p, "PACK", 4) != 0 || (be32(p + 4) != 2 && be32(p + 4) != 3) ||
        be32(p + 8) != index->count ||
        std::memcmp(p + pack_size - GIT_OID_RAWSZ, index->pack_checksum(), GIT_OID_RAWSZ) != 0) {
        return std::nullopt;
    }
    PackFile pack;
    pack.index = std::move(*index);
    pack.data = std::move(*data);
    return pack;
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
