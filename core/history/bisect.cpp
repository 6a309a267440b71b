#include "core/history/bisect.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/base/git2.hpp"
#include "core/base/git_args.hpp"
#include "core/base/git_runner.hpp"
#include "core/base/json.hpp"
#include "core/base/process.hpp"
#include "core/base/text.hpp"
#include "core/history/history.hpp"

namespace tw {

void write_json(std::string& out, const BisectStatus& v) {
    JsonObject o(out);
    o.field("active", v.active)
        .field("currentCommit", v.current_commit)
        .field("badCommit", v.bad_commit)
        .field("goodCommits", v.good_commits)
        .field("stepsRemaining", v.steps_remaining)
        .field("commitsRemaining", v.commits_remaining)
        .field("log", v.log)
        .field("firstBadCommit", v.first_bad_commit);
}

void write_json(std::string& out, const BisectStepResult& v) {
    JsonObject o(out);
    o.field("status", v.status).field("message", v.message);
}

namespace {

std::string git_dir_of(git_repository* repo) {
    const char* dir = git_repository_path(repo);
    return dir != nullptr ? dir : "";
}

bool session_started(git_repository* repo) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(git_dir_of(repo)) / "BISECT_START", ec);
}

std::optional<CommitSummary> summary_of_id(git_repository* repo, std::string_view id) {
    auto oid = parse_object_id(id);
    if (!oid) return std::nullopt;
    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, repo, &*oid) < 0) {
        git_error_clear();
        return std::nullopt;
    }
    CommitPtr commit(raw);
    return bisect_commit_summary(commit.get());
}

std::optional<std::string> direct_target(git_reference* ref) {
    if (git_reference_type(ref) != GIT_REFERENCE_DIRECT) return std::nullopt;
    const git_oid* target = git_reference_target(ref);
    if (target == nullptr) return std::nullopt;
    return oid_hex(*target);
}

// The commits the bad one reaches and no good one does, as git counts them.
std::optional<uint64_t> count_candidates(git_repository* repo, const std::string& bad,
                                         const std::vector<std::string>& good) {
    GitArgs args{"rev-list", "--count"};
    for (const std::string& id : good) args.revision("^" + id);
    args.revision(bad);
    auto list = args.finish();
    if (!list) return std::nullopt;
    auto out = run_git(git_run_dir(repo), *list);
    if (!out) return std::nullopt;
    return parse_u64(*out);
}

// One run of "git bisect ..." in the work tree; the script git runs for a
// bisect run starts there too.
ProcessRun run_bisect_git(const std::string& workdir, const GitArgList& args) {
    ProcessSpec spec = git_command(workdir, args);
    spec.cwd = workdir;
    return run_process(spec);
}

std::string system_text(const ProcessRun& run) {
    return run.error_text.empty() ? os_error_text(run.error) : run.error_text;
}

bool run_started(const ProcessRun& run) {
    return run.failure == ProcessRun::Failure::None;
}

// Standard output and standard error as one trimmed text.
std::string joined_output(const ProcessRun& run) {
    return trim_unicode(utf8_lossy(run.out) + "\n" + utf8_lossy(run.err));
}

// The commit named first on the last line of `message` that says it is the
// first bad commit and names one that exists.
std::optional<CommitSummary> first_bad_in(git_repository* repo, std::string_view message) {
    constexpr std::string_view kMark = "is the first bad commit";
    if (message.find(kMark) == std::string_view::npos) return std::nullopt;
    std::optional<CommitSummary> found;
    for (std::string_view line : split_lines(message)) {
        if (line.find(kMark) == std::string_view::npos) continue;
        std::string trimmed = trim_unicode(line);
        std::string word = trimmed.substr(0, trimmed.find_first_of(" \t\v\f\r"));
        if (word.empty()) continue;
        if (auto summary = summary_of_id(repo, word)) found = std::move(summary);
    }
    return found;
}

Status require_session(git_repository* repo) {
    if (!session_started(repo)) return CoreError::message("no bisect session is in progress; start one first");
    return {};
}

}  // namespace

CommitSummary bisect_commit_summary(git_commit* commit) {
    // With this fallback the summary cannot fail.
    return *summarize_commit(commit, ShortIdFallback::FirstEight);
}

uint64_t bisect_steps_for(uint64_t count) {
    if (count < 2) return 0;
    const double steps = std::ceil(std::log2(static_cast<double>(count)));
    if (steps >= static_cast<double>(std::numeric_limits<uint64_t>::max())) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(steps);
}

Result<BisectStatus> read_bisect_status(git_repository* repo) {
    BisectStatus status;
    if (!session_started(repo)) return status;
    status.active = true;

    git_reference* head_raw = nullptr;
    if (git_repository_head(&head_raw, repo) == 0) {
        ReferencePtr head(head_raw);
        git_object* peeled = nullptr;
        if (git_reference_peel(&peeled, head.get(), GIT_OBJECT_COMMIT) == 0) {
            ObjectPtr object(peeled);
            status.current_commit = bisect_commit_summary(reinterpret_cast<git_commit*>(object.get()));
        }
    }
    git_error_clear();

    git_reference* bad_raw = nullptr;
    if (git_reference_lookup(&bad_raw, repo, "refs/bisect/bad") == 0) {
        ReferencePtr bad(bad_raw);
        status.bad_commit = direct_target(bad.get());
    }
    git_error_clear();

    git_reference_iterator* iter_raw = nullptr;
    if (git_reference_iterator_glob_new(&iter_raw, repo, "refs/bisect/good*") == 0) {
        ReferenceIteratorPtr iter(iter_raw);
        while (true) {
            git_reference* ref_raw = nullptr;
            int rc = git_reference_next(&ref_raw, iter.get());
            if (rc == GIT_ITEROVER) break;
            if (rc < 0) continue;  // an unreadable reference: the others still count
            ReferencePtr ref(ref_raw);
            if (auto id = direct_target(ref.get())) status.good_commits.push_back(std::move(*id));
        }
    }
    git_error_clear();

    std::ifstream file(std::filesystem::path(git_dir_of(repo)) / "BISECT_LOG", std::ios::binary);
    if (file) {
        std::ostringstream bytes;
        bytes << file.rdbuf();
        const std::string text = bytes.str();
        if (is_valid_utf8(text)) {
            for (std::string_view line : split_lines(text)) {
                std::string trimmed = trim_unicode(line);
                if (!trimmed.empty()) status.log.push_back(std::move(trimmed));
            }
        }
    }

    if (status.bad_commit && !status.good_commits.empty()) {
        if (auto n = count_candidates(repo, *status.bad_commit, status.good_commits)) {
            status.commits_remaining = *n;
            status.steps_remaining = bisect_steps_for(*n);
            // The bad commit alone is left: it is the first bad one. None
            // left means a good commit reaches the bad one, a contradiction
            // git refuses to bisect, not a verdict.
            if (*n == 1) status.first_bad_commit = summary_of_id(repo, *status.bad_commit);
        }
    }
    return status;
}

Result<BisectStatus> start_bisect(git_repository* repo, const std::optional<std::string>& bad,
                                  const std::optional<std::string>& good) {
    auto workdir = require_workdir(repo);
    if (!workdir) return workdir.error();
    if (good && !bad) return CoreError::message("a bisect started with a good commit needs a bad commit too");
    // git bisect start takes no "--end-of-options", so a revision must not
    // look like an option; the "--" after them makes git refuse a text that
    // names no commit, which it would otherwise take as a path to limit the
    // search to.
    GitArgs args{"bisect", "start"};
    if (bad) args.bare(*bad, "the bad commit");
    if (good) args.bare(*good, "the good commit");
    args.end_revisions();
    auto list = args.finish();
    if (!list) return list.error();
    ProcessRun run = run_bisect_git(*workdir, *list);
    if (!run_started(run)) return CoreError::message("failed to start git bisect: " + system_text(run));
    if (run.exit_code != 0) return CoreError::message("git bisect start failed: " + utf8_lossy(run.err));
    return read_bisect_status(repo);
}

Result<BisectStepResult> mark_bisect_commit(git_repository* repo, std::string_view decision) {
    auto workdir = require_workdir(repo);
    if (!workdir) return workdir.error();
    if (decision != "good" && decision != "bad" && decision != "skip") {
        return CoreError::message("invalid bisect decision: " + std::string(decision) +
                                  " (expected 'good', 'bad', or 'skip')");
    }
    if (auto s = require_session(repo); !s) return s.error();
    auto list = GitArgs{"bisect", decision}.finish();
    if (!list) return list.error();
    ProcessRun run = run_bisect_git(*workdir, *list);
    if (!run_started(run)) {
        return CoreError::message("failed to execute git bisect " + std::string(decision) + ": " + system_text(run));
    }
    // A mark git refused (a good commit that descends from the bad one, a
    // commit marked both good and bad, nothing left but skipped commits) is
    // the step's error, in git's words; whatever git recorded before it
    // refused stays, and the next status read shows it.
    if (run.exit_code != 0) {
        std::string text = joined_output(run);
        if (text.empty()) text = "git bisect " + std::string(decision) + " failed with exit code " + std::to_string(run.exit_code);
        return CoreError::message(std::move(text));
    }
    BisectStepResult result;
    result.message = trim_unicode(utf8_lossy(run.out));
    auto status = read_bisect_status(repo);
    if (!status) return status.error();
    result.status = std::move(*status);
    if (auto first_bad = first_bad_in(repo, result.message)) result.status.first_bad_commit = std::move(first_bad);
    return result;
}

Result<BisectStepResult> run_bisect_script(git_repository* repo, std::string_view script) {
    auto workdir = require_workdir(repo);
    if (!workdir) return workdir.error();
    if (trim_unicode(script).empty()) return CoreError::message("the bisect script is empty: give the command to run");
    if (auto s = require_session(repo); !s) return s.error();
    // git runs "sh -c -- <script>" for every commit it tests; sh's "--" keeps
    // a script that starts with "-" from being read as an option of sh.
    auto list = GitArgs{"bisect", "run", "sh", "-c"}.option_value("--", script).finish();
    if (!list) return list.error();
    ProcessRun run = run_bisect_git(*workdir, *list);
    if (!run_started(run)) return CoreError::message("failed to run git bisect script: " + system_text(run));
    BisectStepResult result;
    result.message = joined_output(run);
    auto status = read_bisect_status(repo);
    if (!status) return status.error();
    result.status = std::move(*status);
    return result;
}

Status reset_bisect(git_repository* repo) {
    auto workdir = require_workdir(repo);
    if (!workdir) return workdir.error();
    auto list = GitArgs{"bisect", "reset"}.finish();
    if (!list) return list.error();
    ProcessRun run = run_bisect_git(*workdir, *list);
    if (!run_started(run)) return CoreError::message("failed to reset git bisect: " + system_text(run));
    if (run.exit_code != 0) return CoreError::message("git bisect reset failed: " + utf8_lossy(run.err));
    return {};
}

}  // namespace tw
