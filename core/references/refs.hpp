// The reference list of a repository: local branches (with their upstream and
// how far they are ahead of and behind it), remote-tracking branches and tags,
// each with the commit it leads to. Read afresh on every call.
#pragma once

#include <git2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/git2.hpp"
#include "core/base/json.hpp"

namespace tw {

enum class RefKind { LocalBranch, RemoteBranch, Tag };
const char* to_string(RefKind kind);
inline void write_json(std::string& out, RefKind v) { write_json(out, to_string(v)); }

struct RefInfo {
    std::string name;        // full name, e.g. refs/heads/main
    std::string short_name;  // e.g. main, origin/main
    RefKind kind = RefKind::LocalBranch;
    std::string target_id;   // the commit it leads to, tags peeled
    bool is_head = false;
    std::optional<std::string> upstream;  // local branches only
    std::optional<uint32_t> ahead;        // both set or both absent
    std::optional<uint32_t> behind;
};
void write_json(std::string& out, const RefInfo& v);

// The one text form of an object id in reference records: 40 lower-case hex digits.
inline std::string oid_to_string(const git_oid& id) { return oid_hex(id); }

// Every local branch, remote-tracking branch (not a remote's symbolic HEAD) and
// tag that leads to a commit, sorted by full name as bytes. Fails only when the
// reference list cannot be opened; a reference that cannot be read or peeled is
// left out, and an upstream that cannot be read leaves its fields null.
Result<std::vector<RefInfo>> list_refs(git_repository* repo);

}  // namespace tw
