// The commits stored whole in a repository's packs, read straight from the
// pack files on several threads. Without git's commit-graph file, a first
// graph build has to read every reachable commit; looked up one at a time
// through libgit2 (a search of the pack index per commit, on one thread behind
// its locks) that reading is most of the build.
#pragma once

#include <git2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pack_file.hpp"

namespace tw {

// The packs under an object store folder ("<...>/objects/"): each
// "pack/pack-*.idx" whose ".pack" is there too (libgit2 does not count an index
// whose pack is gone either), as its path without the extension.
std::vector<std::string> pack_paths(const std::string& objects_dir);

// The threads a scan uses: the cores this process may run on, at most 8.
unsigned pack_scan_threads();

// The packs "pack-*.pack" under an object store folder ("<...>/objects/")
// whose commits can be read straight from the files: those libgit2 would open
// too (a pack with an index of version 2 that matches it).
class PackScan {
public:
    PackScan();
    ~PackScan();
    PackScan(PackScan&&) noexcept;
    PackScan& operator=(PackScan&&) noexcept;

    static PackScan open(const std::string& objects_dir);
    // Objects of every kind in those packs.
    uint64_t object_count() const;

    // Calls visit(worker, id, bytes) for each commit stored whole (not as a
    // delta) in the packs, from `threads` threads; `worker` is the calling
    // thread's number below `threads`, so that each can keep its results apart
    // without locks. Anything out of the ordinary is passed over, for the
    // caller to read the way it always does: an entry whose header or
    // compressed data does not hold together, a commit stored as a delta, an
    // unusually large commit. An exception from `visit` stops the scan and
    // is raised again once every thread has stopped.
    void scan(unsigned threads,
              const std::function<void(unsigned worker, const git_oid& id, std::string_view bytes)>& visit) const;

    using Pack = PackFile;

private:
    std::vector<Pack> packs_;
};

}  // namespace tw
