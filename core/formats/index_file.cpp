#include "core/formats/index_file.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <array>
#include <cstring>

#include "core/formats/big_endian.hpp"
#include "core/formats/routes.hpp"

namespace tw {

namespace {

// The longest path a version 4 entry may spell out (libgit2's bound).
constexpr size_t kLongestPath = 4096;
// Deeper caches than this are left to the general comparison: each level is
// a call on the stack here.
constexpr int kCachedTreeDepth = 256;

bool parse_cached_tree(const unsigned char*& p, const unsigned char* end, CachedTree& node, int depth) {
    if (depth > kCachedTreeDepth) return false;
    const void* nul = std::memchr(p, 0, size_t(end - p));
    if (nul == nullptr) return false;
    node.name = std::string_view(reinterpret_cast<const char*>(p), size_t(static_cast<const unsigned char*>(nul) - p));
    p = static_cast<const unsigned char*>(nul) + 1;
    auto number = [&](char stop, long& out) {
        bool negative = p < end && *p == '-';
        if (negative) ++p;
        long v = 0;
        const unsigned char* start = p;
        while (p < end && *p >= '0' && *p <= '9' && v < (1L << 40)) v = v * 10 + (*p++ - '0');
        if (p == start || p >= end || *p != stop) return false;
        ++p;
        out = negative ? -v : v;
        return true;
    };
    long entries = 0, subtrees = 0;
    if (!number(' ', entries) || !number('\n', subtrees) || subtrees < 0) return false;
    if (entries >= 0) {
        if (end - p < long(kIndexChecksumSize)) return false;
        node.valid = true;
        node.id = p;
        p += kIndexChecksumSize;
    }
    // The count is the file's word: the children are kept as they are read,
    // so that a count the bytes do not hold costs nothing.
    for (long k = 0; k < subtrees; ++k) {
        if (p >= end) return false;
        node.children.emplace_back();
        if (!parse_cached_tree(p, end, node.children.back(), depth + 1)) return false;
    }
    return true;
}

// The SHA-1 that closes an index file (OpenSSL's, which uses the processor's
// SHA instructions where it has them: git's and libgit2's readers check it too).
std::optional<std::array<unsigned char, kIndexChecksumSize>> sha1_of(const unsigned char* p, size_t n) {
    std::array<unsigned char, kIndexChecksumSize> out;
    unsigned int len = 0;
    if (EVP_Digest(p, n, out.data(), &len, EVP_sha1(), nullptr) != 1 || len != out.size()) return std::nullopt;
    return out;
}

}  // namespace

bool IndexFile::load(const std::string& path) {
    if (libgit2_routes_only()) return false;
    struct stat st {};
    std::optional<MappedFile> file = MappedFile::open(path, &st);
    if (!file || file->size() < 12 + kIndexChecksumSize) return false;
    file_ = std::move(*file);
    mtime_s_ = st.st_mtim.tv_sec;
    mtime_ns_ = st.st_mtim.tv_nsec;
    return parse();
}

bool IndexFile::parse() {
    const unsigned char* p = file_.data();
    const unsigned char* end = file_.data() + file_.size() - kIndexChecksumSize;
    if (std::memcmp(p, "DIRC", 4) != 0) return false;
    const uint32_t version = be32(p + 4);
    const uint32_t count = be32(p + 8);
    if (version < 2 || version > 4) return false;
    p += kIndexHeaderSize;
    // A count the file cannot hold is damage, refused before libgit2 reads
    // the file (store_check.hpp).
    if (!index_count_fits(count, file_.size())) return false;
    entries_.reserve(count);
    if (version == 4) expanded_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (end - p < 62) return false;
        IndexRecord r;
        r.ctime_s = be32(p), r.ctime_ns = be32(p + 4), r.mtime_s = be32(p + 8), r.mtime_ns = be32(p + 12);
        r.ino = be32(p + 20), r.mode = be32(p + 24), r.uid = be32(p + 28), r.gid = be32(p + 32);
        r.size = be32(p + 36);
        r.raw = p;
        r.flags = be16(p + 60);
        r.extended_flags = 0;
        size_t name_at = 62;
        if (r.flags & kIndexFlagExtended) {
            if (version < 3 || end - p < 64) return false;
            r.extended_flags = be16(p + 62);
            name_at = 64;
        }
        const unsigned char* name = p + name_at;
        if (version == 4) {
            // The path is the previous one without its last `strip` bytes,
            // followed by the text stored here.
            uint64_t strip = 0;
            unsigned char c;
            do {
                if (name >= end) return false;
                c = *name++;
                strip = (strip << 7) | (c & 127);
                if (c & 128) ++strip;
            } while ((c & 128) && strip < (uint64_t(1) << 32));
            const void* nul = std::memchr(name, 0, size_t(end - name));
            if (nul == nullptr) return false;
            const size_t tail = size_t(static_cast<const unsigned char*>(nul) - name);
            const std::string_view previous = expanded_.empty() ? std::string_view() : expanded_.back();
            if (strip > previous.size()) return false;
            // libgit2 refuses such a path (no work tree can hold one);
            // spelling each out would cost the square of the entries.
            if (previous.size() - strip + tail > kLongestPath) return false;
            std::string full(previous.substr(0, previous.size() - strip));
            full.append(reinterpret_cast<const char*>(name), tail);
            expanded_.push_back(std::move(full));
            r.path = expanded_.back();
            p = name + tail + 1;
        } else {
            size_t len = r.flags & kIndexFlagNameMask;
            if (len == kIndexFlagNameMask) {
                const void* nul = std::memchr(name, 0, size_t(end - name));
                if (nul == nullptr) return false;
                len = size_t(static_cast<const unsigned char*>(nul) - name);
            }
            const size_t entry_size = (name_at + len + 8) & ~size_t(7);
            if (size_t(end - p) < entry_size || name[len] != 0) return false;
            r.path = std::string_view(reinterpret_cast<const char*>(name), len);
            p += entry_size;
        }
        // The walk relies on git's order: by path bytes, then stage.
        if (!entries_.empty()) {
            const IndexRecord& prev = entries_.back();
            int cmp = prev.path.compare(r.path);
            if (cmp > 0 || (cmp == 0 && (prev.flags & kIndexFlagStageMask) >= (r.flags & kIndexFlagStageMask)))
                return false;
        }
        if (r.path.empty()) return false;
        entries_.push_back(r);
    }
    // Extensions: a split or sparse index keeps entries elsewhere.
    while (end - p >= 8) {
        const bool optional = p[0] >= 'A' && p[0] <= 'Z';
        if (!optional) return false;
        const uint32_t len = be32(p + 4);
        if (uint64_t(end - p - 8) < len) return false;
        if (std::memcmp(p, "TREE", 4) == 0 && len > 0) {
            const unsigned char* q = p + 8;
            cached_trees_.emplace();
            if (!parse_cached_tree(q, p + 8 + len, *cached_trees_, 0) || q != p + 8 + len) return false;
        }
        p += 8 + len;
    }
    if (p != end) return false;
    // How many flagged entries come before each entry, to tell at once
    // whether a folder holds any.
    flagged_before_.resize(entries_.size() + 1);
    for (size_t i = 0; i < entries_.size(); ++i)
        flagged_before_[i + 1] = flagged_before_[i] + (entries_[i].flagged() ? 1 : 0);
    return true;
}

bool IndexFile::checksum_ok() const {
    const auto sum = sha1_of(file_.data(), file_.size() - kIndexChecksumSize);
    return sum && std::memcmp(sum->data(), file_.data() + file_.size() - kIndexChecksumSize, kIndexChecksumSize) == 0;
}

std::optional<std::string> small_index_file(const IndexFile& index, const std::vector<char>& chosen) {
    const auto& entries = index.entries();
    size_t count = 0;
    bool extended = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!chosen[i]) continue;
        ++count;
        extended = extended || entries[i].extended_flags != 0;
    }
    std::string out;
    out.append("DIRC");
    put_be32(out, extended ? 3 : 2);
    put_be32(out, uint32_t(count));
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!chosen[i]) continue;
        const IndexRecord& r = entries[i];
        const size_t start = out.size();
        out.append(reinterpret_cast<const char*>(r.raw), 60);
        if (!index.recorded_before(r)) std::memset(out.data() + start + 8, 0, 8);
        uint16_t flags = r.flags & ~kIndexFlagExtended;
        if (r.extended_flags != 0) flags |= kIndexFlagExtended;
        put_be16(out, flags);
        if (r.extended_flags != 0) put_be16(out, r.extended_flags);
        out.append(r.path);
        const size_t entry_size = ((out.size() - start) + 8) & ~size_t(7);
        out.append(start + entry_size - out.size(), '\0');
    }
    const auto sum = sha1_of(reinterpret_cast<const unsigned char*>(out.data()), out.size());
    if (!sum) return std::nullopt;
    out.append(reinterpret_cast<const char*>(sum->data()), sum->size());
    return out;
}


}  // namespace tw
