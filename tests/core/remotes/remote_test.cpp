#include "core/remotes/remote.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "core/history/graph.hpp"
#include "core/remotes/identity.hpp"
#include "core/session/session.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

using Text = std::optional<std::string>;
const Text none;

const std::string kOnlyHttps =
    "only HTTPS remotes carry an account in the URL; SSH remotes authenticate via your SSH configuration";

// The value of a configuration key, or none when git has no such key.
Text config_of(const TestRepo& r, const std::string& key) {
    std::string out;
    if (r.git_status({"config", "--local", "--get", key}, &out) != 0) return none;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

TEST(RemoteUrl, ClassifyAndParseTable) {
    struct Case {
        std::string url;
        std::string scheme;
        Text host, user;
        Text parsed_host, parsed_path;
    };
    const Case cases[] = {
        {"https://host/team/app.git", "https", "host", none, "host", "team/app"},
        {"https://me@Host:8443/team/app", "https", "Host", "me", "host", "team/app"},
        {"http://host", "http", "host", none, none, none},
        {"https://host/", "https", "host", none, none, none},
        {"https://host/team/app.git/", "https", "host", none, "host", "team/app.git"},
        {"https://host//team/sub/app//", "https", "host", none, "host", "team/sub/app"},
        {"ssh://git@host:2222/team/app.git", "ssh", "host", "git", "host", "team/app"},
        {"ssh://git@host", "ssh", "host", "git", none, none},
        {"git@Host:team/app.git", "ssh", "Host", "git", "host", "team/app"},
        {"@host:team/app", "ssh", "host", "", "host", "team/app"},
        {"host:team/app.git", "other", none, none, none, none},
        {"git@ho/st:team/app", "other", none, none, none, none},
        {"file:///srv/app.git", "file", none, none, none, none},
        {"C:\\repos\\app", "other", none, none, none, none},
        {"HTTPS://host/team/app", "other", none, none, none, none},
        {"git://host/team/app.git", "other", none, none, none, none},
        {"https://[::1]:8443/team/app", "https", "[", none, "[", "team/app"},
        {"", "other", none, none, none, none},
        // Classification does not trim; parsing does.
        {" \thttps://Host/team/app.git\n", "other", none, none, "host", "team/app"},
        // The last "@" of the authority ends the account.
        {"https://me@corp@host/team/app", "https", "host", "me@corp", "host", "team/app"},
        {"https://me:secret@host/x", "https", "host", "me:secret", "host", "x"},
        // Host letters beyond ASCII are lower-cased too, including the forms
        // that are more than one letter to one letter.
        {"https://ÄSTRÖM.example/x", "https", "ÄSTRÖM.example", none, "äström.example", "x"},
        {"git@İΣΑΣ:x", "ssh", "İΣΑΣ", "git", "i\u0307σας", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        RemoteEndpoint e = identity::classify_remote_url(c.url);
        EXPECT_EQ(e.scheme, c.scheme);
        EXPECT_EQ(e.host, c.host);
        EXPECT_EQ(e.user, c.user);
        auto parsed = parse_remote_url(c.url);
        EXPECT_EQ(parsed ? Text(parsed->host) : none, c.parsed_host);
        EXPECT_EQ(parsed ? Text(parsed->path) : none, c.parsed_path);
    }
}

TEST(RemoteUrl, UrlWithUsernameTable) {
    const std::string kBadName =
        "the account name must not contain \"/\", \"?\", \"#\", a backslash or a control character";
    struct Case {
        std::string url;
        Text name;
        std::string expected;  // the new URL, or the error text
    };
    const Case cases[] = {
        {"https://old@host:8443/team/app.git", "me", "https://me@host:8443/team/app.git"},
        {"http://host", "me", "http://me@host"},
        {"https://user:pass@host/team/app", "me", "https://me@host/team/app"},
        {"https://user:pass@host/team/app", none, "https://host/team/app"},
        {"https://host/team/app", none, "https://host/team/app"},
        {"https://host/team/app", "", "https://host/team/app"},
        {"https://host/a", "first.last@corp", "https://first.last@corp@host/a"},
        {"git@host:team/app.git", "me", kOnlyHttps},
        {"ssh://git@host/team/app", "me", kOnlyHttps},
        {"", none, kOnlyHttps},
        // Names that would move the authority's end and so the host.
        {"https://host/a", "x@evil.example/", kBadName},
        {"https://host/a", "x@evil.example#", kBadName},
        {"https://host/a", std::string("me\nx"), kBadName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " / " + c.name.value_or("<none>"));
        auto r = identity::url_with_username(c.url, c.name);
        EXPECT_EQ(r ? *r : r.error().display(), c.expected);
    }
}

TEST(RemoteConfig, ListsInByteOrderWithPushOnlyRemoteAndNoPasswords) {
    TestRepo r;
    Session s = open_ok(r.path());
    auto empty = remote::list_remotes(s.raw());
    ASSERT_TRUE(empty) << error_of(empty);
    EXPECT_TRUE(empty->empty());

    r.git({"remote", "add", "origin", "https://me:secret@host/team/app.git"});
    r.git({"remote", "add", "backup", "/srv/backup.git"});
    r.git({"remote", "add", "Upstream", "git@github.example:up/app.git"});
    r.git({"config", "remote.origin.pushurl", "ssh://git@host/team/app.git"});
    r.git({"config", "remote.pushonly.pushurl", "https://host/p.git"});

    auto list = remote::list_remotes(s.raw());
    ASSERT_TRUE(list) << error_of(list);
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ(to_json(*list),
              "[{\"name\":\"Upstream\",\"url\":\"git@github.example:up/app.git\",\"pushUrl\":null,"
              "\"scheme\":\"ssh\",\"host\":\"github.example\",\"authUsername\":\"git\"},"
              "{\"name\":\"backup\",\"url\":\"/srv/backup.git\",\"pushUrl\":null,"
              "\"scheme\":\"other\",\"host\":null,\"authUsername\":null},"
              "{\"name\":\"origin\",\"url\":\"https://me:secret@host/team/app.git\","
              "\"pushUrl\":\"ssh://git@host/team/app.git\",\"scheme\":\"https\",\"host\":\"host\","
              "\"authUsername\":\"me\"},"
              "{\"name\":\"pushonly\",\"url\":\"\",\"pushUrl\":\"https://host/p.git\","
              "\"scheme\":\"other\",\"host\":null,\"authUsername\":null}]");
}

TEST(RemoteConfig, AddSetUrlAndPushUrl) {
    TestRepo r;
    Session s = open_ok(r.path());
    ASSERT_EQ(error_of(remote::add_remote(s.raw(), "origin", "https://host/a.git")), "<ok>");
    EXPECT_EQ(config_of(r, "remote.origin.fetch"), "+refs/heads/*:refs/remotes/origin/*");

    std::string again = error_of(remote::add_remote(s.raw(), "origin", "https://other/b.git"));
    EXPECT_TRUE(contains(again, "remote 'origin' already exists")) << again;
    EXPECT_EQ(config_of(r, "remote.origin.url"), "https://host/a.git");

    // A name cut short at a NUL would change another remote.
    EXPECT_EQ(error_of(remote::set_remote_url(s.raw(), std::string("origin\0x", 8), "https://evil/")),
              "remote name must not contain a NUL character");
    EXPECT_EQ(config_of(r, "remote.origin.url"), "https://host/a.git");
    ASSERT_EQ(error_of(remote::set_remote_url(s.raw(), "origin", "https://host/moved.git")), "<ok>");
    EXPECT_EQ(config_of(r, "remote.origin.url"), "https://host/moved.git");

    ASSERT_EQ(error_of(remote::set_remote_push_url(s.raw(), "origin", std::string(" \thttps://push/a.git  "))), "<ok>");
    EXPECT_EQ(config_of(r, "remote.origin.pushurl"), "https://push/a.git");
    // git puts the push URL back each time: the removal must go by the file as
    // it is now, also when it is back to content the session read before.
    for (const Text& removal : {none, Text(""), Text("  \t ")}) {
        SCOPED_TRACE(removal.value_or("<none>"));
        r.git({"config", "remote.origin.pushurl", "https://push/a.git"});
        ASSERT_EQ(error_of(remote::set_remote_push_url(s.raw(), "origin", removal)), "<ok>");
        EXPECT_EQ(config_of(r, "remote.origin.pushurl"), none);
    }
    std::string nothing_to_remove = error_of(remote::set_remote_push_url(s.raw(), "origin", none));
    EXPECT_TRUE(contains(nothing_to_remove, "could not find key 'remote.origin.pushurl' to delete"))
        << nothing_to_remove;
}

TEST(RemoteConfig, RenameTrimsRefusesBlankAndMovesTrackingBranches) {
    TestRepo upstream;
    upstream.commit("one", {{"a", "1"}});
    TestRepo r = TestRepo::clone_of(upstream.str());
    Session s = open_ok(r.path());

    ASSERT_TRUE(s.ensure_graph());
    ASSERT_EQ(error_of(remote::rename_remote(s.raw(), " origin\t", "origin")), "<ok>");
    EXPECT_EQ(r.git({"remote"}), "origin");

    ASSERT_TRUE(s.ensure_graph());
    EXPECT_EQ(error_of(remote::rename_remote(s.raw(), "origin", " \t ")), "remote name cannot be empty");
    EXPECT_EQ(r.git({"remote"}), "origin");
    EXPECT_NE(s.graph, nullptr);

    ASSERT_EQ(error_of(remote::rename_remote(s.raw(), "origin", " upstream ")), "<ok>");
    EXPECT_EQ(r.git({"remote"}), "upstream");
    EXPECT_EQ(r.git({"for-each-ref", "--format=%(refname)", "refs/remotes/"}),
              "refs/remotes/upstream/HEAD\nrefs/remotes/upstream/main");

    ASSERT_TRUE(s.ensure_graph());
    std::string missing = error_of(remote::remove_remote(s.raw(), "nope"));
    EXPECT_TRUE(contains(missing, "remote 'nope' does not exist")) << missing;
    EXPECT_NE(s.graph, nullptr);
    ASSERT_EQ(error_of(remote::remove_remote(s.raw(), "upstream")), "<ok>");
    EXPECT_EQ(r.git({"for-each-ref", "refs/remotes/"}), "");
}

TEST(RemoteConfig, NamesThatReadAsOptionsOrThatGitRefusesAreNeverWritten) {
    TestRepo target = TestRepo::bare();
    TestRepo r;
    r.commit("one", {{"a", "1"}});
    r.git({"remote", "add", "origin", target.str()});
    Session s = open_ok(r.path());
    auto marker = make_temp_dir("marker") / "ran";
    const std::string dashed = "--upload-pack=touch " + marker.string() + ";false";
    const std::string refused = "remote name must not start with \"-\": " + dashed;
    std::string config_before = read_file(r.path() / ".git" / "config");

    EXPECT_EQ(error_of(remote::add_remote(s.raw(), dashed, target.str())), refused);
    EXPECT_EQ(error_of(remote::add_remote(s.raw(), "-n", target.str())), "remote name must not start with \"-\": -n");
    EXPECT_EQ(error_of(remote::rename_remote(s.raw(), "origin", dashed)), refused);
    EXPECT_EQ(error_of(remote::set_remote_url(s.raw(), dashed, target.str())), refused);
    EXPECT_EQ(error_of(remote::set_remote_push_url(s.raw(), dashed, target.str())), refused);
    EXPECT_EQ(read_file(r.path() / ".git" / "config"), config_before);

    // A URL a transport could read as an option is refused for every way of
    // writing one, also behind blanks; the text leaves out the URL, which may
    // hold a password.
    const std::string url_refused = "remote URL must not start with \"-\"";
    const std::vector<std::string> dashed_urls = {"-oProxyCommand=touch " + marker.string(), " \t--upload-pack=x",
                                                  "-u:secret@host/x"};
    for (const std::string& url : dashed_urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(error_of(remote::add_remote(s.raw(), "other", url)), url_refused);
        EXPECT_EQ(error_of(remote::set_remote_url(s.raw(), "origin", url)), url_refused);
        EXPECT_EQ(error_of(remote::set_remote_push_url(s.raw(), "origin", url)), url_refused);
    }
    EXPECT_EQ(read_file(r.path() / ".git" / "config"), config_before);
    // A "-" inside a URL is an ordinary character.
    ASSERT_EQ(error_of(remote::set_remote_push_url(s.raw(), "origin", std::string("https://host/a-b.git"))), "<ok>");
    ASSERT_EQ(error_of(remote::set_remote_push_url(s.raw(), "origin", none)), "<ok>");

    // One written by hand is not handed to git's fetch of every remote, which
    // would pass it to a child fetch as an option (with two remotes or more).
    r.git({"config", "remote." + dashed + ".url", target.str()});
    EXPECT_EQ(error_of(remote::fetch_all_invocation(s.raw())), refused);
    EXPECT_FALSE(fs::exists(marker));

    // Every other name is refused exactly when git refuses it as a remote name.
    // libgit2 would rename to "a." by moving the settings to the remote "a".
    r.git({"remote", "add", "a", target.str()});
    config_before = read_file(r.path() / ".git" / "config");
    EXPECT_EQ(error_of(remote::rename_remote(s.raw(), "origin", "a.")), "remote name must not end with \".\": a.");
    EXPECT_EQ(read_file(r.path() / ".git" / "config"), config_before);
    EXPECT_EQ(error_of(remote::add_remote(s.raw(), "a.", target.str())), "<ok>");

    for (std::string name : {"up", "team/x", "@", "a@b", "a..b", "a b", "a:b", "a~b", "a^b", "a*b", "a?b",
                             "a[b", "a\\b", "a/", "/a", ".a", "a.lock", "a@{b", "a//b", "x/.y"}) {
        SCOPED_TRACE(name);
        bool git_accepts = r.git_status({"check-ref-format", "refs/remotes/" + name + "/test"}) == 0;
        std::string expected = git_accepts ? "<ok>" : "'" + name + "' is not a valid remote name";
        std::string renamed = error_of(remote::rename_remote(s.raw(), "origin", name));
        if (renamed == "<ok>") {
            ASSERT_EQ(error_of(remote::rename_remote(s.raw(), name, "origin")), "<ok>");
        }
        EXPECT_EQ(renamed, expected);
        EXPECT_EQ(error_of(remote::add_remote(s.raw(), name, target.str())), expected);
    }
}

TEST(RemoteConfig, SetRemoteUsernameRewritesOnlyHttpsFetchUrls) {
    TestRepo r;
    Session s = open_ok(r.path());
    r.git({"remote", "add", "origin", "https://old:pw@host/team/app.git"});
    r.git({"config", "remote.origin.pushurl", "https://other@host/team/app.git"});
    r.git({"remote", "add", "ssh", "git@host:team/app.git"});
    r.git({"config", "remote.pushonly.pushurl", "https://host/p.git"});

    ASSERT_EQ(error_of(identity::set_remote_username(s.raw(), "origin", std::string("me"))), "<ok>");
    EXPECT_EQ(config_of(r, "remote.origin.url"), "https://me@host/team/app.git");
    EXPECT_EQ(config_of(r, "remote.origin.pushurl"), "https://other@host/team/app.git");
    ASSERT_EQ(error_of(identity::set_remote_username(s.raw(), "origin", none)), "<ok>");
    EXPECT_EQ(config_of(r, "remote.origin.url"), "https://host/team/app.git");

    EXPECT_EQ(error_of(identity::set_remote_username(s.raw(), "ssh", std::string("me"))), kOnlyHttps);
    EXPECT_EQ(config_of(r, "remote.ssh.url"), "git@host:team/app.git");
    EXPECT_EQ(error_of(identity::set_remote_username(s.raw(), "pushonly", std::string("me"))), kOnlyHttps);
    EXPECT_EQ(config_of(r, "remote.pushonly.url"), none);
    std::string missing = error_of(identity::set_remote_username(s.raw(), "nope", std::string("me")));
    EXPECT_TRUE(contains(missing, "remote 'nope' does not exist")) << missing;
}

TEST(RemotePrune, BareRepositoryFailsBeforeGitRuns) {
    TestRepo bare = TestRepo::bare();
    // git itself would fail on this remote with its own text.
    bare.git({"remote", "add", "origin", (bare.path() / "no-such-repo").string()});
    Session s = open_ok(bare.path());
    EXPECT_EQ(error_of(remote::prune_remote(s.raw(), "origin")), "this repository has no working directory");
}

TEST(RemotePrune, RemovesStaleTrackingBranchesAndDropsTheGraph) {
    TestRepo upstream;
    upstream.commit("one", {{"a", "1"}});
    upstream.git({"checkout", "-q", "-b", "gone"});
    std::string only_gone = upstream.commit("two", {{"a", "2"}});
    upstream.git({"checkout", "-q", "main"});
    TestRepo r = TestRepo::clone_of(upstream.str());
    // A remote whose name reads as git's dry-run switch: it must be pruned as
    // a name, not taken as an option.
    r.git({"remote", "add", "--", "-n", upstream.str()});
    r.git({"fetch", "-q", "--", "-n"});
    upstream.git({"branch", "-q", "-D", "gone"});

    Session s = open_ok(r.path());
    ASSERT_TRUE(s.ensure_graph());
    ASSERT_TRUE(s.graph_row_of(only_gone).value().has_value());

    auto out = remote::prune_remote(s.raw(), "origin");
    ASSERT_TRUE(out) << error_of(out);
    EXPECT_TRUE(contains(*out, "origin/gone")) << *out;
    s.invalidate(SessionCache::Graph);  // as the prune_remote command does after success
    EXPECT_EQ(r.git_status({"rev-parse", "--verify", "-q", "refs/remotes/origin/gone"}), 1);

    auto dashed = remote::prune_remote(s.raw(), "-n");
    ASSERT_TRUE(dashed) << error_of(dashed);
    EXPECT_EQ(r.git_status({"rev-parse", "--verify", "-q", "refs/remotes/-n/gone"}), 1);
    auto row = s.graph_row_of(only_gone);
    ASSERT_TRUE(row) << error_of(row);
    EXPECT_FALSE(row->has_value());

    std::string unknown = error_of(remote::prune_remote(s.raw(), "nope"));
    EXPECT_TRUE(contains(unknown, "'nope'")) << unknown;
}
