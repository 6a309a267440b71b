// Reading history: one commit in full with its signature verdict, the
// signature verdict alone, the recent-commits log of HEAD, and the one way a
// commit becomes a CommitSummary for every plain commit list of the program.
//
// Commits and their ids are read in-process through libgit2; the signature
// verdict comes from the git program, so it is the one command-line git gives
// with the user's own configuration and keyring.
#pragma once

#include <git2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/git_args.hpp"
#include "core/base/json.hpp"
#include "core/base/records.hpp"

namespace tw {

// A signature verdict. The two commands that answer it name the statuses with
// different words on purpose (see parse_details_signature and
// parse_signature_lines); the page relies on each set as it is.
struct SignatureInfo {
    bool is_signed = false;
    std::string status;
    std::optional<std::string> signer;
    std::optional<std::string> key;
};
void write_json(std::string& out, const SignatureInfo& v);

struct CommitDetails {
    std::string id;
    std::string summary;
    std::string body;
    std::string author_name;
    std::string author_email;
    int64_t author_time = 0;
    std::string committer_name;
    std::string committer_email;
    int64_t committer_time = 0;
    std::vector<std::string> parent_ids;
    std::optional<SignatureInfo> signature;
};
void write_json(std::string& out, const CommitDetails& v);

// The parents' ids (40 lower-case digits each), first parent first; empty for
// a root commit.
std::vector<std::string> collect_parent_ids(const git_commit* commit);

// What a summary's short id is when libgit2 cannot abbreviate the commit's id.
enum class ShortIdFallback {
    Fail,        // the summary fails with libgit2's error
    FirstEight,  // the first 8 digits of the id
};

// One commit as a list entry. Its only failure is the abbreviated id (libgit2's
// unique abbreviation, at least core.abbrev digits), and only with
// ShortIdFallback::Fail; texts that are not valid UTF-8 become "".
Result<CommitSummary> summarize_commit(git_commit* commit, ShortIdFallback fallback = ShortIdFallback::Fail);

// The full record of the commit named by `id` (1 to 40 hex digits, either case;
// a shorter text is zero-filled, so an abbreviation names no commit). A git run
// that fails leaves `signature` null without failing the call.
Result<CommitDetails> commit_details(git_repository* repo, std::string_view id);

// The signature verdict of the commit named by `id`. A commit without an
// embedded signature (or an id that names no commit) answers "none" without
// starting git; a signed commit needs a working directory; a failed git run
// answers its error.
Result<SignatureInfo> commit_signature(git_repository* repo, std::string_view id);

// Up to `limit` commits reachable from HEAD, newest first and no commit before
// any of its children. An empty repository answers [] for any limit.
Result<std::vector<CommitSummary>> recent_commits(git_repository* repo, uint64_t limit);

// The log call that asks git for the signature verdict of `id` in `format`
// (see core/base/git_args.hpp).
Result<GitArgList> signature_log_args(std::string_view format, std::string_view id);

// Parsers of git's answer to the signature formats, one per vocabulary.
// "%G?%x00%GS%x00%GK": null unless the status letter is a known one.
std::optional<SignatureInfo> parse_details_signature(std::string_view output);
// "%G?%n%GS%n%GK": every answer is a record; an unknown letter is "unverifiable".
SignatureInfo parse_signature_lines(std::string_view output);

}  // namespace tw
