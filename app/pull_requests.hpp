// Pull requests (GitHub) and merge requests (GitLab) over the hosting REST
// APIs: listing, details with reviews and checks, creating, merging, closing,
// approving; and the head fetch and checkout through git. Each command
// resolves its hosting context afresh (app/hosting_context.hpp), sends one
// request per step and never repeats one. Texts from the service (titles,
// bodies, error bodies) are carried as they came, as JSON strings: the page
// shows them as text. No text made here holds the token.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/args.hpp"
#include "app/hosting_context.hpp"
#include "app/persist.hpp"
#include "core/base/error.hpp"
#include "core/base/json_parse.hpp"

namespace tw {

struct AppState;

struct PullRequestSummary {
    uint64_t number = 0;
    std::string title;
    std::string author;
    std::string source_branch;
    std::string target_branch;
    std::string url;
    bool is_draft = false;
    std::string updated_at;
};
void write_json(std::string& out, const PullRequestSummary& v);

// The answer of a create: the new request, and, when the service accepted it
// (a 2xx status) but its answer could not be read, a summary of defaults with
// the reason in `answer_error`. The request exists either way: asking again
// would make a second one.
struct CreatedPullRequest {
    PullRequestSummary summary;
    std::optional<std::string> answer_error;
};
// The summary's keys, then "answerError".
void write_json(std::string& out, const CreatedPullRequest& v);

struct PullRequestReview {
    std::string user;
    std::string state;
};
void write_json(std::string& out, const PullRequestReview& v);

struct PullRequestCheck {
    std::string name;
    std::string status;
    std::optional<std::string> conclusion;
};
void write_json(std::string& out, const PullRequestCheck& v);

struct PullRequestDetails {
    uint64_t number = 0;
    std::string title;
    std::string body;
    std::string author;
    std::optional<std::string> author_avatar;
    std::string state;
    bool is_draft = false;
    std::string source_branch;
    std::string target_branch;
    std::string head_sha;
    std::string base_sha;
    std::optional<bool> mergeable;
    std::optional<std::string> mergeable_state;
    std::vector<PullRequestReview> reviews;
    std::vector<PullRequestCheck> checks;
    std::optional<std::string> reviews_error;
    std::optional<std::string> checks_error;
    uint64_t additions = 0;
    uint64_t deletions = 0;
    uint64_t changed_files = 0;
    std::string url;
    std::string updated_at;
    std::string created_at;
};
void write_json(std::string& out, const PullRequestDetails& v);

// ---- the mappings of the services' answers (lenient: a missing or mistyped
// member gives its default, never a failure)

enum class DraftRule { List, Create };
PullRequestSummary github_pull_summary(const Json& pr);
PullRequestSummary gitlab_merge_request_summary(const Json& mr, DraftRule rule);
// The record without reviews and checks.
PullRequestDetails github_pull_details(const Json& pr, uint64_t number);
PullRequestDetails gitlab_merge_request_details(const Json& mr, uint64_t number);
// One review per login, the latest state winning; sorted by login.
std::vector<PullRequestReview> github_reviews(const Json& reviews);
std::vector<PullRequestReview> gitlab_approvals(const Json& approvals);
std::vector<PullRequestCheck> github_checks(const Json& check_runs);
PullRequestCheck pipeline_to_check(const Json& pipeline);
// GitLab's "changes_count": digits with an optional leading "+", else 0.
uint64_t parse_changes_count(const Json& value);

// ---- the request bodies (keys in ascending byte order)

std::string github_create_body(const CreatePullRequestArgs& args);
std::string gitlab_create_body(const CreatePullRequestArgs& args);
std::string github_merge_body(const std::string& method, const std::optional<std::string>& title,
                              const std::optional<std::string>& message);
Result<std::string> gitlab_merge_body(const std::string& method, const std::optional<std::string>& message);

// "404 Not Found"; "599 <unknown status code>".
std::string status_text(long status);

// ---- the commands (blocking: they wait on the network; run them on the pool)

Result<std::vector<PullRequestSummary>> fetch_pull_requests(AppState& state, const ConfigDir& dir,
                                                            const std::string& path, std::optional<uint32_t> page,
                                                            std::optional<uint32_t> per_page);
Result<CreatedPullRequest> create_pull_request(AppState& state, const ConfigDir& dir, const std::string& path,
                                               const CreatePullRequestArgs& args);
Result<std::string> merge_pull_request(AppState& state, const ConfigDir& dir, const std::string& path,
                                       uint64_t number, const std::string& method,
                                       const std::optional<std::string>& commit_title,
                                       const std::optional<std::string>& commit_message);
Result<std::string> close_pull_request(AppState& state, const ConfigDir& dir, const std::string& path,
                                       uint64_t number);
Result<std::string> approve_pull_request(AppState& state, const ConfigDir& dir, const std::string& path,
                                         uint64_t number);
// Fetches the head into refs/pr/<number> first (its failure is passed over:
// the details come all the same), then asks the service.
Result<PullRequestDetails> get_pull_request_details(AppState& state, const ConfigDir& dir, const std::string& path,
                                                    uint64_t number);

// The hosts whose remotes publish merge-request references: the public GitLab
// host and every custom host whose provider is GitLab (trimmed, lower case).
std::vector<std::string> gitlab_hosts(const Settings& settings);

}  // namespace tw
