#include "core/formats/pack_objects.hpp"

#include <zlib.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/formats/pack_list.hpp"

namespace tw {

namespace {

// Objects larger than this are left to libgit2 (zlib counts in 32 bits).
constexpr uint64_t kLargestObject = uint64_t(1) << 30;
// Room made at once for a delta's result; a larger one grows as written.
constexpr uint64_t kUsualObject = uint64_t(1) << 20;
// A chain longer than any git writes is taken for a loop of references.
constexpr size_t kLongestChain = 10000;
// The resolved objects kept for the chains that build on them: a history
// walk reads each tree right after the newer one it was stored against (or
// before the older one stored against it).
constexpr size_t kCacheSlots = size_t(1) << 12;
constexpr size_t kCacheBytes = size_t(32) << 20;
constexpr size_t kLargestCached = size_t(1) << 20;

enum PackType : int { kCommit = 1, kTree = 2, kBlob = 3, kTag = 4, kOfsDelta = 6, kRefDelta = 7 };

// Where the object `id` starts in `pack`.
bool find_offset(const PackFile& pack, const uint8_t* id, uint64_t& offset) {
    uint32_t entry = 0;
    if (!pack.index.find(id, entry)) return false;
    offset = pack.index.offset(entry);
    return offset >= 12 && offset < pack.end();
}

// The header of the object at `offset`: its type, its size once inflated (a
// delta's own size for a delta) and where its data starts; for a delta, where
// its base starts.
struct Entry {
    int type = 0;
    uint64_t size = 0;
    size_t data = 0;
    uint64_t base = 0;
};

bool read_entry(const PackFile& pack, uint64_t offset, Entry& e) {
    const uint8_t* d = pack.data.data();
    const size_t end = pack.end();
    unsigned type = 0;
    size_t at = 0;
    if (!read_entry_header(pack, offset, type, e.size, at)) return false;
    e.type = static_cast<int>(type);
    if (e.type == kOfsDelta) {
        if (at >= end) return false;
        uint8_t c = d[at++];
        uint64_t back = c & 0x7f;
        while (c & 0x80) {
            if (at >= end || back >= (uint64_t(1) << 56)) return false;
            c = d[at++];
            back = ((back + 1) << 7) | (c & 0x7f);
        }
        // The base lies before the object, past the pack header.
        if (back == 0 || offset < 12 || back > offset - 12) return false;
        e.base = offset - back;
    } else if (e.type == kRefDelta) {
        if (end - at < GIT_OID_RAWSZ || !find_offset(pack, d + at, e.base)) return false;
        at += GIT_OID_RAWSZ;
    } else if (e.type < kCommit || e.type > kTag) {
        return false;
    }
    e.data = at;
    return e.size <= kLargestObject;
}

// A delta's "<varint>" sizes.
bool take_size(const uint8_t*& p, const uint8_t* end, uint64_t& out) {
    out = 0;
    for (int shift = 0;; shift += 7) {
        if (p >= end || shift > 57) return false;
        const uint8_t c = *p++;
        out |= uint64_t(c & 0x7f) << shift;
        if ((c & 0x80) == 0) return true;
    }
}

// git's delta format: the base's size, the result's size, then copies from
// the base ("1xxxxxxx" with the offset and size bytes it names) and inserts
// ("0nnnnnnn" and n bytes).
bool apply_delta(const std::string& base, const std::string& delta, std::string& out) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(delta.data());
    const uint8_t* end = p + delta.size();
    uint64_t base_size = 0, size = 0;
    if (!take_size(p, end, base_size) || !take_size(p, end, size)) return false;
    if (base_size != base.size() || size > kLargestObject) return false;
    // Written as the instructions go rather than sized from the header, so
    // that a damaged size costs no memory the instructions do not fill; room
    // for a usual result is made at once.
    out.clear();
    out.reserve(static_cast<size_t>(std::min<uint64_t>(size, kUsualObject)));
    size_t left = size;
    while (p < end) {
        const uint8_t cmd = *p++;
        if (cmd & 0x80) {
            uint64_t off = 0, n = 0;
            for (int i = 0; i < 4; ++i) {
                if ((cmd & (1 << i)) == 0) continue;
                if (p >= end) return false;
                off |= uint64_t(*p++) << (8 * i);
            }
            for (int i = 0; i < 3; ++i) {
                if ((cmd & (0x10 << i)) == 0) continue;
                if (p >= end) return false;
                n |= uint64_t(*p++) << (8 * i);
            }
            if (n == 0) n = 0x10000;
            if (off > base.size() || n > base.size() - off || n > left) return false;
            out.append(base, off, n);
            left -= n;
        } else if (cmd != 0) {
            if (cmd > size_t(end - p) || cmd > left) return false;
            out.append(reinterpret_cast<const char*>(p), cmd);
            p += cmd;
            left -= cmd;
        } else {
            return false;
        }
    }
    return left == 0;
}

git_object_t object_type(int type) {
    switch (type) {
        case kCommit: return GIT_OBJECT_COMMIT;
        case kTree: return GIT_OBJECT_TREE;
        case kBlob: return GIT_OBJECT_BLOB;
        case kTag: return GIT_OBJECT_TAG;
        default: return GIT_OBJECT_INVALID;
    }
}

}  // namespace

struct PackObjects::State {
    std::shared_ptr<const PackList> list;
    std::vector<const PackFile*> packs;
    size_t last = 0;  // the pack that held the last object found
    z_stream zs{};
    bool zs_ready = false;

    struct Slot {
        size_t pack = SIZE_MAX;
        uint64_t offset = 0;
        int type = 0;
        std::string bytes;
    };
    std::vector<Slot> cache = std::vector<Slot>(kCacheSlots);
    size_t cached_bytes = 0;

    struct Step {
        uint64_t offset;
        Entry entry;
    };
    std::vector<Step> chain;
    std::string delta;
    std::string object;
    std::string result;

    ~State() {
        if (zs_ready) inflateEnd(&zs);
    }

    Slot& slot_of(size_t pack, uint64_t offset) {
        uint64_t x = (offset ^ (uint64_t(pack) << 48)) * 0x9E3779B97F4A7C15ull;
        return cache[(x >> 32) & (kCacheSlots - 1)];
    }

    // Keeps `bytes` (taken, leaving another buffer to reuse in its place) and
    // answers where they are now: in the cache, or back in `bytes` when the
    // cache has no room for them.
    const std::string* remember(size_t pack, uint64_t offset, int type, std::string& bytes) {
        if (bytes.size() > kLargestCached) return &bytes;
        Slot& s = slot_of(pack, offset);
        if (cached_bytes - s.bytes.size() + bytes.size() > kCacheBytes) return &bytes;
        cached_bytes = cached_bytes - s.bytes.size() + bytes.size();
        s.pack = pack;
        s.offset = offset;
        s.type = type;
        s.bytes.swap(bytes);
        return &s.bytes;
    }

    // The `size` bytes deflated at `at` in the pack; the stream must end
    // exactly there.
    bool inflate_to(const PackFile& pack, size_t at, uint64_t size, std::string& out) {
        if (!zs_ready) {
            if (inflateInit(&zs) != Z_OK) return false;
            zs_ready = true;
        }
        return inflate_exact(zs, pack.data.data() + at, pack.end() - at, size, out);
    }

    // The object starting at `offset` in pack `k`, from the cache or in
    // `object`.
    bool unpack(size_t k, uint64_t offset, int& type, std::string_view& out) {
        const PackFile& pack = *packs[k];
        chain.clear();
        // Down the chain to an object kept or stored whole.
        const Slot* found = nullptr;
        Entry e;
        for (;;) {
            const Slot& s = slot_of(k, offset);
            if (s.pack == k && s.offset == offset) {
                found = &s;
                break;
            }
            if (!read_entry(pack, offset, e)) return false;
            if (e.type != kOfsDelta && e.type != kRefDelta) break;
            if (chain.size() >= kLongestChain) return false;
            chain.push_back(Step{offset, e});
            offset = e.base;
        }
        // The object the next delta applies to.
        const std::string* below = nullptr;
        if (found != nullptr) {
            type = found->type;
            below = &found->bytes;
        } else {
            type = e.type;
            if (!inflate_to(pack, e.data, e.size, object)) return false;
            // A tree comes back as the base of an older one stored against it.
            below = !chain.empty() || type == kTree ? remember(k, offset, type, object) : &object;
        }
        // Up again, each delta applied to the object below it.
        for (size_t i = chain.size(); i-- > 0;) {
            const Step& step = chain[i];
            if (!inflate_to(pack, step.entry.data, step.entry.size, delta)) return false;
            if (!apply_delta(*below, delta, result)) return false;
            // Kept, or else moved to `object` (`below` may be `object`, no
            // longer needed).
            below = remember(k, step.offset, type, result);
            if (below == &result) {
                object.swap(result);
                below = &object;
            }
        }
        out = *below;
        return true;
    }
};

PackObjects::PackObjects(git_repository* repo) : s_(std::make_unique<State>()) {
    s_->list = PackList::of(repo);
    for (const auto& pack : s_->list->packs()) {
        // The index is read at random places: mapping a neighbourhood
        // around each would only fill memory.
        pack->index.file.advise_random();
        s_->packs.push_back(pack.get());
    }
}

PackObjects::~PackObjects() = default;
PackObjects::PackObjects(PackObjects&&) noexcept = default;
PackObjects& PackObjects::operator=(PackObjects&&) noexcept = default;

bool PackObjects::contains(const git_oid& id) const {
    uint32_t entry = 0;
    for (const PackFile* pack : s_->packs) {
        if (pack->index.find(id.id, entry)) return true;
    }
    return false;
}

bool PackObjects::read(const git_oid& id, git_object_t& type, std::string_view& out) {
    State& s = *s_;
    const size_t n = s.packs.size();
    for (size_t i = 0; i < n; ++i) {
        const size_t k = (s.last + i) % n;
        uint64_t offset = 0;
        if (!find_offset(*s.packs[k], id.id, offset)) continue;
        s.last = k;
        int t = 0;
        if (!s.unpack(k, offset, t, out)) return false;
        type = object_type(t);
        return true;
    }
    return false;
}

}  // namespace tw
