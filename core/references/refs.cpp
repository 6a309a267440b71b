#include "core/references/refs.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <optional>

#include "core/base/text.hpp"

namespace tw {

const char* to_string(RefKind kind) {
    switch (kind) {
        case RefKind::LocalBranch: return "localBranch";
        case RefKind::RemoteBranch: return "remoteBranch";
        case RefKind::Tag: return "tag";
    }
    return "localBranch";
}

void write_json(std::string& out, const RefInfo& v) {
    JsonObject o(out);
    o.field("name", v.name)
        .field("shortName", v.short_name)
        .field("kind", v.kind)
        .field("targetId", v.target_id)
        .field("isHead", v.is_head)
        .field("upstream", v.upstream)
        .field("ahead", v.ahead)
        .field("behind", v.behind);
}

namespace {

// The full name HEAD resolves to ("HEAD" itself when detached); nothing for an
// unborn or unreadable HEAD.
std::optional<std::string> head_name(git_repository* repo) {
    git_reference* raw = nullptr;
    if (git_repository_head(&raw, repo) < 0) {
        git_error_clear();
        return std::nullopt;
    }
    ReferencePtr head(raw);
    const char* name = git_reference_name(raw);
    if (name == nullptr || !is_valid_utf8(name)) return std::nullopt;
    return std::string(name);
}

// The upstream reference names of local branches, from one snapshot of the
// configuration and each remote looked up once (asking libgit2 branch by
// branch reads and copies the whole configuration every time): the branch's
// "merge" reference mapped through the first fetch refspec of its "remote"
// that matches it, or taken as it is for the remote ".".
class UpstreamNames {
public:
    explicit UpstreamNames(git_repository* repo) : repo_(repo) {
        git_config* raw = nullptr;
        if (git_repository_config_snapshot(&raw, repo) == 0) {
            config_.reset(raw);
        } else {
            git_error_clear();
        }
    }

    std::optional<std::string> of(std::string_view branch_ref) {
        constexpr std::string_view kHeads = "refs/heads/";
        if (!config_ || !branch_ref.starts_with(kHeads)) return std::nullopt;
        const std::string key = "branch." + std::string(branch_ref.substr(kHeads.size()));
        auto remote = value(key + ".remote");
        auto merge = value(key + ".merge");
        if (!remote || !merge || remote->empty() || merge->empty()) return std::nullopt;
        if (*remote == ".") return merge;
        git_remote* r = remote_named(*remote);
        if (r == nullptr) return std::nullopt;
        for (size_t i = 0, n = git_remote_refspec_count(r); i < n; ++i) {
            const git_refspec* spec = git_remote_get_refspec(r, i);
            if (git_refspec_direction(spec) != GIT_DIRECTION_FETCH || !git_refspec_src_matches(spec, merge->c_str()))
                continue;
            Git2Buf out;
            if (git_refspec_transform(&out.buf, spec, merge->c_str()) < 0) {
                git_error_clear();
                return std::nullopt;
            }
            return out.str();
        }
        return std::nullopt;
    }

private:
    std::optional<std::string> value(const std::string& key) {
        const char* text = nullptr;
        if (git_config_get_string(&text, config_.get(), key.c_str()) < 0) {
            git_error_clear();
            return std::nullopt;
        }
        return std::string(text);
    }

    git_remote* remote_named(const std::string& name) {
        auto [it, fresh] = remotes_.try_emplace(name);
        if (fresh) {
            git_remote* raw = nullptr;
            if (git_remote_lookup(&raw, repo_, name.c_str()) == 0) {
                it->second.reset(raw);
            } else {
                git_error_clear();
            }
        }
        return it->second.get();
    }

    git_repository* repo_;
    ConfigPtr config_;
    std::map<std::string, RemotePtr> remotes_;
};

// Upstream name and ahead/behind counts of a local branch whose commit is `local`.
void read_upstream(git_repository* repo, UpstreamNames& names, git_reference* branch, const git_oid& local,
                   RefInfo& info) {
    auto name = names.of(git_reference_name(branch));
    if (!name) return;
    git_reference* raw = nullptr;
    if (git_reference_lookup(&raw, repo, name->c_str()) < 0) {
        git_error_clear();
        return;
    }
    ReferencePtr upstream(raw);
    const char* short_name = git_reference_shorthand(raw);
    if (short_name != nullptr && is_valid_utf8(short_name)) info.upstream = short_name;
    const git_oid* target = git_reference_target(raw);
    if (target == nullptr) return;  // a symbolic upstream has no counts
    size_t ahead = 0, behind = 0;
    if (git_graph_ahead_behind(&ahead, &behind, repo, &local, target) < 0) {
        git_error_clear();
        return;
    }
    info.ahead = static_cast<uint32_t>(ahead);
    info.behind = static_cast<uint32_t>(behind);
}

// The id of the commit a reference leads to: a branch names its commit
// directly and the object's header tells that it is one; an annotated tag
// uses the peeled id packed-refs keeps for it. Only a tag without that record
// is peeled object by object. Nothing when the reference does not lead to a
// commit that can be read.
std::optional<git_oid> commit_of(git_odb* odb, git_reference* ref) {
    ReferencePtr resolved;
    if (git_reference_type(ref) == GIT_REFERENCE_SYMBOLIC) {
        git_reference* raw = nullptr;
        if (git_reference_resolve(&raw, ref) < 0) {
            git_error_clear();
            return std::nullopt;
        }
        resolved.reset(raw);
        ref = raw;
    }
    const git_oid* target = git_reference_target(ref);
    if (target == nullptr) return std::nullopt;
    const git_oid* peeled = git_reference_target_peel(ref);
    const git_oid id = (peeled != nullptr && !git_oid_is_zero(peeled)) ? *peeled : *target;
    size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    if (git_odb_read_header(&size, &type, odb, &id) < 0) {
        git_error_clear();
        return std::nullopt;
    }
    if (type == GIT_OBJECT_COMMIT) {
        // The header says nothing of the content: a commit that cannot be
        // parsed is a broken reference too.
        git_commit* commit = nullptr;
        if (git_commit_lookup(&commit, git_reference_owner(ref), &id) < 0) {
            git_error_clear();
            return std::nullopt;
        }
        git_commit_free(commit);
        return id;
    }
    if (type != GIT_OBJECT_TAG) return std::nullopt;
    git_object* raw = nullptr;
    if (git_reference_peel(&raw, ref, GIT_OBJECT_COMMIT) < 0) {
        git_error_clear();
        return std::nullopt;
    }
    ObjectPtr commit(raw);
    return *git_object_id(raw);
}

}  // namespace

Result<std::vector<RefInfo>> list_refs(git_repository* repo) {
    const std::optional<std::string> head = head_name(repo);
    git_reference_iterator* it_raw = nullptr;
    TW_GIT2_TRY(git_reference_iterator_new(&it_raw, repo));
    ReferenceIteratorPtr it(it_raw);

    git_odb* odb_raw = nullptr;
    TW_GIT2_TRY(git_repository_odb(&odb_raw, repo));
    OdbPtr odb(odb_raw);

    UpstreamNames upstreams(repo);
    std::vector<RefInfo> refs;
    int failures = 0;
    for (;;) {
        git_reference* raw = nullptr;
        int rc = git_reference_next(&raw, it.get());
        if (rc == GIT_ITEROVER) break;
        if (rc < 0) {
            // An unreadable reference is passed over; the bound only keeps a
            // store that fails the same way forever from stalling the call.
            git_error_clear();
            if (++failures > 100000) break;
            continue;
        }
        ReferencePtr ref(raw);
        RefKind kind;
        if (git_reference_is_branch(raw)) {
            kind = RefKind::LocalBranch;
        } else if (git_reference_is_remote(raw)) {
            if (git_reference_type(raw) == GIT_REFERENCE_SYMBOLIC) continue;  // e.g. refs/remotes/origin/HEAD
            kind = RefKind::RemoteBranch;
        } else if (git_reference_is_tag(raw)) {
            kind = RefKind::Tag;
        } else {
            continue;  // stash, notes, anything else
        }

        const std::optional<git_oid> commit = commit_of(odb.get(), raw);
        if (!commit) continue;
        const char* name = git_reference_name(raw);
        if (name == nullptr || !is_valid_utf8(name)) continue;

        RefInfo info;
        info.name = name;
        const char* short_name = git_reference_shorthand(raw);
        info.short_name = (short_name != nullptr && is_valid_utf8(short_name)) ? std::string(short_name) : info.name;
        info.kind = kind;
        info.is_head = head && *head == info.name;
        const git_oid commit_id = *commit;
        if (kind == RefKind::LocalBranch) read_upstream(repo, upstreams, raw, commit_id, info);
        info.target_id = oid_to_string(commit_id);
        refs.push_back(std::move(info));
    }
    std::stable_sort(refs.begin(), refs.end(), [](const RefInfo& a, const RefInfo& b) { return a.name < b.name; });
    return refs;
}

}  // namespace tw
