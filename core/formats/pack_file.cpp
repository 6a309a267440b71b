/*
 * Opens a pack together with its index and decodes single entries. PackFile::open returns the pair
 * only once pack_mismatch finds header, object count and trailing checksum in agreement.
 * read_entry_header then gives an entry's type, unpacked size and the position after its header,
 * and inflate_exact unpacks a zlib stream whose size is known beforehand.
 */
#include "core/formats/pack_file.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "core/formats/big_endian.hpp"

namespace tw {

std::optional<std::string> pack_mismatch(const uint8_t* p, size_t size, uint32_t count, const uint8_t* checksum) {
    // Checked first, since the reads below touch the first 12 and the last 20 bytes.
    if (size < 12 + GIT_OID_RAWSZ) return "its " + std::to_string(size) + " bytes are too few for a pack";
    if (std::memcmp(p, "PACK", 4) != 0 || (be32(p + 4) != 2 && be32(p + 4) != 3)) return "it is not a pack git reads";
    if (be32(p + 8) != count) {
        return "it holds " + std::to_string(be32(p + 8)) + " objects where its index lists " + std::to_string(count);
    }
    if (std::memcmp(p + size - GIT_OID_RAWSZ, checksum, GIT_OID_RAWSZ) != 0) {
        return "its checksum is not the one its index records";
    }
    return std::nullopt;
}

std::optional<PackFile> PackFile::open(const std::string& base) {
    std::optional<PackIndex> index = PackIndex::open(base + ".idx");
    std::optional<MappedFile> data = MappedFile::open(base + ".pack");
    if (!index || !data || pack_mismatch(data->data(), data->size(), index->count, index->pack_checksum())) {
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
    // Bytes 0x95 0x0a give type 1 and size 5 + (10 << 4) = 165. The last shift accepted is 53,
    // which keeps sizes below 2^60.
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
    // The buffer starts at 1 MiB at most and doubles as output arrives, so a huge claimed size
    // reserves little by itself.
    constexpr size_t first_room = size_t(1) << 20;
    out.resize(static_cast<size_t>(std::min<uint64_t>(room, first_room)));
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = static_cast<uInt>(std::min<size_t>(avail, UINT_MAX));
    for (;;) {
        // Recomputed each round because resize may move the buffer; total_out counts from the
        // inflateReset above.
        zs.next_out = reinterpret_cast<Bytef*>(out.data()) + zs.total_out;
        zs.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - zs.total_out, UINT_MAX));
        // Z_FINISH once the buffer has its full size: zlib then keeps no
        // window of what it wrote.
        const int rc = inflate(&zs, out.size() == room ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        // Going on needs a full buffer that can still grow: space left over means the input ran
        // out, and a full final buffer means the stream is too long.
        if (rc != Z_OK || zs.avail_out != 0 || out.size() == room) return false;
        out.resize(static_cast<size_t>(std::min<uint64_t>(room, uint64_t(out.size()) * 2)));
    }
    if (zs.total_out != size) return false;
    out.resize(static_cast<size_t>(size));
    return true;
}

}  // namespace tw
