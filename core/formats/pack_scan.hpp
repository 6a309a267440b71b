// The commits stored whole in a repository's packs, read straight from the
// pack files on several threads. Without git's commit-graph file, a first
// graph build has to read every reachable commit; looked up one at a time
// through libgit2 (a search of the pack index per commit, on one thread behind
// its locks) that reading is most of the build.
#pragma once

#include <git2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/pack_list.hpp"

namespace tw {

// The threads a scan uses: the cores this process may run on, at most 8.
unsigned pack_scan_threads();

// The commits of the packs of an object store folder ("<...>/objects/") that
// can be read straight from the files (see PackList).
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
    std::shared_ptr<const PackList> packs_;
};

}  // namespace tw
