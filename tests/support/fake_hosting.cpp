/*
 * Runs an HTTPS server whose replies come from scripted entries or from two in-memory JSON lists,
 * one of GitHub pull requests and one of GitLab merge requests. Each request reaches answer(),
 * which takes the mutex, logs the request, tries the scripted entries and otherwise routes by path
 * prefix to github() or gitlab(). Those two edit the lists as they reply, so a create, merge or
 * close shows in later reads, while reviews, approvals, checks and pipelines are fixed data. The
 * mutex guards the scripts, the log and both lists, because tests use the object while the server
 * is answering.
 */
#include "tests/support/fake_hosting.hpp"

#include <algorithm>

namespace tw::test {

namespace {

using nlohmann::json;

// Serialises the body and adds the JSON content type. A status missing from the table still gets a
// reply, with the plain reason "Status", so a new code needs a table entry only if its reason text
// matters.
CannedReply json_reply(int status, const json& body) {
    static const std::map<int, std::string> reasons{{200, "OK"},           {201, "Created"},
                                                    {401, "Unauthorized"}, {404, "Not Found"},
                                                    {405, "Method Not Allowed"}, {422, "Unprocessable Entity"}};
    auto it = reasons.find(status);
    return CannedReply{status, it == reasons.end() ? "Status" : it->second, {"Content-Type: application/json"},
                       body.dump(), false};
}

CannedReply not_found() { return json_reply(404, {{"message", "Not Found"}}); }

// Returns the raw value of the first pair that starts with the key and "=", without
// percent-decoding, or an empty string if there is none. Matching from the start of each pair
// keeps similar names apart: in "per_page=1&page=2" the key "page" skips the first pair and yields
// "2".
std::string query_value(const std::string& query, const std::string& key) {
    size_t at = 0;
    while (at <= query.size()) {
        size_t end = query.find('&', at);
        // The last pair has no "&" after it, so it runs to the end of the query; at then becomes
        // size + 1, which ends the loop.
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(at, end - at);
        if (pair.rfind(key + "=", 0) == 0) return pair.substr(key.size() + 1);
        at = end + 1;
    }
    return {};
}

// Cuts one page out of a list, counting pages from 1. With three entries and "page=2&per_page=2"
// the loop starts at index 2 and stops at the list's end, giving one entry. A page past the end
// gives an empty array.
json page_of(const json& all, const std::string& query) {
    // atoi gives 0 for missing or non-numeric text, and max lifts that to 1, so page - 1 can't
    // wrap below zero in the unsigned arithmetic.
    size_t page = std::max(1, std::atoi(query_value(query, "page").c_str()));
    const std::string per_text = query_value(query, "per_page");
    size_t per = per_text.empty() ? 30 : std::max(1, std::atoi(per_text.c_str()));
    json out = json::array();
    for (size_t i = (page - 1) * per; i < all.size() && i < page * per; ++i) out.push_back(all[i]);
    return out;
}

// With exceptions off, malformed text yields the library's discarded value rather than a JSON
// null. It is not an object, so the create routes catch it with is_object().
json parse_or_null(const std::string& text) {
    return json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace

// The sample data below reads options_, not options, because the parameter has already been moved
// from.
FakeHosting::FakeHosting(const std::filesystem::path& dir, FakeHostingOptions options)
    : options_(std::move(options)), authority_(make_test_authority(dir)) {
    // Builds one open pull request. The markup in the body, and in the titles passed in, goes out
    // as it stands, since JSON does not escape angle brackets. The pulls share the same two commit
    // hashes and differ only in number, title, user, head branch and draft flag.
    auto github_pr = [&](uint64_t n, std::string title, std::string user, std::string head, bool draft) {
        return json{{"number", n},
                    {"state", "open"},
                    {"title", title},
                    {"body", "Body of #" + std::to_string(n) + "\n\n<script>alert(1)</script>"},
                    {"user", {{"login", user}, {"avatar_url", "https://avatars.example/" + user}}},
                    {"head", {{"ref", head}, {"sha", options_.github_head_sha}}},
                    {"base", {{"ref", "main"}, {"sha", options_.github_base_sha}}},
                    {"html_url", "https://github.example/octo/app/pull/" + std::to_string(n)},
                    {"draft", draft},
                    {"mergeable", true},
                    {"mergeable_state", "clean"},
                    {"additions", 12},
                    {"deletions", 3},
                    {"changed_files", 2},
                    {"created_at", "2026-12-01T10:00:00Z"},
                    {"updated_at", "2026-12-17T09:30:00Z"}};
    };
    github_pulls_ = json::array({github_pr(42, "<b>Fix</b> the <img src=x onerror=alert(1)> parser", "alice",
                                           "feature/parser", false),
                                 github_pr(43, "Add docs", "bob", "docs", false),
                                 github_pr(44, "Try a new layout", "carol", "layout", true)});
    // The iid is the number used in paths and lookups; id is a separate value, 905 for !5. Here
    // changes_count is a string, "1000+", so a client can't read it as a number.
    auto gitlab_mr = [&](uint64_t n, std::string title, std::string user, std::string source, json extra) {
        json mr{{"iid", n},
                {"id", 900 + n},
                {"state", "opened"},
                {"title", title},
                {"description", "Description of !" + std::to_string(n)},
                {"author", {{"username", user}, {"avatar_url", "https://avatars.example/" + user}}},
                {"source_branch", source},
                {"target_branch", "main"},
                {"sha", options_.gitlab_head_sha},
                {"diff_refs", {{"base_sha", options_.gitlab_base_sha}}},
                {"web_url", "https://gitlab.example/group/sub/app/-/merge_requests/" + std::to_string(n)},
                {"changes_count", "1000+"},
                {"created_at", "2026-12-02T10:00:00Z"},
                {"updated_at", "2026-12-16T08:00:00Z"}};
        // Merges the extra keys at the top level, replacing any of the same name, which lets each
        // sample choose which draft fields it has.
        mr.update(extra);
        return mr;
    };
    // The two samples differ in their draft fields: !5 has draft false beside work_in_progress
    // true, while !6 has no draft key and only the older flag.
    gitlab_mrs_ = json::array({gitlab_mr(5, "Speed up the index", "dana", "topic/speed",
                                         {{"draft", false}, {"work_in_progress", true}}),
                               gitlab_mr(6, "Draft: try a cache", "erin", "topic/cache", {{"work_in_progress", true}})});
    // Created last because the handler uses the lists filled above. The handler also captures
    // this, and server_ is the last member declared, so it is destroyed before the mutex, log and
    // lists that the handler touches.
    server_ = std::make_unique<TlsServer>([this](const TlsRequest& r) { return answer(r); }, authority_.server);
}

// Entries are tried in the order they were added. One that answers every time therefore hides
// later entries for the same method and target.
void FakeHosting::script(std::string method, std::string target, CannedReply reply, bool every_time) {
    std::lock_guard lock(m_);
    scripted_.push_back({std::move(method), std::move(target), std::move(reply), every_time});
}

// Returns a copy made under the lock, so the caller can walk it while new requests are being
// logged.
std::vector<RecordedRequest> FakeHosting::requests() const {
    std::lock_guard lock(m_);
    return log_;
}

// Takes no lock itself: requests() locks the same non-recursive mutex, and locking it here as well
// would deadlock.
std::vector<RecordedRequest> FakeHosting::requests_to(const std::string& method, const std::string& target) const {
    std::vector<RecordedRequest> out;
    for (auto& r : requests()) {
        if (r.method == method && r.target == target) out.push_back(r);
    }
    return out;
}

// Empties only the log; scripted replies and changes to the two lists stay.
void FakeHosting::clear_requests() {
    std::lock_guard lock(m_);
    log_.clear();
}

// Holds the lock for the whole reply, so github() and gitlab() can change the lists without
// locking. Neither may call script() or requests(), which would lock again.
CannedReply FakeHosting::answer(const TlsRequest& request) {
    std::lock_guard lock(m_);
    // Logged before any matching, so requests that get a scripted, refused or not-found reply are
    // recorded too.
    log_.push_back({request.method, request.target, request.header("Authorization"), request.header("PRIVATE-TOKEN"),
                    request.header("Accept"), request.header("Content-Type"), request.body, request.head});
    for (auto it = scripted_.begin(); it != scripted_.end(); ++it) {
        // The comparison uses the full target, query included. An exact "/a" does not match
        // "/a?page=2", but "/a*" does, and "*" alone matches every target for its method.
        const bool prefix = !it->target.empty() && it->target.back() == '*';
        const bool match = it->method == request.method &&
                           (prefix ? request.target.rfind(it->target.substr(0, it->target.size() - 1), 0) == 0
                                   : request.target == it->target);
        if (!match) continue;
        // Copied before the erase, which destroys the entry and invalidates the iterator.
        CannedReply reply = it->reply;
        if (!it->every_time) scripted_.erase(it);
        return reply;
    }
    const size_t q = request.target.find('?');
    const std::string path = request.target.substr(0, q);
    const std::string query = q == std::string::npos ? "" : request.target.substr(q + 1);
    // The prefix is 8 characters long but only 7 are cut, so the rest keeps its leading slash:
    // "/api/v3/repos/octo/app" becomes "/repos/octo/app".
    if (path.rfind("/api/v3/", 0) == 0) return github(request, path.substr(7), query);
    if (path.rfind("/api/v4/", 0) == 0) return gitlab(request, path.substr(7), query);
    return not_found();
}

// Handles fixed routes first, then routes that need an existing pull request. The caller must hold
// the mutex.
CannedReply FakeHosting::github(const TlsRequest& request, const std::string& path, const std::string& query) {
    const std::string repo = "/repos/octo/app";
    if (path.rfind(repo, 0) != 0) return not_found();
    const std::string rest = path.substr(repo.size());
    const bool authorised = request.header("Authorization") == "Bearer " + std::string(kFakeHostingToken);
    const bool write = request.method != "GET";
    // Checked before routing, so a write without the right token gets 401 even for an unknown pull
    // request. Any method other than GET counts as a write.
    if (write && !authorised) return json_reply(401, {{"message", "Bad credentials"}});

    // The pointer refers into the list, so inserting or erasing an entry makes it unusable.
    auto find = [&](uint64_t n) -> json* {
        for (auto& pr : github_pulls_) {
            if (pr["number"] == n) return &pr;
        }
        return nullptr;
    };
    uint64_t n = 0;
    std::string tail;
    // Splits the path into a number and what follows it. For "/pulls/42/merge" the next slash is
    // at 9, so n is 42 and tail is "/merge"; for "/pulls/42" tail is empty. Text that is not a
    // number gives 0, which stands for no pull request.
    if (rest.rfind("/pulls/", 0) == 0) {
        size_t end = rest.find('/', 7);
        n = std::strtoull(rest.substr(7, end == std::string::npos ? end : end - 7).c_str(), nullptr, 10);
        tail = end == std::string::npos ? "" : rest.substr(end);
    }

    if (rest == "/pulls" && request.method == "GET") return json_reply(200, page_of(github_pulls_, query));
    if (rest == "/pulls" && request.method == "POST") {
        json body = parse_or_null(request.body);
        if (!body.is_object()) return json_reply(422, {{"message", "Problems parsing JSON"}});
        // Missing fields both read as empty and so compare equal, which means a body without head
        // and base is refused here as well.
        if (body.value("head", "") == body.value("base", "")) {
            return json_reply(422, {{"message", "Validation Failed"},
                                    {"errors", json::array({{{"message", "head and base are the same"}}})}});
        }
        // One above the highest number still listed, and at least 45, the first after the samples
        // 42 to 44. Merged or closed entries no longer count, so their numbers can come up again.
        uint64_t next = 45;
        for (auto& pr : github_pulls_) next = std::max<uint64_t>(next, pr["number"].get<uint64_t>() + 1);
        // Starts from a copy of the first listed entry, so fields not set below, such as the
        // commit hashes and dates, carry over from it. With an empty list the new entry has only
        // the fields set here.
        json pr = github_pulls_.empty() ? json{{"head", json::object()}, {"base", json::object()}, {"user", json::object()}} : github_pulls_[0];
        pr["number"] = next;
        pr["title"] = body.value("title", "");
        pr["body"] = body.value("body", "");
        pr["head"]["ref"] = body.value("head", "");
        pr["base"]["ref"] = body.value("base", "");
        pr["draft"] = body.value("draft", false);
        pr["user"]["login"] = "octo";
        pr["html_url"] = "https://github.example/octo/app/pull/" + std::to_string(next);
        // The newest first, as the services list them.
        github_pulls_.insert(github_pulls_.begin(), pr);
        return json_reply(201, pr);
    }
    // Replies the same for every commit name. This has to come before the lookup below, since such
    // a path leaves n at 0 and would end as not found.
    if (std::string_view(rest).starts_with("/commits/") && rest.ends_with("/check-runs")) {
        return json_reply(200, {{"total_count", 3},
                                {"check_runs", json::array({{{"name", "build"}, {"status", "completed"},
                                                             {"conclusion", "success"}},
                                                            {{"name", "lint"}, {"status", "in_progress"},
                                                             {"conclusion", nullptr}},
                                                            {{"name", "<i>e2e</i>"}, {"status", "completed"},
                                                             {"conclusion", "failure"}}})}});
    }
    json* pr = n == 0 ? nullptr : find(n);
    if (pr == nullptr) return not_found();
    if (tail.empty() && request.method == "GET") return json_reply(200, *pr);
    // The same four reviews for every pull request, with two shapes a reader must handle: alice
    // appears twice, first commenting and later approving, and one review has a null user.
    if (tail == "/reviews" && request.method == "GET") {
        return json_reply(200, json::array({{{"user", {{"login", "alice"}}}, {"state", "COMMENTED"}},
                                            {{"user", nullptr}, {"state", "APPROVED"}},
                                            {{"user", {{"login", "bob"}}}, {"state", "CHANGES_REQUESTED"}},
                                            {{"user", {{"login", "alice"}}}, {"state", "APPROVED"}}}));
    }
    // Confirms the approval without storing it, so the list of reviews above does not change.
    if (tail == "/reviews" && request.method == "POST") {
        return json_reply(200, {{"id", 1}, {"state", "APPROVED"}, {"user", {{"login", "octo"}}}});
    }
    if (tail == "/merge" && request.method == "PUT") {
        json done = {{"merged", true}, {"message", "Pull Request successfully merged"}};
        // Removes the entry, so later reads and a second merge of the same number get 404. The
        // erase leaves pr dangling, and nothing after it uses pr.
        github_pulls_.erase(std::remove_if(github_pulls_.begin(), github_pulls_.end(),
                                           [&](const json& p) { return p["number"] == n; }),
                            github_pulls_.end());
        return json_reply(200, done);
    }
    if (tail.empty() && request.method == "PATCH") {
        json body = parse_or_null(request.body);
        // Copied because closing erases the original, which pr points to. Only "closed" changes
        // the list; any other state is echoed in the reply and not stored.
        json closed = *pr;
        closed["state"] = body.value("state", "open");
        if (closed["state"] == "closed") {
            github_pulls_.erase(std::remove_if(github_pulls_.begin(), github_pulls_.end(),
                                               [&](const json& p) { return p["number"] == n; }),
                                github_pulls_.end());
        }
        return json_reply(200, closed);
    }
    // Reached when the pull request exists but the method and tail match no route; an unknown
    // number has already got 404.
    return json_reply(405, {{"message", "Method Not Allowed"}});
}

// Follows the same order as github(): token check, path split, fixed routes, then the lookup. The
// caller must hold the mutex.
CannedReply FakeHosting::gitlab(const TlsRequest& request, const std::string& path, const std::string& query) {
    // Compared in its percent-encoded form, since nothing here decodes the path. A project path
    // with plain slashes gets 404.
    const std::string project = "/projects/group%2Fsub%2Fapp";
    if (path.rfind(project, 0) != 0) return not_found();
    const std::string rest = path.substr(project.size());
    const bool authorised = request.header("PRIVATE-TOKEN") == std::string(kFakeHostingToken);
    if (request.method != "GET" && !authorised) return json_reply(401, {{"message", "401 Unauthorized"}});

    uint64_t n = 0;
    std::string tail;
    if (rest.rfind("/merge_requests/", 0) == 0) {
        // 16 is the length of "/merge_requests/". For "/merge_requests/5/approve" the next slash
        // is at 17, giving n = 5 and tail "/approve".
        size_t end = rest.find('/', 16);
        n = std::strtoull(rest.substr(16, end == std::string::npos ? end : end - 16).c_str(), nullptr, 10);
        tail = end == std::string::npos ? "" : rest.substr(end);
    }
    // Erasing invalidates pointers into the list, so callers copy the entry they want to return
    // first.
    auto drop = [&](uint64_t iid) {
        gitlab_mrs_.erase(std::remove_if(gitlab_mrs_.begin(), gitlab_mrs_.end(),
                                         [&](const json& m) { return m["iid"] == iid; }),
                          gitlab_mrs_.end());
    };

    if (rest == "/merge_requests" && request.method == "GET") return json_reply(200, page_of(gitlab_mrs_, query));
    if (rest == "/merge_requests" && request.method == "POST") {
        json body = parse_or_null(request.body);
        if (!body.is_object()) return json_reply(422, {{"message", "bad body"}});
        if (body.value("source_branch", "") == body.value("target_branch", "")) {
            return json_reply(422, {{"message", json::array({"You can't use same project/branch for source and target"})}});
        }
        // The samples end at 6, so 7 is the lowest number a new merge request can get; with higher
        // ones listed it is the highest plus one.
        uint64_t next = 7;
        for (auto& mr : gitlab_mrs_) next = std::max<uint64_t>(next, mr["iid"].get<uint64_t>() + 1);
        json mr = gitlab_mrs_.empty() ? json::object() : gitlab_mrs_[0];
        mr["iid"] = next;
        mr["title"] = body.value("title", "");
        mr["description"] = body.value("description", "");
        mr["source_branch"] = body.value("source_branch", "");
        mr["target_branch"] = body.value("target_branch", "");
        mr["draft"] = false;  // the title's prefix says it
        // The copied entry may carry the older flag, as both samples do, and it would contradict
        // the draft value just set.
        mr.erase("work_in_progress");
        mr["author"] = {{"username", "octo"}};
        mr["web_url"] = "https://gitlab.example/group/sub/app/-/merge_requests/" + std::to_string(next);
        gitlab_mrs_.insert(gitlab_mrs_.begin(), mr);
        return json_reply(201, mr);
    }
    // Independent of any merge request. The last pipeline has no id, so a client can't count on
    // that field.
    if (rest == "/pipelines" && request.method == "GET") {
        return json_reply(200, json::array({{{"id", 77}, {"status", "success"}},
                                            {{"id", 78}, {"status", "skipped"}},
                                            {{"status", "running"}}}));
    }
    json* mr = nullptr;
    for (auto& m : gitlab_mrs_) {
        // The check for 0 keeps paths without a number from matching, so they fall through to 404.
        if (n != 0 && m["iid"] == n) mr = &m;
    }
    if (mr == nullptr) return not_found();
    if (tail.empty() && request.method == "GET") return json_reply(200, *mr);
    // Fixed data: it reports approval whether or not the approve route below was called, because
    // that route stores nothing.
    if (tail == "/approvals" && request.method == "GET") {
        return json_reply(200, {{"approved", true},
                                {"approved_by", json::array({{{"user", {{"username", "carol"}}}},
                                                             {{"user", {{"username", ""}}}}})}});
    }
    if (tail == "/approve" && request.method == "POST") return json_reply(201, {{"approved", true}});
    if (tail == "/merge" && request.method == "PUT") {
        // The state changes only in the copy sent back, as the listed entry is removed.
        json merged = *mr;
        merged["state"] = "merged";
        drop(n);
        return json_reply(200, merged);
    }
    if (tail.empty() && request.method == "PUT") {
        json body = parse_or_null(request.body);
        json closed = *mr;
        // Only the "close" event has an effect. Any other object body returns the merge request
        // unchanged with 200.
        if (body.value("state_event", "") == "close") {
            closed["state"] = "closed";
            drop(n);
        }
        return json_reply(200, closed);
    }
    return json_reply(405, {{"message", "405 Method Not Allowed"}});
}

}  // namespace tw::test
