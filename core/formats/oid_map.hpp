// A hash map from object ids to small values kept in one array (open
// addressing, linear probing, at most three quarters full): no allocation per
// entry, so a walk that adds an entry per commit neither pays for one nor for
// freeing it. Entries are never removed one by one, only all at once.
#pragma once

#include <git2.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace tw {

// Hashing of binary object ids. The ids are uniform already; the per-process
// seed keeps a crafted repository from steering many ids into one bucket.
struct OidHash {
    size_t operator()(const git_oid& id) const noexcept;
};
struct OidEqual {
    bool operator()(const git_oid& a, const git_oid& b) const noexcept {
        return std::memcmp(a.id, b.id, GIT_OID_RAWSZ) == 0;
    }
};

template <class V>
class OidMap {
public:
    const V* find(const git_oid& id) const {
        if (entries_.empty()) return nullptr;
        for (size_t i = OidHash{}(id) & mask_;; i = (i + 1) & mask_) {
            const Entry& e = entries_[i];
            if (!e.used) return nullptr;
            if (std::memcmp(e.id.id, id.id, GIT_OID_RAWSZ) == 0) return &e.value;
        }
    }
    V* find(const git_oid& id) { return const_cast<V*>(static_cast<const OidMap*>(this)->find(id)); }

    // Adds `id` with `value` unless it is there already; the value kept.
    V& insert(const git_oid& id, const V& value) {
        if ((size_ + 1) * 4 > entries_.size() * 3) grow();
        for (size_t i = OidHash{}(id) & mask_;; i = (i + 1) & mask_) {
            Entry& e = entries_[i];
            if (!e.used) {
                e.used = true;
                e.id = id;
                e.value = value;
                ++size_;
                return e.value;
            }
            if (std::memcmp(e.id.id, id.id, GIT_OID_RAWSZ) == 0) return e.value;
        }
    }

    size_t size() const { return size_; }
    void clear() {
        entries_.clear();
        size_ = 0;
        mask_ = 0;
    }
    // Room for `n` entries without growing.
    void reserve(size_t n) {
        while (entries_.size() * 3 < n * 4) grow();
    }

private:
    struct Entry {
        git_oid id;
        bool used = false;
        V value;
    };

    void grow() {
        std::vector<Entry> old;
        old.swap(entries_);
        entries_.resize(old.empty() ? 64 : old.size() * 2);
        mask_ = entries_.size() - 1;
        size_ = 0;
        for (const Entry& e : old) {
            if (e.used) insert(e.id, e.value);
        }
    }

    std::vector<Entry> entries_;
    size_t size_ = 0;
    size_t mask_ = 0;
};

}  // namespace tw
