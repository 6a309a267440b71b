#include "core/history/reflog.hpp"

#include <algorithm>
#include <array>

#include "core/base/git2.hpp"
#include "core/base/text.hpp"

namespace tw {

void write_json(std::string& out, const ReflogEntry& v) {
    JsonObject o(out);
    o.field("id", v.id);
    o.field("shortId", v.short_id);
    o.field("oldId", v.old_id);
    o.field("oldShortId", v.old_short_id);
    o.field("message", v.message);
    o.field("action", v.action);
    o.field("commitSummary", v.commit_summary);
    o.field("authorName", v.author_name);
    o.field("time", v.time);
}

namespace refs {

namespace {

std::optional<std::string> utf8_text(const char* text) {
    if (text == nullptr || !is_valid_utf8(text)) return std::nullopt;
    return std::string(text);
}

// libgit2's unique abbreviation when the object is there; otherwise the
// first 8 digits, so an entry whose object was pruned still shows.
std::string short_form(git_repository* repo, const git_oid& id) {
    std::string hex = oid_hex(id);
    git_object* raw = nullptr;
    if (git_object_lookup(&raw, repo, &id, GIT_OBJECT_ANY) == 0) {
        ObjectPtr object(raw);
        Git2Buf abbrev;
        if (git_object_short_id(&abbrev.buf, object.get()) == 0) return abbrev.str();
    }
    git_error_clear();
    return hex.substr(0, 8);
}

std::string reference_name(const std::optional<std::string>& reference) {
    std::string name = reference ? trim_unicode(*reference) : std::string();
    if (name.empty()) return "HEAD";
    if (name == "HEAD" || name.rfind("refs/", 0) == 0) return name;
    return "refs/heads/" + name;
}

ReflogEntry entry_of(git_repository* repo, const git_reflog_entry* e) {
    ReflogEntry out;
    const git_oid* new_id = git_reflog_entry_id_new(e);
    out.id = oid_hex(*new_id);
    out.short_id = short_form(repo, *new_id);

    const git_oid* old_id = git_reflog_entry_id_old(e);
    if (!git_oid_is_zero(old_id)) {
        out.old_id = oid_hex(*old_id);
        out.old_short_id = short_form(repo, *old_id);
    }

    out.message = utf8_text(git_reflog_entry_message(e)).value_or(std::string());
    out.action = reflog_action(out.message);

    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, repo, new_id) == 0) {
        CommitPtr commit(raw);
        out.commit_summary = utf8_text(git_commit_summary(commit.get()));
        const git_signature* author = git_commit_author(commit.get());
        if (author != nullptr) out.author_name = utf8_text(author->name);
    } else {
        git_error_clear();
    }

    if (const git_signature* mover = git_reflog_entry_committer(e)) out.time = static_cast<int64_t>(mover->when.time);
    return out;
}

}  // namespace

std::string reflog_action(std::string_view message) {
    static constexpr std::array<std::string_view, 10> kWords = {
        "commit", "checkout", "reset", "rebase", "merge", "cherry-pick", "pull", "branch", "clone", "stash"};
    std::string text = trim_unicode(message);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c); });
    for (std::string_view word : kWords) {
        if (text.rfind(word, 0) == 0) return std::string(word);
    }
    return "other";
}

Result<std::vector<ReflogEntry>> reflog(git_repository* repo, const std::optional<std::string>& reference,
                                        uint64_t limit) {
    std::string name = reference_name(reference);
    // libgit2 reads the name as a C string: a NUL would name another reference.
    if (name.find('\0') != std::string::npos)
        return CoreError::git_text("data contained a nul byte that could not be represented as a string");

    // libgit2 builds the log's path from the name unchecked and creates the
    // file when it is missing: a name with ".." would create a file outside
    // the repository, and an empty log under a branch's name blocks creating a
    // branch of a name it is the folder of. So the name must be a valid
    // reference name, and only a log that exists is read.
    int valid = 0;
    if (git_reference_name_is_valid(&valid, name.c_str()) < 0 || valid == 0) {
        git_error_clear();
        return CoreError::message("invalid reference name: " + name);
    }
    int has_log = git_reference_has_log(repo, name.c_str());
    if (has_log < 0) return CoreError::from_libgit2(has_log);
    if (has_log == 0) return std::vector<ReflogEntry>{};

    git_reflog* raw = nullptr;
    int rc = git_reflog_read(&raw, repo, name.c_str());
    if (rc == GIT_ENOTFOUND) {
        git_error_clear();
        return std::vector<ReflogEntry>{};
    }
    TW_GIT2_TRY(rc);
    ReflogPtr log(raw);

    const size_t count = std::min<uint64_t>(git_reflog_entrycount(log.get()), limit);
    std::vector<ReflogEntry> entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const git_reflog_entry* e = git_reflog_entry_byindex(log.get(), i);
        if (e == nullptr) break;
        entries.push_back(entry_of(repo, e));
    }
    return entries;
}

}  // namespace refs

}  // namespace tw
