/*
 * Reads the stash by handing git_stash_foreach one of two visitors, each of which writes through
 * `payload` into a local of its caller. The listing collects every entry as a record, while the
 * lookup ends its walk early and leaves either a commit id or nothing.
 */
#include "core/references/stash_list.hpp"

#include "core/base/git2.hpp"
#include "core/base/text.hpp"

namespace tw {

void write_json(std::string& out, const StashEntry& v) {
    JsonObject o(out);
    o.field("index", v.index);
    o.field("message", v.message);
    o.field("id", v.id);
}

int collect_stash_entry(size_t index, const char* message, const git_oid* stash_id, void* payload) {
    auto& entries = *static_cast<std::vector<StashEntry>*>(payload);
    // libgit2 owns both pointers and keeps them good only during this call, so the record takes
    // copies.
    entries.push_back(StashEntry{static_cast<uint32_t>(index), message ? utf8_lossy(message) : std::string(),
                                 oid_hex(*stash_id)});
    return 0;
}

int match_stash_index(size_t index, const char* /*message*/, const git_oid* stash_id, void* payload) {
    auto& match = *static_cast<StashIndexMatch*>(payload);
    if (index != match.wanted) return 0;
    match.id = *stash_id;
    return 1;
}

Result<std::vector<StashEntry>> list_stash_entries(git_repository* repo) {
    std::vector<StashEntry> entries;
    TW_GIT2_TRY(git_stash_foreach(repo, collect_stash_entry, &entries));
    return entries;
}

Result<git_oid> stash_entry_id(git_repository* repo, size_t index) {
    StashIndexMatch match{index, std::nullopt};
    TW_GIT2_TRY(git_stash_foreach(repo, match_stash_index, &match));
    // An index past the end is no libgit2 error. With two entries and `wanted` 2, the visitor
    // meets 0 and 1 and the id stays empty.
    if (!match.id) return CoreError::stash_not_found(index);
    return *match.id;
}

}  // namespace tw
