// The big-endian numbers of git's binary files (pack indexes, packs, the
// commit-graph file, the index), read from and written to bytes.
#pragma once

#include <cstdint>
#include <string>

namespace tw {

inline uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

inline uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline uint64_t be64(const uint8_t* p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }

inline void put_be16(std::string& out, uint16_t v) {
    const char b[2] = {char(v >> 8), char(v)};
    out.append(b, 2);
}

inline void put_be32(std::string& out, uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

}  // namespace tw
