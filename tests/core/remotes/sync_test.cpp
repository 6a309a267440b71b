#include "core/remotes/sync.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/remotes/remote.hpp"
#include "core/session/session.hpp"
#include "tests/support/recording_askpass.hpp"
#include "tests/support/test_env.hpp"
#include "tests/support/tls_server.hpp"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

std::vector<std::string> ids_of(const std::vector<CommitSummary>& list) {
    std::vector<std::string> ids;
    for (const auto& c : list) ids.push_back(c.id);
    return ids;
}

// A working repository on "main" that tracks origin/main, with branches of
// every upstream kind a push has to choose a remote for.
struct PushFixture {
    TestRepo origin = TestRepo::bare();
    TestRepo other = TestRepo::bare();
    TestRepo team = TestRepo::bare();
    TestRepo repo;

    PushFixture() {
        repo.commit("one", {{"a", "1"}});
        repo.git({"remote", "add", "origin", origin.str()});
        repo.git({"push", "-q", "-u", "origin", "main"});
        repo.git({"remote", "add", "upstream", other.str()});
        repo.branch("topic");
        repo.git({"push", "-q", "-u", "upstream", "topic"});
        // A remote whose name holds a "/": its tracking branches read team/x/t2.
        repo.git({"remote", "add", "team/x", team.str()});
        repo.branch("t2");
        repo.git({"push", "-q", "-u", "team/x", "t2"});
        repo.git({"branch", "-q", "--track", "loc", "main"});  // upstream is a local branch
        repo.branch("feature");
        repo.branch("+plus");
    }
};

}  // namespace

TEST(SyncInvocation, ArgumentListsOfEveryPreparation) {
    PushFixture f;
    Session s = open_ok(f.repo.path());
    std::string dir = require_workdir(s.raw()).value();

    struct Case {
        std::string what;
        Result<GitInvocation> got;
        Args args;
    } cases[] = {
        {"fetch all", remote::fetch_all_invocation(s.raw()), {"fetch", "--all", "--prune", "--progress"}},
        {"fetch", remote::fetch_invocation(s.raw(), "origin", false), {"fetch", "--progress", "--", "origin"}},
        {"fetch prune", remote::fetch_invocation(s.raw(), "origin", true), {"fetch", "--progress", "--prune", "--", "origin"}},
        {"fetch empty", remote::fetch_invocation(s.raw(), "", false), {"fetch", "--progress", "--", ""}},
        {"fetch dashed", remote::fetch_invocation(s.raw(), "--upload-pack=x", false),
         {"fetch", "--progress", "--", "--upload-pack=x"}},
        {"merge", remote::pull_invocation(s.raw(), "merge"), {"pull", "--progress", "--no-rebase", "--no-edit", "--autostash"}},
        {"rebase", remote::pull_invocation(s.raw(), "rebase"), {"pull", "--progress", "--rebase", "--autostash"}},
        {"ff-only", remote::pull_invocation(s.raw(), "ff-only"), {"pull", "--progress", "--ff-only", "--autostash"}},
        {"push tracked", remote::push_invocation(s.raw()), {"push", "--progress"}},
        {"branch upstream", remote::push_branch_invocation(s.raw(), "refs/heads/topic", false),
         {"push", "--progress", "--", "upstream", "refs/heads/topic"}},
        {"branch no upstream forced", remote::push_branch_invocation(s.raw(), "feature", true),
         {"push", "--progress", "--force-with-lease", "-u", "--", "origin", "feature"}},
        {"branch local upstream", remote::push_branch_invocation(s.raw(), "loc", false), {"push", "--progress", "--", "origin", "loc"}},
        {"remote name with slash", remote::push_branch_invocation(s.raw(), "t2", false),
         {"push", "--progress", "--", "team/x", "t2"}},
        // A leading "+" would make git force the push.
        {"plus branch", remote::push_branch_invocation(s.raw(), "+plus", false),
         {"push", "--progress", "-u", "--", "origin", "refs/heads/+plus"}},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(c.got) << c.what << ": " << error_of(c.got);
        EXPECT_EQ(c.got->workdir, dir) << c.what;
        EXPECT_EQ(c.got->args.words(), c.args) << c.what;
    }

    f.repo.checkout("feature");
    EXPECT_EQ(remote::push_invocation(s.raw()).value().args.words(), (Args{"push", "--progress", "-u", "--", "origin", "feature"}));
}

TEST(SyncInvocation, RefusalsComeBeforeTheWorkingDirectoryCheck) {
    PushFixture f;
    Session s = open_ok(f.repo.path());
    EXPECT_EQ(error_of(remote::pull_invocation(s.raw(), "Merge")), "unknown pull mode: Merge");
    EXPECT_EQ(error_of(remote::pull_invocation(s.raw(), "")), "unknown pull mode: ");
    EXPECT_TRUE(contains(error_of(remote::push_branch_invocation(s.raw(), "nope", false)), "cannot locate local branch 'nope'"));
    EXPECT_TRUE(contains(error_of(remote::fetch_invocation(s.raw(), std::string("or\0igin", 7), false)), "NUL"));
    f.repo.git({"checkout", "-q", "--detach"});
    EXPECT_EQ(error_of(remote::push_invocation(s.raw())), "cannot push: HEAD is detached");

    TestRepo empty;
    EXPECT_TRUE(contains(error_of(remote::push_invocation(open_ok(empty.path()).raw())), "reference 'refs/heads/main' not found"));

    // A bare clone: HEAD is a branch without an upstream, and "main" exists.
    auto parent = tw::test::make_temp_dir("bare");
    tw::test::sh(parent, {"git", "clone", "-q", "--bare", f.origin.str(), "b.git"});
    Session bare = open_ok(parent / "b.git");
    const std::string no_workdir = "this repository has no working directory";
    EXPECT_EQ(error_of(remote::pull_invocation(bare.raw(), "Merge")), "unknown pull mode: Merge");
    EXPECT_EQ(error_of(remote::pull_invocation(bare.raw(), "merge")), no_workdir);
    EXPECT_EQ(error_of(remote::fetch_all_invocation(bare.raw())), no_workdir);
    EXPECT_EQ(error_of(remote::fetch_invocation(bare.raw(), "origin", true)), no_workdir);
    EXPECT_EQ(error_of(remote::push_invocation(bare.raw())), no_workdir);
    EXPECT_EQ(error_of(remote::push_branch_invocation(bare.raw(), "main", false)), no_workdir);
    EXPECT_TRUE(contains(error_of(remote::push_branch_invocation(bare.raw(), "nope", false)), "nope"));
}

TEST(SyncRun, FetchPullAndPushMoveCommitsAndStreamProgress) {
    TestRepo origin = TestRepo::bare();
    TestRepo a;
    a.commit("one", {{"a", "1"}});
    a.git({"remote", "add", "origin", origin.str()});
    a.git({"push", "-q", "-u", "origin", "main"});
    TestRepo b = TestRepo::clone_of(origin.str());
    std::string pushed = a.commit("two", {{"a", "2"}});

    Session sa = open_ok(a.path());
    std::vector<std::string> lines;
    ProgressSink sink = [&](std::string_view l) { lines.emplace_back(l); };
    auto push = remote::run_network_invocation(remote::push_invocation(sa.raw()).value(), sink);
    ASSERT_TRUE(push) << error_of(push);
    EXPECT_EQ(origin.git({"rev-parse", "main"}), pushed);
    EXPECT_FALSE(lines.empty());
    EXPECT_TRUE(contains(*push, "main -> main")) << *push;

    Session sb = open_ok(b.path());
    lines.clear();
    auto fetch = remote::run_network_invocation(remote::fetch_invocation(sb.raw(), "origin", true).value(), sink);
    ASSERT_TRUE(fetch) << error_of(fetch);
    EXPECT_EQ(b.git({"rev-parse", "origin/main"}), pushed);
    EXPECT_FALSE(lines.empty());
    EXPECT_TRUE(contains(*fetch, "main       -> origin/main")) << *fetch;
    EXPECT_EQ(incoming_commits(sb.raw(), std::nullopt).value().size(), 1u);

    auto pull = remote::run_network_invocation(remote::pull_invocation(sb.raw(), "ff-only").value(), sink);
    ASSERT_TRUE(pull) << error_of(pull);
    EXPECT_EQ(b.head(), pushed);

    // Nothing new: git prints nothing and the answer is the empty text.
    auto quiet = remote::run_network_invocation(remote::fetch_invocation(sb.raw(), "origin", false).value(), sink);
    ASSERT_TRUE(quiet) << error_of(quiet);
    EXPECT_EQ(*quiet, "");

    // A name that reads as an option is a remote name to git, and fails as one.
    auto marker = tw::test::make_temp_dir("marker") / "ran";
    auto dashed = remote::run_network_invocation(
        remote::fetch_invocation(sb.raw(), "--upload-pack=touch " + marker.string(), false).value(), sink);
    EXPECT_FALSE(dashed);
    EXPECT_FALSE(fs::exists(marker));
}

TEST(SyncRun, CredentialsInUrlsNeverLeaveTheRun) {
    // A remote whose local path holds a URL with a password: git quotes the
    // path in its progress and in its errors.
    auto root = tw::test::make_temp_dir("creds");
    tw::test::sh(root, {"git", "init", "-q", "--bare", "https:/user:secret@host/r"});
    std::string url = "file://" + root.string() + "/https://user:secret@host/r";
    TestRepo repo;
    repo.commit("one", {{"a", "1"}});
    repo.git({"remote", "add", "origin", url});
    Session s = open_ok(repo.path());

    std::vector<std::string> lines;
    ProgressSink sink = [&](std::string_view l) { lines.emplace_back(l); };
    auto pushed = remote::run_network_invocation(remote::push_branch_invocation(s.raw(), "main", false).value(), sink);
    ASSERT_TRUE(pushed) << error_of(pushed);
    EXPECT_TRUE(contains(*pushed, "https://host/r")) << *pushed;
    auto failed = remote::run_network_invocation(
        remote::fetch_invocation(s.raw(), "file://" + root.string() + "/https://user:secret@host/none", false).value(), sink);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(contains(failed.error().display(), "https://host/none")) << failed.error().display();
    auto test = remote::test_connection(s.raw(), "file://" + root.string() + "/https://user:secret@host/none");
    ASSERT_TRUE(test) << error_of(test);
    EXPECT_FALSE(test->ok);

    std::string seen = *pushed + failed.error().display() + test->message;
    for (const auto& l : lines) seen += l;
    EXPECT_TRUE(contains(test->message, "https://host/none")) << test->message;
    EXPECT_FALSE(contains(seen, "secret")) << seen;
}

TEST(SyncRun, ABackgroundFetchAsksNobodyWhileTheUsersOwnDoes) {
    // The remote's host answers every request with a login challenge.
    TlsServer login;
    login.answer({401, "Unauthorized", {"WWW-Authenticate: Basic realm=\"git\""}, ""});
    TestRepo repo;
    repo.commit("one", {{"a", "1"}});
    repo.git({"remote", "add", "origin", "https://" + login.authority() + "/r.git"});
    repo.git({"config", "http.sslCAInfo", server_cert().ca});
    RecordingAskpass askpass;
    Session s = open_ok(repo.path());

    EXPECT_FALSE(remote::run_network_invocation(remote::fetch_all_invocation(s.raw(), true).value(), {}));
    EXPECT_EQ(askpass.calls(), std::vector<std::string>{});
    EXPECT_FALSE(login.requests().empty());
    // the fetch the user starts asks as git is configured to
    EXPECT_FALSE(remote::run_network_invocation(remote::fetch_all_invocation(s.raw()).value(), {}));
    EXPECT_FALSE(askpass.calls().empty());
}

TEST(SyncRun, RedactUrlCredentialsTable) {
    struct {
        std::string in, out;
    } cases[] = {
        {"To https://user:tok@host/a.git", "To https://host/a.git"},
        {"fatal: 'ssh://git@host:22/x' and http://a:b@c", "fatal: 'ssh://host:22/x' and http://c"},
        {"https://u:p@ss@host?q#f", "https://host?q#f"},
        // A password may hold "#" or "?" unencoded.
        {"'http://user:pa#ss@h:9/r' x", "'http://h:9/r' x"},
        {"git://user:p?w@h/r", "git://h/r"},
        {"https://tok@h/r, https://h/a@b", "https://h/r, https://h/a@b"},
        // git names some addresses without their scheme.
        {"fatal: unable to look up user:TOKEN@h:9 (port 9418)", "fatal: unable to look up h:9 (port 9418)"},
        {"user:pa#ss@h/r user:p@ss@h", "h/r h"},
        // An account name alone is no secret; neither is a mail address.
        {"git@host: Permission denied", "git@host: Permission denied"},
        {"Author: A <a@b.example>", "Author: A <a@b.example>"},
        {"file:///srv/repo", "file:///srv/repo"},
        {"trailing https://", "trailing https://"},
        // A password may hold quotes, blanks and "<" too, which end words elsewhere.
        {"fatal: clone of 'https://u:pa'ss@h/r' into submodule path '/w/x' failed",
         "fatal: clone of 'https://h/r' into submodule path '/w/x' failed"},
        {"'https://u:p\"w@h/r'", "'https://h/r'"},
        {"https://u:p w@h:9/r x", "https://h:9/r x"},
        {"<https://u:p<w>@h/r>", "<https://h/r>"},
        {"https://u:a' \"<@b@h", "https://h"},
        // A line ends the search for the user-info.
        {"fatal: 'https://h'\nuser@host", "fatal: 'https://h'\nuser@host"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_url_credentials(c.in), c.out) << c.in;
}

TEST(Clone, EmptyFolderIsTakenAndUrlCredentialsStayOutOfErrors) {
    auto parent = tw::test::make_temp_dir("clone-dest");
    fs::create_directory(parent / "empty");
    ProgressSink none;
    EXPECT_EQ(error_of(remote::clone_repo("/nowhere", (parent / "empty").string(), none)),
              "destination already exists: " + (parent / "empty").string());
    EXPECT_EQ(error_of(remote::clone_repo("-https://user:secret@h/x", (parent / "d").string(), none)),
              "repository URL must not start with \"-\"");
}

// A destination written with a trailing "/" names the same new folder.
TEST(Clone, TrailingSlashOnTheDestination) {
    tw::test::TestRepo source;
    source.commit("one", {{"a.txt", "a\n"}});
    auto parent = tw::test::make_temp_dir("clone-slash");
    ProgressSink none;
    for (const std::string tail : {"/", "//"}) {
        const fs::path dest = parent / ("copy" + std::to_string(tail.size()));
        EXPECT_EQ(error_of(remote::clone_repo(source.str(), dest.string() + tail, none)), "<ok>") << tail;
        EXPECT_EQ(tw::test::read_file(dest / "a.txt"), "a\n");
        EXPECT_EQ(error_of(remote::clone_repo(source.str(), dest.string() + tail, none)),
                  "destination already exists: " + dest.string() + tail);
    }
}

// "." and ".." in the destination are read as git reads them, before the
// parent is looked for.
TEST(Clone, DotAndDotDotInTheDestination) {
    tw::test::TestRepo source;
    source.commit("one", {{"a.txt", "a\n"}});
    auto parent = tw::test::make_temp_dir("clone-dots");
    ProgressSink none;
    struct {
        std::string dest;
        fs::path made;
    } cases[] = {
        {parent.string() + "/x/./", parent / "x"},
        {parent.string() + "/missing/../b/", parent / "b"},
        {parent.string() + "/./c/.", parent / "c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(remote::clone_repo(source.str(), c.dest, none)), "<ok>") << c.dest;
        EXPECT_EQ(tw::test::read_file(c.made / "a.txt"), "a\n") << c.dest;
    }
    EXPECT_FALSE(fs::exists(parent / "missing"));
}

TEST(ConnectionTest, ReadsBranchesAndTheDefaultBranch) {
    struct {
        std::string what, output;
        uint64_t heads;
        std::optional<std::string> default_branch;
    } cases[] = {
        {"empty", "", 0, std::nullopt},
        {"usual", "ref: refs/heads/main\tHEAD\nabc\tHEAD\nabc\trefs/heads/dev\nabc\trefs/heads/main\n", 2, "main"},
        {"crlf, no final lf", "ref: refs/heads/main\tHEAD\r\nabc\tHEAD\r\nabc\trefs/heads/main", 1, "main"},
        {"detached", "abc\tHEAD\nabc\trefs/heads/main\n", 1, std::nullopt},
        {"empty target", "ref: refs/heads/\tHEAD\n", 0, ""},
        {"symbolic branch", "ref: refs/heads/dev\tHEAD\nabc\tHEAD\nref: refs/heads/main\trefs/heads/alias\n"
                            "abc\trefs/heads/alias\nabc\trefs/heads/dev\nabc\trefs/heads/main\n",
         3, "dev"},
    };
    for (const auto& c : cases) {
        RemoteTestResult r = remote::read_ls_remote_heads(c.output);
        EXPECT_TRUE(r.ok) << c.what;
        EXPECT_EQ(r.message, "Connection successful") << c.what;
        EXPECT_EQ(r.head_count, c.heads) << c.what;
        EXPECT_EQ(r.default_branch, c.default_branch) << c.what;
    }
}

TEST(ConnectionTest, RealRemotesAndFailures) {
    TestRepo upstream;
    upstream.commit("one", {{"a", "1"}});
    upstream.branch("dev");
    TestRepo repo = TestRepo::clone_of(upstream.str());
    TestRepo empty_remote = TestRepo::bare();
    repo.git({"remote", "add", "empty", empty_remote.str()});
    Session s = open_ok(repo.path());

    auto ok = remote::test_connection(s.raw(), "origin");
    ASSERT_TRUE(ok) << error_of(ok);
    EXPECT_EQ(to_json(*ok), R"({"ok":true,"message":"Connection successful","headCount":2,"defaultBranch":"main"})");
    EXPECT_EQ(to_json(remote::test_connection(s.raw(), "empty").value()),
              R"({"ok":true,"message":"Connection successful","headCount":0,"defaultBranch":null})");

    auto missing = remote::test_connection(s.raw(), "/no/such/repo");
    ASSERT_TRUE(missing) << error_of(missing);
    EXPECT_FALSE(missing->ok);
    EXPECT_EQ(missing->message.rfind("fatal: '/no/such/repo' does not appear to be a git repository", 0), 0u)
        << missing->message;
    EXPECT_EQ(missing->head_count, 0u);
    EXPECT_EQ(missing->default_branch, std::nullopt);
    // An option-like name reaches git as a remote name.
    auto dashed = remote::test_connection(s.raw(), "--upload-pack=true");
    ASSERT_TRUE(dashed) << error_of(dashed);
    EXPECT_FALSE(dashed->ok);
    EXPECT_FALSE(remote::test_connection(s.raw(), "").value().ok);

    auto parent = tw::test::make_temp_dir("bare");
    tw::test::sh(parent, {"git", "clone", "-q", "--bare", upstream.str(), "b.git"});
    EXPECT_EQ(error_of(remote::test_connection(open_ok(parent / "b.git").raw(), "origin")),
              "this repository has no working directory");
}

TEST(IncomingCommits, UpstreamCommitsTheBranchLacks) {
    TestRepo origin = TestRepo::bare();
    TestRepo repo;
    repo.commit("base", {{"a", "0"}});
    repo.git({"remote", "add", "origin", origin.str()});
    repo.git({"push", "-q", "-u", "origin", "main"});
    repo.git({"branch", "-q", "--track", "behind", "origin/main"});
    repo.branch("lonely");  // no upstream
    repo.branch("unfetched");
    repo.git({"config", "branch.unfetched.remote", "origin"});
    repo.git({"config", "branch.unfetched.merge", "refs/heads/never"});

    // Upstream gains c1, a merged side commit, the merge and c3.
    TestRepo other = TestRepo::clone_of(origin.str());
    other.branch("side");
    other.checkout("side");
    std::string side = other.commit("side", {{"s", "1"}});
    other.checkout("main");
    std::string c1 = other.commit("c1", {{"a", "1"}});
    other.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
    std::string merge = other.head();
    std::string c3 = other.commit("c3", {{"a", "3"}});
    other.git({"push", "-q", "origin", "main"});
    repo.git({"fetch", "-q", "origin"});
    repo.commit("mine", {{"m", "1"}});  // main has diverged: its own commit is not listed
    repo.git({"branch", "-q", "--track", "same", "origin/main"});
    repo.git({"branch", "-q", "--track", "ahead", "origin/main"});
    repo.checkout("ahead");
    repo.commit("ahead", {{"x", "1"}});
    repo.checkout("main");

    Session s = open_ok(repo.path());
    using Ids = std::vector<std::string>;
    using Branch = std::optional<std::string>;
    const Ids upstream_only = {c3, merge, side, c1};
    std::pair<Branch, Ids> cases[] = {
        {std::nullopt, upstream_only}, {"main", upstream_only}, {"refs/heads/main", upstream_only},
        {"behind", upstream_only},     {"same", {}},            {"ahead", {}},
        {"lonely", {}},                {"unfetched", {}},
    };
    for (const auto& [branch, want] : cases) {
        auto got = incoming_commits(s.raw(), branch);
        ASSERT_TRUE(got) << branch.value_or("HEAD") << ": " << error_of(got);
        Ids ids = ids_of(*got);
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), std::set<std::string>(want.begin(), want.end()))
            << branch.value_or("HEAD");
        // Newest first and children before parents; side and c1 share a time.
        if (ids.size() == 4) EXPECT_EQ(Ids(ids.begin(), ids.begin() + 2), (Ids{c3, merge}));
    }

    EXPECT_TRUE(contains(error_of(incoming_commits(s.raw(), Branch("nope"))), "cannot locate local branch 'nope'"));
    EXPECT_TRUE(contains(error_of(incoming_commits(s.raw(), Branch("refs/heads/"))), "cannot locate local branch"));

    repo.git({"checkout", "-q", "--detach"});
    EXPECT_EQ(incoming_commits(s.raw(), std::nullopt).value().size(), 0u);
    TestRepo empty;
    EXPECT_EQ(incoming_commits(open_ok(empty.path()).raw(), std::nullopt).value().size(), 0u);
}
