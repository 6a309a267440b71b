/*
 * Reads commits through libgit2 and turns them into summaries, details and signature verdicts,
 * with JSON writers for the last two. The verdict comes from running git log on one commit:
 * signature_log_args() builds the command, and its two callers each pair a format with a parser of
 * their own, NUL-separated for the details and line by line for the signature. recent_commits()
 * takes commits in order from HeadWalk and summarizes each before stepping on.
 */
#include "core/history/history.hpp"

#include "core/base/git2.hpp"
#include "core/base/git_runner.hpp"
#include "core/history/head_walk.hpp"
#include "core/base/text.hpp"

namespace tw {

namespace {

// Removes Unicode white space at the end only; leading indentation of a body
// is part of the message.
std::string trim_unicode_end(std::string_view text) {
    // A non-space guard in front keeps trim_unicode from touching the start.
    std::string guarded = "x";
    guarded.append(text);
    // Text of white space alone leaves just the guard, so the answer is empty; "  a \n" gives "
    // a".
    return trim_unicode(guarded).substr(1);
}

std::optional<std::string> non_empty_trimmed(std::string_view text) {
    std::string t = trim_unicode(text);
    if (t.empty()) return std::nullopt;
    return t;
}

// The commit-details words; null for a letter that is not a verdict.
const char* details_status_word(char letter) {
    // git's 'N' (no signature) and 'E' (cannot be checked) have no word here, so such a commit
    // gets no verdict in its details.
    switch (letter) {
        case 'G': return "good";
        case 'B': return "bad";
        case 'U': return "unknown";
        case 'X': return "expired";
        case 'Y': return "expired_key";
        case 'R': return "revoked";
        default: return nullptr;
    }
}

// The commit-signature words; every other answer is "unverifiable".
const char* signature_status_word(char letter) {
    // Not interchangeable with the details words: 'U' is "good-untrusted" here and "unknown"
    // there, and 'Y' is spelled with a hyphen.
    switch (letter) {
        case 'G': return "good";
        case 'B': return "bad";
        case 'U': return "good-untrusted";
        case 'X': return "expired";
        case 'Y': return "expired-key";
        case 'R': return "revoked";
        default: return "unverifiable";
    }
}

}  // namespace

Result<GitArgList> signature_log_args(std::string_view format, std::string_view id) {
    // The "--" after the revision: a file of the same name must not make it
    // ambiguous. "--no-show-signature" keeps log.showSignature from putting
    // gpg's report in front of the format.
    return GitArgs{"log", "-1", "--no-show-signature", format}.revision(id).end_revisions().finish();
}

void write_json(std::string& out, const SignatureInfo& v) {
    JsonObject o(out);
    o.field("isSigned", v.is_signed)
        .field("status", v.status)
        .field("signer", v.signer)
        .field("key", v.key);
}

void write_json(std::string& out, const CommitDetails& v) {
    JsonObject o(out);
    o.field("id", v.id)
        .field("summary", v.summary)
        .field("body", v.body)
        .field("authorName", v.author_name)
        .field("authorEmail", v.author_email)
        .field("authorTime", v.author_time)
        .field("committerName", v.committer_name)
        .field("committerEmail", v.committer_email)
        .field("committerTime", v.committer_time)
        .field("parentIds", v.parent_ids)
        .field("signature", v.signature);
}

std::vector<std::string> collect_parent_ids(const git_commit* commit) {
    std::vector<std::string> ids;
    unsigned count = git_commit_parentcount(commit);
    ids.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        // The ids stand in the loaded commit, so no parent is looked up. Their order is kept, the
        // first parent first.
        const git_oid* parent = git_commit_parent_id(commit, i);
        if (parent != nullptr) ids.push_back(oid_hex(*parent));
    }
    return ids;
}

Result<CommitSummary> summarize_commit(git_commit* commit, ShortIdFallback fallback) {
    CommitSummary s;
    s.id = oid_hex(*git_commit_id(commit));
    Git2Buf short_id;
    if (int rc = git_object_short_id(&short_id.buf, reinterpret_cast<const git_object*>(commit)); rc < 0) {
        if (fallback == ShortIdFallback::Fail) return CoreError::from_libgit2(rc);
        git_error_clear();
        // Just the first eight digits, with no check that they are unique in the repository.
        s.short_id = s.id.substr(0, 8);
    } else {
        s.short_id = short_id.str();
    }
    s.summary = utf8_or_empty(git_commit_summary(commit));
    if (const git_signature* author = git_commit_author(commit)) {
        s.author_name = utf8_or_empty(author->name);
        s.author_email = utf8_or_empty(author->email);
    }
    // This is the committer's time, though the name and email above are the author's; after a
    // rebase the two times can lie far apart. commit_details() gives both.
    s.time = static_cast<int64_t>(git_commit_time(commit));
    s.parent_ids = collect_parent_ids(commit);
    return s;
}

std::optional<SignatureInfo> parse_details_signature(std::string_view output) {
    std::string text = trim_unicode(output);
    std::vector<std::string_view> fields = split_fields(text, '\0');
    // For "G\0signer\0key\n" the first field is "G" and passes. Empty output or a longer first
    // field is no verdict letter.
    if (fields[0].size() != 1) return std::nullopt;
    const char* word = details_status_word(fields[0][0]);
    if (word == nullptr) return std::nullopt;
    SignatureInfo info;
    info.is_signed = true;
    info.status = word;
    // An empty signer or key becomes null, not an empty string.
    if (fields.size() > 1) info.signer = non_empty_trimmed(fields[1]);
    if (fields.size() > 2) info.key = non_empty_trimmed(fields[2]);
    return info;
}

SignatureInfo parse_signature_lines(std::string_view output) {
    // Signer and key are known by position alone, so the output is split before any trimming:
    // "U\nsigner\nkey\n" gives the status "good-untrusted", then signer and key from lines[1] and
    // lines[2].
    std::vector<std::string_view> lines = split_fields(output, '\n');
    for (auto& line : lines) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    SignatureInfo info;
    // Set without looking at the output: commit_signature() calls this only once it has found a
    // signature, so even an 'N' from git reads as signed but "unverifiable".
    info.is_signed = true;
    std::string first = trim_unicode(lines[0]);
    info.status = first.size() == 1 ? signature_status_word(first[0]) : "unverifiable";
    if (lines.size() > 1) info.signer = non_empty_trimmed(lines[1]);
    if (lines.size() > 2) info.key = non_empty_trimmed(lines[2]);
    return info;
}

Result<CommitDetails> commit_details(git_repository* repo, std::string_view id) {
    // A malformed id ends here, before a commit is looked up or git is run.
    auto oid = parse_object_id(id);
    if (!oid) return std::move(oid).error();
    git_commit* raw = nullptr;
    TW_GIT2_TRY(git_commit_lookup(&raw, repo, &oid.value()));
    // Owns the commit from here on, so every return below frees it.
    CommitPtr commit(raw);

    CommitDetails d;
    d.id = oid_hex(*git_commit_id(commit.get()));
    d.summary = utf8_or_empty(git_commit_summary(commit.get()));
    d.body = trim_unicode_end(utf8_or_empty(git_commit_body(commit.get())));
    if (const git_signature* author = git_commit_author(commit.get())) {
        d.author_name = utf8_or_empty(author->name);
        d.author_email = utf8_or_empty(author->email);
        // Seconds since the epoch; the time zone offset kept beside it is not carried over.
        d.author_time = static_cast<int64_t>(author->when.time);
    }
    if (const git_signature* committer = git_commit_committer(commit.get())) {
        d.committer_name = utf8_or_empty(committer->name);
        d.committer_email = utf8_or_empty(committer->email);
        d.committer_time = static_cast<int64_t>(committer->when.time);
    }
    d.parent_ids = collect_parent_ids(commit.get());

    // git is asked for every commit, signed or not; when it cannot answer, the
    // details are still worth showing, only without a verdict.
    if (auto args = signature_log_args("--format=%G?%x00%GS%x00%GK", id)) {
        auto out = run_git(git_run_dir(repo), *args);
        // A failed run and an answer without a verdict both leave `signature` unset, where
        // commit_signature() returns the failure.
        if (out) d.signature = parse_details_signature(out.value());
    }
    return d;
}

Result<SignatureInfo> commit_signature(git_repository* repo, std::string_view id) {
    auto oid = parse_object_id(id);
    if (!oid) return std::move(oid).error();

    Git2Buf signature, signed_data;
    // The null field name asks for the default signature header. The extracted bytes are not used,
    // only the fact that there are some; git does the verifying below.
    if (git_commit_extract_signature(&signature.buf, &signed_data.buf, repo, &oid.value(), nullptr) < 0) {
        // No signature header, no such object, or not a commit: nothing to verify.
        git_error_clear();
        SignatureInfo none;
        none.status = "none";
        return none;
    }
    // Null for a bare repository. Asked only after the extraction, so an unsigned commit in a bare
    // repository still answers "none" and not an error.
    const char* workdir = git_repository_workdir(repo);
    if (workdir == nullptr) return CoreError::no_workdir();
    auto args = signature_log_args("--format=%G?%n%GS%n%GK", id);
    if (!args) return std::move(args).error();
    auto out = run_git(workdir, *args);
    if (!out) return std::move(out).error();
    return parse_signature_lines(out.value());
}

Result<std::vector<CommitSummary>> recent_commits(git_repository* repo, uint64_t limit) {
    int empty = git_repository_is_empty(repo);
    if (empty < 0) return CoreError::from_libgit2(empty);
    std::vector<CommitSummary> list;
    // An empty repository has no commit for HEAD to name, which HeadWalk::start() would report as
    // an error; here it is an empty list.
    if (empty == 1) return list;

    auto walk = HeadWalk::start(repo);
    if (!walk) return std::move(walk).error();
    while (list.size() < limit) {
        auto next = walk->next();
        if (!next) return std::move(next).error();
        // The Result above carries a failed read, while the optional inside is empty at the end of
        // history, so fewer than `limit` commits is no error.
        if (!*next) break;
        auto commit = walk->commit();
        if (!commit) return std::move(commit).error();
        // The summary must be made before the next turn of the loop: next() releases the commit it
        // handed out last.
        auto summary = summarize_commit(*commit);
        // One commit that fails drops the whole list, not just its own entry.
        if (!summary) return std::move(summary).error();
        list.push_back(std::move(summary).value());
    }
    return list;
}

}  // namespace tw
