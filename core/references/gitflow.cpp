#include "core/references/gitflow.hpp"

#include <array>
#include <vector>

#include "core/base/git2.hpp"
#include "core/base/git_args.hpp"
#include "core/base/git_runner.hpp"
#include "core/base/text.hpp"

namespace tw {

namespace {

// The configuration keys, each with its field, in the order they are read and written.
struct FlowKey {
    const char* key;
    std::string GitFlowConfig::* field;
};
constexpr std::array<FlowKey, 6> kKeys = {{
    {"gitflow.branch.master", &GitFlowConfig::master_branch},
    {"gitflow.branch.develop", &GitFlowConfig::develop_branch},
    {"gitflow.prefix.feature", &GitFlowConfig::feature_prefix},
    {"gitflow.prefix.release", &GitFlowConfig::release_prefix},
    {"gitflow.prefix.hotfix", &GitFlowConfig::hotfix_prefix},
    {"gitflow.prefix.versiontag", &GitFlowConfig::version_tag_prefix},
}};

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool local_branch_exists(git_repository* repo, const std::string& name) {
    // libgit2 takes a C string: a name holding a NUL would be looked up cut short.
    if (has_nul(name)) return false;
    git_reference* raw = nullptr;
    if (git_branch_lookup(&raw, repo, name.c_str(), GIT_BRANCH_LOCAL) < 0) {
        git_error_clear();
        return false;
    }
    ReferencePtr ref(raw);
    return true;
}

// The value of `key` when it can be read as UTF-8 text; an absent key or any
// failure gives nothing (the caller's default stands).
std::optional<std::string> read_key(git_config* config, const char* key) {
    Git2Buf buf;
    if (git_config_get_string_buf(&buf.buf, config, key) < 0) {
        git_error_clear();
        return std::nullopt;
    }
    std::string value = buf.str();
    if (!is_valid_utf8(value)) return std::nullopt;
    return value;
}

Result<ConfigPtr> open_config(git_repository* repo) {
    git_config* raw = nullptr;
    TW_GIT2_TRY(git_repository_config(&raw, repo));
    return ConfigPtr(raw);
}

// What a kind of branch grows from and merges into.
struct FlowKind {
    std::string_view name;
    std::string GitFlowConfig::* prefix;
    // false: the production branch.
    bool based_on_develop;
    // "Release {}" / "Hotfix {}"; empty for a kind without a tag.
    std::string_view tag_message;
};
constexpr std::array<FlowKind, 3> kKinds = {{
    {"feature", &GitFlowConfig::feature_prefix, true, ""},
    {"release", &GitFlowConfig::release_prefix, true, "Release "},
    {"hotfix", &GitFlowConfig::hotfix_prefix, false, "Hotfix "},
}};

// The steps every start and finish begins with: the names, the working
// directory, the kind and the branch's full name, each refused in this order.
struct FlowTarget {
    GitFlowConfig config;
    std::string workdir;
    const FlowKind* kind = nullptr;
    std::string short_name;
    std::string branch;
};

CoreError invalid_branch_name(std::string_view name) {
    return CoreError::message("'" + std::string(name) + "' is not a valid branch name");
}

Result<FlowTarget> flow_target(git_repository* repo, std::string_view kind, std::string_view name) {
    FlowTarget t;
    auto config = read_gitflow_config(repo);
    if (!config) return std::move(config).error();
    t.config = std::move(*config);
    auto dir = require_workdir(repo);
    if (!dir) return std::move(dir).error();
    t.workdir = std::move(*dir);
    for (const FlowKind& k : kKinds) {
        if (k.name == kind) t.kind = &k;
    }
    if (t.kind == nullptr) return CoreError::message("Unknown Git Flow kind: " + std::string(kind));

    const std::string& prefix = t.config.*(t.kind->prefix);
    t.short_name = trim_unicode(name);
    if (!prefix.empty() && t.short_name.starts_with(prefix)) {
        t.short_name = trim_unicode(std::string_view(t.short_name).substr(prefix.size()));
    }
    if (t.short_name.empty()) return CoreError::message("Branch name cannot be empty");
    t.branch = prefix + t.short_name;
    // Checked before git sees the name: with an empty prefix "-x" would be
    // read as an option by checkout, merge and branch; a name git would not
    // take as a branch fails here the same way for start and finish.
    if (has_nul(t.branch)) return CoreError::message("failed to run git: nul byte found in provided data");
    int valid = 0;
    if (git_branch_name_is_valid(&valid, t.branch.c_str()) < 0 || valid == 0) {
        git_error_clear();
        return invalid_branch_name(t.branch);
    }
    return t;
}

// Whether git would take `name` as a revision (a tag, a remote-tracking
// branch, a commit id, ...), as "git checkout <name>" does.
bool names_a_revision(git_repository* repo, const std::string& name) {
    if (has_nul(name)) return false;
    git_object* raw = nullptr;
    if (git_revparse_single(&raw, repo, name.c_str()) < 0) {
        git_error_clear();
        return false;
    }
    ObjectPtr keep(raw);
    return true;
}

// A branch of the model (the setting `key` names it) that is not a local
// branch but still names something: git checkout would detach HEAD there, a
// merge would land on no branch, and deleting the finished branch would leave
// its work in the reflog only. Refused before anything changes. A name that
// names nothing at all is left to the steps that follow (a start sets up a
// missing development branch, a checkout makes a branch of a remote one).
Status check_model_branch(git_repository* repo, const char* key, const std::string& name) {
    if (local_branch_exists(repo, name) || !names_a_revision(repo, name)) return {};
    return CoreError::message(std::string(key) + " names '" + name +
                              "', which is not a local branch; Git Flow works on local branches only");
}

constexpr const char* kMasterKey = "gitflow.branch.master";
constexpr const char* kDevelopKey = "gitflow.branch.develop";

bool reference_exists(git_repository* repo, const std::string& name) {
    git_reference* raw = nullptr;
    if (git_reference_lookup(&raw, repo, name.c_str()) < 0) {
        git_error_clear();
        return false;
    }
    ReferencePtr ref(raw);
    return true;
}

CoreError tag_place_taken(const std::string& ref, const std::string& holder) {
    return CoreError::message("cannot lock ref '" + ref + "': '" + holder + "' exists; cannot create '" + ref + "'");
}

// git tag would refuse these only after the merge into production has been
// made, leaving half a finish behind; checked first, a finish that cannot tag
// changes nothing. The rules are git tag's: no leading "-", a valid name under
// refs/tags/, and no reference at that place in the store, neither the name
// itself nor one that needs this name as a folder or is a folder of it.
Status check_new_tag(git_repository* repo, const std::string& tag) {
    const std::string ref = "refs/tags/" + tag;
    int valid = 0;
    if (has_nul(tag) || tag.starts_with('-') || git_reference_name_is_valid(&valid, ref.c_str()) < 0 || valid == 0) {
        git_error_clear();
        return CoreError::message("'" + tag + "' is not a valid tag name.");
    }
    if (reference_exists(repo, ref)) return CoreError::message("tag '" + tag + "' already exists");
    for (size_t slash = ref.find('/', std::string_view("refs/tags/").size()); slash != std::string::npos;
         slash = ref.find('/', slash + 1)) {
        const std::string folder = ref.substr(0, slash);
        if (reference_exists(repo, folder)) return tag_place_taken(ref, folder);
    }
    // A valid reference name holds no glob character, so the pattern matches
    // only names under this one.
    git_reference_iterator* raw = nullptr;
    TW_GIT2_TRY(git_reference_iterator_glob_new(&raw, repo, (ref + "/*").c_str()));
    ReferenceIteratorPtr iter(raw);
    const char* below = nullptr;
    if (git_reference_next_name(&below, iter.get()) == 0) return tag_place_taken(ref, below);
    git_error_clear();
    return {};
}

Status run_list(const std::string& workdir, const GitArgList& list) {
    auto out = run_git(workdir, list);
    if (!out) return std::move(out).error();
    return {};
}

Status run_step(const std::string& workdir, GitArgs args) {
    auto list = args.finish();
    if (!list) return std::move(list).error();
    return run_list(workdir, *list);
}

// git checkout takes no "--end-of-options" in the versions we support: a
// branch name starting with "-" is refused, and "--" keeps a file of the same
// name from being restored instead of the branch being switched to.
GitArgs checkout_args(const std::string& target) {
    GitArgs args{"checkout"};
    args.bare(target, "branch name");
    args.end_revisions();
    return args;
}

Status merge_into(const FlowTarget& t, const std::string& target) {
    if (Status st = run_step(t.workdir, checkout_args(target)); !st) return st;
    GitArgs merge{"merge", "--no-ff", "--no-edit"};
    merge.option_value("-m", "Merge branch '" + t.branch + "' into " + target);
    merge.revision(t.branch);
    return run_step(t.workdir, std::move(merge));
}

}  // namespace

Result<GitFlowConfig> read_gitflow_config(git_repository* repo) {
    auto config = open_config(repo);
    if (!config) return std::move(config).error();

    GitFlowConfig out;
    out.master_branch = local_branch_exists(repo, "main") ? "main" : "master";
    out.develop_branch = "develop";
    out.feature_prefix = "feature/";
    out.release_prefix = "release/";
    out.hotfix_prefix = "hotfix/";
    out.version_tag_prefix = "v";

    bool branch_key_set = false;
    for (size_t i = 0; i < kKeys.size(); ++i) {
        auto value = read_key(config->get(), kKeys[i].key);
        if (!value) continue;
        out.*(kKeys[i].field) = std::move(*value);
        // The first two keys are the branch names.
        if (i < 2) branch_key_set = true;
    }
    out.initialized = branch_key_set || local_branch_exists(repo, out.develop_branch);
    return out;
}

CoreError production_branch_missing_error(const GitFlowConfig& config) {
    return CoreError::message("Production branch '" + config.master_branch + "' not found to branch '" +
                              config.develop_branch + "' from");
}

Status init_gitflow(git_repository* repo, const GitFlowConfig& config) {
    auto opened = open_config(repo);
    if (!opened) return std::move(opened).error();
    for (const FlowKey& k : kKeys) {
        const std::string& value = config.*(k.field);
        // libgit2 takes C strings: a NUL would store the value cut short.
        if (has_nul(value)) {
            return CoreError::git_text("data contained a nul byte that could not be represented as a string");
        }
        TW_GIT2_TRY(git_config_set_string(opened->get(), k.key, value.c_str()));
    }

    if (local_branch_exists(repo, config.develop_branch)) return {};
    if (has_nul(config.master_branch)) return production_branch_missing_error(config);
    git_reference* master_raw = nullptr;
    if (git_branch_lookup(&master_raw, repo, config.master_branch.c_str(), GIT_BRANCH_LOCAL) < 0) {
        git_error_clear();
        return production_branch_missing_error(config);
    }
    ReferencePtr master(master_raw);
    git_object* peeled = nullptr;
    TW_GIT2_TRY(git_reference_peel(&peeled, master.get(), GIT_OBJECT_COMMIT));
    CommitPtr commit(reinterpret_cast<git_commit*>(peeled));
    git_reference* created = nullptr;
    TW_GIT2_TRY(git_branch_create(&created, repo, config.develop_branch.c_str(), commit.get(), /*force=*/0));
    ReferencePtr keep(created);
    return {};
}

Result<std::string> start_gitflow_branch(git_repository* repo, std::string_view kind, std::string_view name) {
    auto target = flow_target(repo, kind, name);
    if (!target) return std::move(target).error();
    const FlowTarget& t = *target;
    const std::string& base = t.kind->based_on_develop ? t.config.develop_branch : t.config.master_branch;
    if (Status st = check_model_branch(repo, t.kind->based_on_develop ? kDevelopKey : kMasterKey, base); !st)
        return std::move(st).error();

    if (!local_branch_exists(repo, base)) {
        if (base != t.config.develop_branch) return CoreError::message("Base branch '" + base + "' not found");
        if (Status st = init_gitflow(repo, t.config); !st) return std::move(st).error();
    }

    GitArgs args{"checkout"};
    // git takes the word after -b as the new branch's name whatever it starts with.
    args.option_value("-b", t.branch);
    args.bare(base, "base branch");
    args.end_revisions();
    if (Status st = run_step(t.workdir, std::move(args)); !st) return std::move(st).error();
    return t.branch;
}

Status finish_gitflow_branch(git_repository* repo, std::string_view kind, std::string_view name,
                             const std::optional<std::string>& tag_message, const std::optional<bool>& keep_branch) {
    auto target = flow_target(repo, kind, name);
    if (!target) return std::move(target).error();
    const FlowTarget& t = *target;
    if (!local_branch_exists(repo, t.branch)) return CoreError::message("Branch '" + t.branch + "' does not exist");
    // Every branch merged into below; a hotfix merges into the development
    // branch only when that is a local branch.
    if (!t.kind->tag_message.empty()) {
        if (Status st = check_model_branch(repo, kMasterKey, t.config.master_branch); !st) return st;
    }
    if (t.kind->based_on_develop) {
        if (Status st = check_model_branch(repo, kDevelopKey, t.config.develop_branch); !st) return st;
    }

    if (t.kind->tag_message.empty()) {
        if (Status st = merge_into(t, t.config.develop_branch); !st) return st;
    } else {
        const std::string tag = t.config.version_tag_prefix + t.short_name;
        if (Status st = check_new_tag(repo, tag); !st) return st;
        // Built before the merge too: a message the list refuses stops the
        // finish while nothing has changed yet.
        GitArgs tag_args{"tag", "-a"};
        tag_args.option_value("-m", tag_message ? *tag_message : std::string(t.kind->tag_message) + tag);
        tag_args.revision(tag);
        auto tag_list = tag_args.finish();
        if (!tag_list) return std::move(tag_list).error();

        if (Status st = merge_into(t, t.config.master_branch); !st) return st;
        if (Status st = run_list(t.workdir, *tag_list); !st) return st;
        // A release always goes back to the development branch (a missing one
        // fails at its checkout); a hotfix only when that branch exists.
        if (t.kind->based_on_develop || local_branch_exists(repo, t.config.develop_branch)) {
            if (Status st = merge_into(t, t.config.develop_branch); !st) return st;
        }
    }

    if (keep_branch.value_or(false)) return {};
    GitArgs del{"branch", "-d"};
    del.revision(t.branch);
    return run_step(t.workdir, std::move(del));
}

}  // namespace tw
