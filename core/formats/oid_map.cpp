/*
 * Hashes an id from its first eight bytes and a per-process random seed.
 */
#include "core/formats/oid_map.hpp"

#include <cstdint>
#include <random>

namespace tw {

namespace {

uint64_t load_u64_native(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

const uint64_t hash_seed = [] {
    std::random_device rd;
    return (uint64_t(rd()) << 32) ^ rd();
}();

}  // namespace

size_t OidHash::operator()(const git_oid& id) const noexcept {
    uint64_t x = load_u64_native(id.id) ^ hash_seed;
    x *= 0x9E3779B97F4A7C15ull;
    // OidMap's mask keeps only low bits, so the high ones are folded in.
    return static_cast<size_t>(x ^ (x >> 29));
}

}  // namespace tw
