// The entries of a repository's stash, newest first, through libgit2's stash
// enumeration: every entry as a record for the stash listing, or the stash
// commit of one entry for the commands that open it.
#pragma once

#include <git2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/json.hpp"

namespace tw {

struct StashEntry {
    uint32_t index = 0;   // 0 is the newest entry
    std::string message;  // the entry's line in the log of refs/stash, untrimmed
    std::string id;       // the stash commit, 40 lower-case hex digits
};
void write_json(std::string& out, const StashEntry& v);

// Visitors for git_stash_foreach; `payload` is the caller's state for one
// enumeration. Each answers 0 to go on and 1 to stop, which libgit2 returns
// as it stands: only a negative return is a failure.

// `payload`: std::vector<StashEntry>*. Appends every entry. A message that is
// not valid UTF-8 keeps its readable parts (invalid bytes replaced); a
// missing one is "".
int collect_stash_entry(size_t index, const char* message, const git_oid* stash_id, void* payload);

struct StashIndexMatch {
    size_t wanted = 0;
    std::optional<git_oid> id;  // set once the wanted entry is met
};
// `payload`: StashIndexMatch*. Stops at the entry with the wanted index.
int match_stash_index(size_t index, const char* message, const git_oid* stash_id, void* payload);

// Every stash entry, newest first; [] without a stash.
Result<std::vector<StashEntry>> list_stash_entries(git_repository* repo);

// The stash commit of entry `index`; StashNotFound when there is no such entry.
Result<git_oid> stash_entry_id(git_repository* repo, size_t index);

}  // namespace tw
