/*
 * Lists, creates, merges, closes, approves and describes pull requests through the REST interfaces
 * of GitHub and GitLab. Each command resolves the repository to a HostingContext, builds a URL
 * from project_url, passes it to send and maps the JSON answer to records that look the same for
 * both providers. Replies are examined in a fixed order: transport error, status, then body.
 * Answers are read leniently, so an absent or mistyped member becomes an empty text, zero or no
 * value instead of an error. Text from a service or a proxy passes through without_token before it
 * goes into an error. Nothing is kept here between calls; the only cache touched is the session's
 * graph.
 */
#include "app/pull_requests.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "app/hosting_url.hpp"
#include "app/http.hpp"
#include "app/state.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/remotes/pull_request.hpp"

namespace tw {

// ---- records ----------------------------------------------------------------

namespace {

// Shared so that a created request carries the same keys as a listed one, at the same level. The
// object is returned so that the caller can chain further fields.
JsonObject& summary_fields(JsonObject& o, const PullRequestSummary& v) {
    return o.field("number", v.number)
        .field("title", v.title)
        .field("author", v.author)
        .field("sourceBranch", v.source_branch)
        .field("targetBranch", v.target_branch)
        .field("url", v.url)
        .field("isDraft", v.is_draft)
        .field("updatedAt", v.updated_at);
}

}  // namespace

void write_json(std::string& out, const PullRequestSummary& v) {
    JsonObject o(out);
    summary_fields(o, v);
}

void write_json(std::string& out, const CreatedPullRequest& v) {
    JsonObject o(out);
    // answerError follows the summary's own fields instead of nesting them, so the page can read
    // the result as a summary.
    summary_fields(o, v.summary).field("answerError", v.answer_error);
}

void write_json(std::string& out, const PullRequestReview& v) {
    JsonObject o(out);
    o.field("user", v.user).field("state", v.state);
}

void write_json(std::string& out, const PullRequestCheck& v) {
    JsonObject o(out);
    o.field("name", v.name).field("status", v.status).field("conclusion", v.conclusion);
}

void write_json(std::string& out, const PullRequestDetails& v) {
    JsonObject o(out);
    o.field("number", v.number)
        .field("title", v.title)
        .field("body", v.body)
        .field("author", v.author)
        .field("authorAvatar", v.author_avatar)
        .field("state", v.state)
        .field("isDraft", v.is_draft)
        .field("sourceBranch", v.source_branch)
        .field("targetBranch", v.target_branch)
        .field("headSha", v.head_sha)
        .field("baseSha", v.base_sha)
        .field("mergeable", v.mergeable)
        .field("mergeableState", v.mergeable_state)
        .field("reviews", v.reviews)
        .field("checks", v.checks)
        .field("reviewsError", v.reviews_error)
        .field("checksError", v.checks_error)
        .field("additions", v.additions)
        .field("deletions", v.deletions)
        .field("changedFiles", v.changed_files)
        .field("url", v.url)
        .field("updatedAt", v.updated_at)
        .field("createdAt", v.created_at);
}

namespace {

// ---- lenient reading ----------------------------------------------------------

const Json* member(const Json& obj, const char* key) {
    // The pointer leads into `obj` and is valid only as long as that value lives unchanged. A JSON
    // null member gives a pointer, not nullptr; the typed readers below turn it down.
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

const Json* member(const Json& obj, const char* outer, const char* inner) {
    // A null or absent outer member ends the lookup, so {"user":null} asked for user and login
    // gives nullptr.
    const Json* o = member(obj, outer);
    return o == nullptr ? nullptr : member(*o, inner);
}

std::optional<std::string> opt_text(const Json* v) {
    // Keeps "absent or not a string" apart from an empty string, which is returned as a value;
    // text() merges the two.
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}
std::string text(const Json* v) { return opt_text(v).value_or(std::string()); }

std::optional<bool> opt_bool(const Json* v) {
    // Only JSON true and false count; a number or the text "true" gives no value, leaving the
    // default to the caller.
    if (v == nullptr || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

uint64_t count(const Json* v) {
    if (v == nullptr) return 0;
    // Asked first because is_number_integer also holds for unsigned values, and one above the
    // int64_t range would not survive the signed branch.
    if (v->is_number_unsigned()) return v->get<uint64_t>();
    if (v->is_number_integer()) {
        const int64_t n = v->get<int64_t>();
        // Negative numbers become 0, as do fractions, texts and absent members. For a request
        // number, 0 therefore means that none was found.
        return n < 0 ? 0 : static_cast<uint64_t>(n);
    }
    return 0;
}

const char* provider_name(HostingProvider p) { return p == HostingProvider::Gitlab ? "GitLab" : "GitHub"; }

// Compact output. The replace handler puts U+FFFD in place of invalid UTF-8; the library's default
// would throw on a title or message holding such bytes.
std::string body_dump(const nlohmann::json& body) {
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_blank(const std::optional<std::string>& text) { return !text || trim_unicode(*text).empty(); }

// ---- requests -------------------------------------------------------------------

// A token that can go into a header line as it is.
bool is_header_safe(std::string_view value) {
    // A carriage return or line feed in the token would end the header line and start another. Tab
    // is allowed, and bytes from 0x80 up pass.
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

std::vector<std::string> request_headers(const HostingContext& ctx) {
    std::vector<std::string> headers;
    // The providers expect the token under different header names. Without a token the request
    // goes out anonymously, which is enough for reading public projects.
    if (ctx.provider == HostingProvider::Github) {
        headers.emplace_back("Accept: application/vnd.github.v3+json");
        if (ctx.token) headers.push_back("Authorization: Bearer " + *ctx.token);
    } else {
        // GitLab requests carry no Accept header (an empty value drops libcurl's).
        headers.emplace_back("Accept:");
        if (ctx.token) headers.push_back("PRIVATE-TOKEN: " + *ctx.token);
    }
    return headers;
}

// A text for the page with every copy of the token cut out: an answer body or
// a proxy's error can echo what it was sent.
std::string without_token(std::string text, const HostingContext& ctx) {
    // An empty token would be found at each position, so it has to be ruled out before the loop.
    if (!ctx.token || ctx.token->empty()) return text;
    for (size_t at = text.find(*ctx.token); at != std::string::npos; at = text.find(*ctx.token, at)) {
        text.replace(at, ctx.token->size(), "[token]");
        // Steps over the seven characters of "[token]". Without this, a token such as "token"
        // would be found again inside its own replacement and the loop would not end. With the
        // token "abc", "abcabc" becomes "[token][token]", the second search starting at 7.
        at += 7;
    }
    return text;
}

HttpExchange send(const HostingContext& ctx, std::string_view method, const std::string& url,
                  const std::optional<std::string>& body = std::nullopt) {
    // Refused before anything is sent. The reason is put in transport_error, so callers handle it
    // like a failed connection and need no extra branch.
    if (ctx.token && !is_header_safe(*ctx.token)) {
        HttpExchange refused;
        refused.transport_error = "the access token holds characters that cannot be sent in a header";
        return refused;
    }
    HttpExchange reply = https_request(ctx.client, method, url, request_headers(ctx), body);
    if (reply.transport_error) reply.transport_error = without_token(*reply.transport_error, ctx);
    return reply;
}

// The whole 2xx range counts, since creating answers 201 rather than 200. Says nothing about the
// body, which can still be unreadable.
bool succeeded(const HttpExchange& reply) { return reply.status >= 200 && reply.status <= 299; }

// The most of a failed answer's body an error text carries: a service's
// error page, not the 32 MiB an answer may hold.
constexpr size_t kMaxErrorBodyBytes = 4096;

// The most reviews, checks or pipelines read from one answer (a page of the
// provider's largest size), and the most elements kept of any other list in
// an answer.
constexpr size_t kMaxAnswerItems = 100;

// The body of a failed answer; an unreadable one counts as empty.
std::string failure_body(const HttpExchange& reply, const HostingContext& ctx) {
    if (reply.body_error) return {};
    // The order matters: the token is cut out before the text is shortened, because a cut through
    // the middle of a token would leave a piece that the search no longer finds.
    return cut_text(without_token(utf8_lossy(reply.body), ctx), kMaxErrorBodyBytes, "answer cut");
}

// The body of a successful answer as JSON, or a text that says why not. Of
// every list in it at most `max_items` objects are kept and nothing else
// (see parse_json_bounded), however long the list the service sent.
Result<Json> success_json(const HttpExchange& reply, const HostingContext& ctx, size_t max_items = kMaxAnswerItems) {
    // A body that broke off is reported with its own reason instead of being parsed as far as it
    // came.
    if (reply.body_error) return CoreError::message(without_token(*reply.body_error, ctx));
    auto doc = parse_json_bounded(reply.body, max_items);
    if (!doc) {
        // Names the provider and the status, because a 2xx answer that is not JSON often comes
        // from a proxy or a login page rather than from the service.
        return CoreError::message(std::string("The ") + provider_name(ctx.provider) + " API answered " +
                                  status_text(reply.status) + " with a body that is not JSON: " +
                                  doc.error().display());
    }
    return std::move(doc).value();
}

std::string project_url(const HostingContext& ctx) {
    // GitHub takes owner and name as separate path segments. GitLab takes the full project path as
    // one segment, so the two need different encoders.
    if (ctx.provider == HostingProvider::Github) return ctx.api_base + "/repos/" + encode_repo_path(ctx.repo_path);
    return ctx.api_base + "/projects/" + encode_project_path(ctx.repo_path);
}

// The general failure text, for statuses that have no advice of their own. It must not be used for
// a reply with a transport error, which has no meaningful status.
std::string api_error(const HostingContext& ctx, const HttpExchange& reply) {
    return std::string(provider_name(ctx.provider)) + " API error (" + status_text(reply.status) +
           "): " + failure_body(reply, ctx);
}

// Dereferences the error unchecked: call it only after transport_error has been tested.
CoreError transport_failure(const HttpExchange& reply) { return CoreError::message(*reply.transport_error); }

}  // namespace

// Pads the code to three digits, so 0 reads "000" and 404 stays as it is, then adds the reason
// phrase.
std::string status_text(long status) {
    std::string code = std::to_string(status);
    while (code.size() < 3) code.insert(code.begin(), '0');
    return code + " " + http_reason_phrase(status);
}

// ---- mappings -----------------------------------------------------------------------

PullRequestSummary github_pull_summary(const Json& pr) {
    PullRequestSummary s;
    // Stays 0 when the answer has no usable number; fetch_pull_requests drops such entries.
    s.number = count(member(pr, "number"));
    s.title = text(member(pr, "title"));
    // GitHub can send a null user, for instance for a deleted account; the author is then empty
    // and the request is still listed.
    s.author = text(member(pr, "user", "login"));
    s.source_branch = text(member(pr, "head", "ref"));
    s.target_branch = text(member(pr, "base", "ref"));
    s.url = text(member(pr, "html_url"));
    s.is_draft = opt_bool(member(pr, "draft")).value_or(false);
    s.updated_at = text(member(pr, "updated_at"));
    return s;
}

PullRequestSummary gitlab_merge_request_summary(const Json& mr, DraftRule rule) {
    PullRequestSummary s;
    // The iid is the number within the project, the one that the merge request URLs built here
    // use. The plain id is unique across the whole server and would address something else.
    s.number = count(member(mr, "iid"));
    s.title = text(member(mr, "title"));
    s.author = text(member(mr, "author", "username"));
    s.source_branch = text(member(mr, "source_branch"));
    s.target_branch = text(member(mr, "target_branch"));
    s.url = text(member(mr, "web_url"));
    const std::optional<bool> draft = opt_bool(member(mr, "draft"));
    const std::optional<bool> wip = opt_bool(member(mr, "work_in_progress"));
    // For a list, `draft` decides whenever it is present and work_in_progress only stands in for
    // it. After a creation, either flag or a title prefix is enough. With draft false and
    // work_in_progress true, List gives false and Create gives true.
    if (rule == DraftRule::List) {
        s.is_draft = draft ? *draft : wip.value_or(false);
    } else {
        s.is_draft = draft.value_or(false) || wip.value_or(false) || s.title.starts_with("Draft:") ||
                     s.title.starts_with("WIP:");
    }
    s.updated_at = text(member(mr, "updated_at"));
    return s;
}

PullRequestDetails github_pull_details(const Json& pr, uint64_t number) {
    PullRequestDetails d;
    // The number is the one asked for, not the one in the answer, so the details stay tied to the
    // caller's request.
    d.number = number;
    d.title = text(member(pr, "title"));
    d.body = text(member(pr, "body"));
    d.author = text(member(pr, "user", "login"));
    d.author_avatar = opt_text(member(pr, "user", "avatar_url"));
    d.state = text(member(pr, "state"));
    // An answer without a state counts as open, so the field is not left empty.
    if (d.state.empty()) d.state = "open";
    d.is_draft = opt_bool(member(pr, "draft")).value_or(false);
    d.source_branch = text(member(pr, "head", "ref"));
    d.target_branch = text(member(pr, "base", "ref"));
    d.head_sha = text(member(pr, "head", "sha"));
    d.base_sha = text(member(pr, "base", "sha"));
    // Stays without a value when GitHub sends null, which it does while it is still working out
    // whether the branches merge. That must not be read as false.
    d.mergeable = opt_bool(member(pr, "mergeable"));
    d.mergeable_state = opt_text(member(pr, "mergeable_state"));
    d.additions = count(member(pr, "additions"));
    d.deletions = count(member(pr, "deletions"));
    d.changed_files = count(member(pr, "changed_files"));
    d.url = text(member(pr, "html_url"));
    d.updated_at = text(member(pr, "updated_at"));
    d.created_at = text(member(pr, "created_at"));
    return d;
}

uint64_t parse_changes_count(const Json& value) {
    // GitLab sends this count as a text. A JSON number gives 0 here, as does a text that parse_u64
    // does not accept.
    if (!value.is_string()) return 0;
    return parse_u64(value.get_ref<const std::string&>()).value_or(0);
}

PullRequestDetails gitlab_merge_request_details(const Json& mr, uint64_t number) {
    PullRequestDetails d;
    d.number = number;
    d.title = text(member(mr, "title"));
    d.body = text(member(mr, "description"));
    d.author = text(member(mr, "author", "username"));
    d.author_avatar = opt_text(member(mr, "author", "avatar_url"));
    d.state = text(member(mr, "state"));
    // Brings GitLab's word into line with GitHub's "open"; "closed" and "merged" pass through
    // unchanged.
    if (d.state.empty() || d.state == "opened") d.state = "open";
    const std::optional<bool> draft = opt_bool(member(mr, "draft"));
    // The title is not looked at here, unlike DraftRule::Create: a present `draft` flag decides,
    // and the older flag is only a substitute.
    d.is_draft = draft ? *draft : opt_bool(member(mr, "work_in_progress")).value_or(false);
    d.source_branch = text(member(mr, "source_branch"));
    d.target_branch = text(member(mr, "target_branch"));
    d.head_sha = text(member(mr, "sha"));
    d.base_sha = text(member(mr, "diff_refs", "base_sha"));
    const std::optional<bool> conflicts = opt_bool(member(mr, "has_conflicts"));
    // Derived from has_conflicts alone: true gives not mergeable and "dirty", false gives
    // mergeable and "clean". An absent flag is treated like false, so this field holds a value for
    // each GitLab request, while GitHub's may be empty.
    d.mergeable = conflicts ? !*conflicts : true;
    d.mergeable_state = conflicts.value_or(false) ? "dirty" : "clean";
    const Json* changes = member(mr, "changes_count");
    // Additions and deletions are not set for GitLab and keep the record's defaults; only the
    // number of files is read.
    d.changed_files = changes == nullptr ? 0 : parse_changes_count(*changes);
    d.url = text(member(mr, "web_url"));
    d.updated_at = text(member(mr, "updated_at"));
    d.created_at = text(member(mr, "created_at"));
    return d;
}

std::vector<PullRequestReview> github_reviews(const Json& reviews) {
    // One state per reviewer. Being a map, it also puts the result in the order of the login
    // names, not of the reviews.
    std::map<std::string, std::string> latest;
    if (reviews.is_array()) {
        for (const Json& review : reviews) {
            std::string login = text(member(review, "user", "login"));
            std::string state = text(member(review, "state"));
            // An entry without a login or state is passed over, so it cannot overwrite a state
            // already noted.
            if (login.empty() || state.empty()) continue;
            // A later entry replaces an earlier one, which relies on the service listing reviews
            // oldest first. CHANGES_REQUESTED followed by APPROVED from the same login leaves only
            // APPROVED.
            latest[std::move(login)] = std::move(state);
        }
    }
    std::vector<PullRequestReview> out;
    for (auto& [login, state] : latest) out.push_back({login, state});
    return out;
}

std::vector<PullRequestReview> gitlab_approvals(const Json& approvals) {
    std::vector<PullRequestReview> out;
    const Json* by = member(approvals, "approved_by");
    if (by == nullptr || !by->is_array()) return out;
    for (const Json& entry : *by) {
        std::string name = text(member(entry, "user", "username"));
        // Being in this list is itself the approval, so the state is a constant, spelled as GitHub
        // spells it. Reviewers who have not approved do not appear.
        if (!name.empty()) out.push_back({std::move(name), "APPROVED"});
    }
    return out;
}

std::vector<PullRequestCheck> github_checks(const Json& check_runs) {
    std::vector<PullRequestCheck> out;
    const Json* runs = member(check_runs, "check_runs");
    if (runs == nullptr || !runs->is_array()) return out;
    for (const Json& run : *runs) {
        // An entry without a name or status is still shown, with substitutes. The conclusion has
        // none: GitHub sends null until a run has finished, and that must remain recognisable.
        out.push_back({opt_text(member(run, "name")).value_or("check"),
                       opt_text(member(run, "status")).value_or("completed"), opt_text(member(run, "conclusion"))});
    }
    return out;
}

// Translates a pipeline's single status into GitHub's pair of status and conclusion, so the page
// needs one way of showing checks. The conclusion stays empty for pipelines that have not
// finished.
PullRequestCheck pipeline_to_check(const Json& pipeline) {
    PullRequestCheck check;
    check.name = "Pipeline #" + std::to_string(count(member(pipeline, "id")));
    const std::string status = opt_text(member(pipeline, "status")).value_or("unknown");
    if (status == "success") {
        check.status = "completed", check.conclusion = "success";
    } else if (status == "failed") {
        check.status = "completed", check.conclusion = "failure";
    } else if (status == "canceled") {
        // The two services spell this differently: "canceled" comes in and "cancelled" goes out.
        check.status = "completed", check.conclusion = "cancelled";
    } else if (status == "running") {
        check.status = "in_progress";
    } else if (status == "pending" || status == "created") {
        check.status = "queued";
    } else {
        // Any other status counts as finished and becomes the conclusion itself: "skipped" gives
        // completed and "skipped", and an absent status gives completed and "unknown".
        check.status = "completed", check.conclusion = status;
    }
    return check;
}

// ---- bodies ---------------------------------------------------------------------------

std::string github_create_body(const CreatePullRequestArgs& a) {
    // Built as a JSON value rather than by joining texts, so quotes and line breaks in the title
    // or description are escaped.
    nlohmann::json body = nlohmann::json::object();
    body["title"] = a.title;
    body["body"] = a.body;
    body["head"] = a.source_branch;
    body["base"] = a.target_branch;
    body["draft"] = a.draft;
    return body_dump(body);
}

std::string gitlab_create_body(const CreatePullRequestArgs& a) {
    std::string title = a.title;
    // GitLab recognises a draft by its title prefix. A title that already has one is kept, so
    // "WIP: x" stays, while "x" becomes "Draft: x". Without the draft option the title is sent
    // unchanged.
    if (a.draft && !title.starts_with("Draft: ") && !title.starts_with("WIP: ")) title = "Draft: " + title;
    nlohmann::json body = nlohmann::json::object();
    body["title"] = title;
    body["description"] = a.body;
    body["source_branch"] = a.source_branch;
    body["target_branch"] = a.target_branch;
    body["draft"] = a.draft;
    body["wip"] = a.draft ? "yes" : "no";
    return body_dump(body);
}

std::string github_merge_body(const std::string& method, const std::optional<std::string>& title,
                              const std::optional<std::string>& message) {
    nlohmann::json body = nlohmann::json::object();
    // Passed on as given; a method that GitHub does not know comes back as a failed answer.
    body["merge_method"] = method;
    // A blank title or message is left out, because an absent member makes GitHub write its own
    // default. One that is not blank is sent untrimmed.
    if (!is_blank(title)) body["commit_title"] = *title;
    if (!is_blank(message)) body["commit_message"] = *message;
    return body_dump(body);
}

Result<std::string> gitlab_merge_body(const std::string& method, const std::optional<std::string>& message) {
    // Refused before a request exists. Sending it on would make an ordinary merge out of a rebase,
    // since GitLab's merge call has no such option.
    if (method == "rebase") {
        return CoreError::message(
            "GitLab does not support rebase-and-merge via API; rebase is controlled by GitLab project merge "
            "methods or must be rebased prior to merging.");
    }
    nlohmann::json body = nlohmann::json::object();
    // Only "squash" adds the member; any other method is sent as a plain merge, under the
    // project's own settings.
    if (method == "squash") body["squash"] = true;
    if (!is_blank(message)) body["merge_commit_message"] = *message;
    return body_dump(body);
}

std::vector<std::string> gitlab_hosts(const Settings& settings) {
    // The public host comes first and is present even without configured hosts, so the list is
    // never empty.
    std::vector<std::string> hosts{std::string(kPublicGitlabHost)};
    for (const CustomHost& entry : settings.custom_hosts) {
        // The provider is compared without regard to ASCII letter case, and hosts are trimmed and
        // lowercased so that " Git.Example " and "git.example" give the same entry. Hosts of other
        // providers are left out.
        if (equals_ascii_ci(entry.provider, "gitlab")) hosts.push_back(unicode_lower(trim_unicode(entry.host)));
    }
    return hosts;
}

// ---- commands -------------------------------------------------------------------------

Result<std::vector<PullRequestSummary>> fetch_pull_requests(AppState& state, const ConfigDir& dir,
                                                            const std::string& path, std::optional<uint32_t> page,
                                                            std::optional<uint32_t> per_page) {
    auto resolved = resolve_hosting_remote(state, dir, path);
    if (!resolved) return std::move(resolved).error();
    // A repository without a supported remote simply has no pull requests, so this is an empty
    // list and not an error. The commands that change something report an error in the same case.
    if (!*resolved) return std::vector<PullRequestSummary>();
    // Refers into `resolved`, which has to stay alive and unmoved for the rest of the function.
    const HostingContext& ctx = **resolved;

    // Pages count from 1, so both an absent page and 0 mean the first.
    const uint32_t page_no = page.value_or(0) == 0 ? 1 : *page;
    // An absent size means 30; 0 becomes 1 and 500 becomes 100. The same number later limits how
    // many objects are read from the answer.
    const uint32_t size = std::clamp<uint32_t>(per_page.value_or(30), 1, 100);
    const std::string query = "page=" + std::to_string(page_no) + "&per_page=" + std::to_string(size);
    const bool github = ctx.provider == HostingProvider::Github;
    const std::string url =
        project_url(ctx) + (github ? "/pulls?state=open&" : "/merge_requests?state=opened&") + query;

    HttpExchange reply = send(ctx, "GET", url);
    if (reply.transport_error) return transport_failure(reply);
    if (succeeded(reply)) {
        // At most a page of the size asked for, of objects only.
        auto doc = success_json(reply, ctx, size);
        if (!doc) return std::move(doc).error();
        std::vector<PullRequestSummary> out;
        // Valid JSON of another shape gives an empty list rather than an error.
        if (!doc->is_array()) return out;
        std::set<uint64_t> seen;
        for (const Json& item : *doc) {
            PullRequestSummary pr =
                github ? github_pull_summary(item) : gitlab_merge_request_summary(item, DraftRule::List);
            // A request without a number cannot be opened, and one listed
            // twice would be shown twice.
            if (pr.number == 0 || !seen.insert(pr.number).second) continue;
            out.push_back(std::move(pr));
        }
        return out;
    }
    // Has its own text because the remedy is the user's: the token was turned down or lacks
    // rights. The service's body is left out here.
    if (reply.status == 401 || reply.status == 403) {
        return CoreError::message(std::string(provider_name(ctx.provider)) + " authentication error (" +
                                  status_text(reply.status) +
                                  "). Check your personal access token in Settings > Accounts.");
    }
    if (reply.status == 404) {
        // Both services answer 404 for a private project the caller may not see. Without a token
        // the advice is to configure an account, with one it is to look at the token's scope.
        if (!ctx.token) {
            return CoreError::message(std::string(github ? "Repository" : "Project") +
                                      " not found or private (authentication required). Configure an account in "
                                      "Settings > Accounts or git credentials.");
        }
        return CoreError::message(github ? "Repository not found, or access token lacks 'repo' scope permissions "
                                           "for this private repository."
                                         : "Project not found, or personal access token lacks 'read_api' scope for "
                                           "this private project.");
    }
    return CoreError::message(api_error(ctx, reply));
}

Result<CreatedPullRequest> create_pull_request(AppState& state, const ConfigDir& dir, const std::string& path,
                                               const CreatePullRequestArgs& args) {
    auto resolved = resolve_hosting_remote(state, dir, path);
    if (!resolved) return std::move(resolved).error();
    if (!*resolved) return CoreError::message("No supported remote (GitHub/GitLab) found for this repository.");
    const HostingContext& ctx = **resolved;
    // Tested before sending: neither service creates requests for anonymous callers, and this text
    // tells the user what to do.
    if (!ctx.token) {
        return CoreError::message(
            "Authentication token required to create pull requests. Configure an account in Settings > Accounts "
            "or git credentials.");
    }
    const bool github = ctx.provider == HostingProvider::Github;
    HttpExchange reply = send(ctx, "POST", project_url(ctx) + (github ? "/pulls" : "/merge_requests"),
                              github ? github_create_body(args) : gitlab_create_body(args));
    if (reply.transport_error) return transport_failure(reply);
    if (!succeeded(reply)) return CoreError::message(api_error(ctx, reply));
    auto doc = success_json(reply, ctx);
    // Still a success, with the reason in answer_error and an otherwise default summary. An error
    // would invite the user to try again and create the request twice.
    if (!doc) {
        // The service took the request; only its answer is unreadable.
        return CreatedPullRequest{{}, "The pull request was created, but the answer could not be read: " +
                                          doc.error().display()};
    }
    // The Create rule is used because the title sent may have been given a draft prefix, which
    // then marks the request even when the answer's flags do not.
    return CreatedPullRequest{
        github ? github_pull_summary(*doc) : gitlab_merge_request_summary(*doc, DraftRule::Create), std::nullopt};
}

namespace {

// Selects only the wording of errors and successes in run_action; what is sent comes from the
// build function.
enum class PrAction { Merge, Close, Approve };

// What a build function hands to run_action, which adds headers and token. No body is different
// from an empty one: approving on GitLab sends none.
struct ActionRequest {
    std::string method;
    std::string url;
    std::optional<std::string> body;
};

// The shared road of merge, close and approve: context, token, one request,
// a fixed success text or the service's failure.
template <class Build>
Result<std::string> run_action(AppState& state, const ConfigDir& dir, const std::string& path, PrAction action,
                               Build build) {
    const char* verb = action == PrAction::Merge ? "merge" : action == PrAction::Close ? "close" : "approve";
    // All checks that need no network request to the service's action come first, so an error up
    // to the call of `build` means that nothing was changed there.
    auto resolved = resolve_hosting_remote(state, dir, path);
    if (!resolved) return std::move(resolved).error();
    if (!*resolved) {
        return CoreError::message(action == PrAction::Merge ? "No remote configured for merge action"
                                                            : "No remote configured");
    }
    const HostingContext& ctx = **resolved;
    if (!ctx.token) {
        switch (action) {
            case PrAction::Merge:
                return CoreError::message(
                    "Authentication required to merge pull request. Please configure an account in Settings > "
                    "Accounts or git credentials.");
            case PrAction::Close: return CoreError::message("Authentication required to close pull request.");
            case PrAction::Approve: return CoreError::message("Authentication required to approve pull request.");
        }
    }
    // Called only once a remote and a token are known, so a build function need not test either.
    // Its error ends the action before anything is sent, as when GitLab is asked for a rebase.
    Result<ActionRequest> request = build(ctx);
    if (!request) return std::move(request).error();
    HttpExchange reply = send(ctx, request->method, request->url, request->body);
    if (reply.transport_error) return transport_failure(reply);
    const bool github = ctx.provider == HostingProvider::Github;
    if (!succeeded(reply)) {
        // A refused action keeps the service's own explanation, such as a conflict or a missing
        // approval, after the status. The texts speak of PR or MR according to the provider.
        return CoreError::message(std::string("Failed to ") + verb + (github ? " PR (" : " MR (") +
                                  status_text(reply.status) + "): " + failure_body(reply, ctx));
    }
    const char* noun = github ? "Pull request " : "Merge request ";
    // The success text is fixed and the answer's body is not read, so an empty or unreadable body
    // does not turn a finished action into an error.
    switch (action) {
        case PrAction::Merge: return std::string(noun) + "merged successfully";
        case PrAction::Close: return std::string(noun) + "closed";
        case PrAction::Approve: return std::string(noun) + "approved";
    }
    // Reached only by a value outside the three enumerators; it gives the function a result on
    // every path.
    return std::string();
}

}  // namespace

Result<std::string> merge_pull_request(AppState& state, const ConfigDir& dir, const std::string& path,
                                       uint64_t number, const std::string& method,
                                       const std::optional<std::string>& commit_title,
                                       const std::optional<std::string>& commit_message) {
    // The lambda captures by reference, which holds because run_action calls it before returning
    // and does not keep it.
    return run_action(state, dir, path, PrAction::Merge, [&](const HostingContext& ctx) -> Result<ActionRequest> {
        const std::string n = std::to_string(number);
        if (ctx.provider == HostingProvider::Github) {
            return ActionRequest{"PUT", project_url(ctx) + "/pulls/" + n + "/merge",
                                 github_merge_body(method, commit_title, commit_message)};
        }
        std::string url = project_url(ctx) + "/merge_requests/" + n + "/merge";
        // The commit title is not passed on for GitLab; only the message has a member in this
        // body.
        auto body = gitlab_merge_body(method, commit_message);
        if (!body) return std::move(body).error();
        return ActionRequest{"PUT", std::move(url), std::move(body).value()};
    });
}

Result<std::string> close_pull_request(AppState& state, const ConfigDir& dir, const std::string& path,
                                       uint64_t number) {
    return run_action(state, dir, path, PrAction::Close, [&](const HostingContext& ctx) -> Result<ActionRequest> {
        const std::string n = std::to_string(number);
        if (ctx.provider == HostingProvider::Github) {
            // GitHub closes by setting the state itself, while GitLab takes an event that leads to
            // the new state. Hence the different members and methods.
            return ActionRequest{"PATCH", project_url(ctx) + "/pulls/" + n, R"({"state":"closed"})"};
        }
        return ActionRequest{"PUT", project_url(ctx) + "/merge_requests/" + n, R"({"state_event":"close"})"};
    });
}

Result<std::string> approve_pull_request(AppState& state, const ConfigDir& dir, const std::string& path,
                                         uint64_t number) {
    return run_action(state, dir, path, PrAction::Approve, [&](const HostingContext& ctx) -> Result<ActionRequest> {
        const std::string n = std::to_string(number);
        if (ctx.provider == HostingProvider::Github) {
            // On GitHub an approval is a review submitted with a verdict; GitLab has a separate
            // address for it.
            return ActionRequest{"POST", project_url(ctx) + "/pulls/" + n + "/reviews", R"({"event":"APPROVE"})"};
        }
        return ActionRequest{"POST", project_url(ctx) + "/merge_requests/" + n + "/approve", std::nullopt};
    });
}

Result<PullRequestDetails> get_pull_request_details(AppState& state, const ConfigDir& dir, const std::string& path,
                                                    uint64_t number) {
    // Loaded once here because both resolving the remote and gitlab_hosts need the settings.
    const Settings settings = load_settings_or_default(dir);
    auto repo = load_pr_repo_context(state, path);
    if (!repo) return std::move(repo).error();
    auto resolved = resolve_hosting_context(*repo, settings, path);
    if (!resolved) return std::move(resolved).error();
    if (!*resolved) return CoreError::message("No supported remote host found for pull requests");
    const HostingContext& ctx = **resolved;

    // The head's commits are wanted for the files and diffs; the details do
    // not depend on them, so a failed fetch is passed over. git waits on the
    // network with the session released, and since the user asked for the
    // details, not for a fetch, it never asks for credentials.
    if (auto shared = get_session(state, path)) {
        // The session is locked only until the end of this statement, so the fetch on the next
        // line runs without it and other commands can go on. The prepared value must therefore
        // carry what the fetch needs.
        auto prepared = pull_request::prepare_head_fetch(shared->lock()->raw(), number, gitlab_hosts(settings));
        if (prepared && pull_request::fetch_head(*prepared, /*background=*/true)) {
            // The fetch may have brought new commits, so a graph built earlier is dropped. This
            // takes the lock again, and only after a successful fetch.
            shared->lock()->invalidate(SessionCache::Graph);
        }
    }

    const bool github = ctx.provider == HostingProvider::Github;
    const std::string n = std::to_string(number);
    // The common start of the first two addresses; the reviews or approvals are a path below it.
    const std::string base = project_url(ctx) + (github ? "/pulls/" : "/merge_requests/") + n;

    // This request alone decides between success and error. The two that follow only add to the
    // record, and their connection or status failures go into its own error fields, so the page
    // can still show the rest.
    HttpExchange first = send(ctx, "GET", base);
    if (first.transport_error) return transport_failure(first);
    if (!succeeded(first)) return CoreError::message(api_error(ctx, first));
    auto doc = success_json(first, ctx);
    if (!doc) return std::move(doc).error();
    PullRequestDetails details = github ? github_pull_details(*doc, number) : gitlab_merge_request_details(*doc, number);

    HttpExchange second = send(ctx, "GET", base + (github ? "/reviews" : "/approvals"));
    if (second.transport_error) {
        details.reviews_error =
            std::string(github ? "Reviews request failed: " : "Approvals request failed: ") + *second.transport_error;
    } else if (!succeeded(second)) {
        details.reviews_error = std::string(github ? "Failed to fetch reviews (" : "Failed to fetch approvals (") +
                                status_text(second.status) + ")";
    } else if (auto reviews = success_json(second, ctx)) {
        // The answers differ in shape, a plain list on GitHub and an object with approved_by on
        // GitLab, but both end up as one entry per user.
        details.reviews = github ? github_reviews(*reviews) : gitlab_approvals(*reviews);
    }

    // Checks are looked up by commit, so without a head sha there is nothing to ask for, and the
    // details are complete as they are.
    if (details.head_sha.empty()) return details;
    // The sha goes into a path or a query: encoded like any other value.
    const std::string sha = encode_project_path(details.head_sha);
    // GitHub addresses the runs below the commit, while GitLab filters the project's pipelines by
    // sha, here at most five of them.
    HttpExchange third = send(ctx, "GET", github ? project_url(ctx) + "/commits/" + sha + "/check-runs"
                                                 : project_url(ctx) + "/pipelines?sha=" + sha + "&per_page=5");
    if (third.transport_error) {
        details.checks_error =
            std::string(github ? "Checks request failed: " : "Pipelines request failed: ") + *third.transport_error;
    } else if (!succeeded(third)) {
        details.checks_error = std::string(github ? "Failed to fetch checks (" : "Failed to fetch pipelines (") +
                               status_text(third.status) + ")";
    } else if (auto checks = success_json(third, ctx)) {
        if (github) {
            // GitHub wraps its runs in an object that github_checks opens. GitLab sends a bare
            // list, so its shape is tested here and each pipeline becomes one check, in the order
            // received.
            details.checks = github_checks(*checks);
        } else if (checks->is_array()) {
            for (const Json& pipeline : *checks) details.checks.push_back(pipeline_to_check(pipeline));
        }
    }
    return details;
}

}  // namespace tw
