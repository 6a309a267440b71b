/*
 * Creates commits in temporary repositories through create_commit and compares the outcome with
 * what git itself reports. A success returns the new commit id, which must equal HEAD, and drops
 * the graph held by the session because history has changed. When git refuses, its own words
 * become the error and the graph stays. The hooks installed by some tests provoke heavy output and
 * a HEAD that cannot be read after the commit.
 */
#include <gtest/gtest.h>

#include "core/history/graph.hpp"
#include "core/workdir/commit.hpp"
#include "core/session/session.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

Session open(const TestRepo& r) {
    auto s = Session::open(r.str());
    // A value-returning helper cannot use ASSERT_TRUE, so a failed open ends the test by
    // exception.
    if (!s) throw std::runtime_error(s.error().display());
    return std::move(*s);
}

// The raw message of a commit: everything after its header block.
std::string raw_message(const TestRepo& r, const std::string& rev) {
    std::string body = sh(r.path(), {"git", "cat-file", "commit", rev});
    // The first blank line ends the headers, and the 2 skips both of its newlines. The rest keeps
    // its final newline, so messages can be compared byte for byte.
    return body.substr(body.find("\n\n") + 2);
}

void hook(const TestRepo& r, const std::string& name, const std::string& script) {
    fs::path p = r.path() / ".git/hooks" / name;
    write_file(p, "#!/bin/sh\n" + script);
    // Git ignores a hook that is not executable.
    fs::permissions(p, fs::perms::owner_all);
}

// What git itself says when asked to commit in `r` (its failure text).
std::string git_refusal(const TestRepo& r, const std::vector<std::string>& args) {
    std::string out, err;
    std::vector<std::string> argv{"git", "-C", r.str()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The text "msg\n" is the input for `-F -`, which makes git read the message from standard
    // input. The refused command creates no commit, so create_commit meets the same state
    // afterwards.
    EXPECT_NE(sh_status(r.path(), argv, &out, &err, "msg\n"), 0);
    // The cast to unsigned char is needed because isspace is undefined for negative values, which
    // bytes above 127 can be.
    auto trim = [](std::string s) {
        while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
        size_t i = 0;
        while (i < s.size() && isspace(static_cast<unsigned char>(s[i]))) ++i;
        return s.substr(i);
    };
    // Git explains "nothing to commit" on standard output and fatal errors on standard error, so
    // the first is used only when the second is blank.
    return trim(err).empty() ? trim(out) : trim(err);
}

}  // namespace

TEST(CreateCommit, RootNormalAndDetached) {
    TestRepo r;
    r.write("a.txt", "a\n");
    r.git({"add", "a.txt"});
    Session s = open(r);
    // An empty graph is enough: the test only looks at whether the pointer is cleared.
    s.graph = std::make_unique<CommitGraph>();

    auto root = create_commit(s, "first\n", false);
    ASSERT_TRUE(root) << root.error().display();
    EXPECT_EQ(*root, r.head());
    EXPECT_EQ(r.git({"rev-list", "--count", "HEAD"}), "1");
    EXPECT_EQ(s.graph, nullptr);

    // Several paragraphs and a trailer reach git untouched.
    const std::string message =
        "Summary line\n\nFirst paragraph,\nwrapped over two lines.\n\nSecond paragraph.\n\nSigned-off-by: A <a@x>\n";
    r.write("a.txt", "b\n");
    r.git({"add", "a.txt"});
    auto second = create_commit(s, message, false);
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_EQ(*second, r.head());
    EXPECT_EQ(r.git({"rev-parse", "HEAD^"}), *root);
    EXPECT_EQ(raw_message(r, "HEAD"), message);

    r.git({"checkout", "-q", "--detach"});
    r.write("a.txt", "c\n");
    r.git({"add", "a.txt"});
    auto detached = create_commit(s, "on a detached head\n", false);
    ASSERT_TRUE(detached) << detached.error().display();
    EXPECT_EQ(*detached, r.head());
    // With a detached HEAD only HEAD moves, and the branch stays on the previous commit.
    EXPECT_EQ(r.git({"rev-parse", "main"}), *second);
}

TEST(CreateCommit, AmendRewritesHead) {
    TestRepo r;
    std::string first = r.commit("first", {{"a.txt", "a\n"}});
    std::string old = r.commit("old message", {{"a.txt", "b\n"}});
    Session s = open(r);

    auto amended = create_commit(s, "new message\n", true);
    ASSERT_TRUE(amended) << amended.error().display();
    EXPECT_NE(*amended, old);
    EXPECT_EQ(*amended, r.head());
    // The amended commit takes the place of the old one, so its parent is the old one's parent.
    // Nothing was staged, hence the equal trees below.
    EXPECT_EQ(r.git({"rev-parse", "HEAD^"}), first);
    EXPECT_EQ(r.git({"rev-parse", "HEAD^{tree}"}), r.git({"rev-parse", old + "^{tree}"}));
    EXPECT_EQ(r.git({"log", "-1", "--format=%B"}), "new message");
}

TEST(CreateCommit, GitsRefusalIsTheErrorAndKeepsTheGraph) {
    struct Case {
        const char* name;
        bool with_commit;
        bool amend;
    } cases[] = {
        {"nothing staged", true, false},
        {"amend without commits", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepo r;
        if (c.with_commit) r.commit("init", {{"a.txt", "a\n"}});
        std::vector<std::string> args{"commit"};
        if (c.amend) args.emplace_back("--amend");
        args.insert(args.end(), {"-F", "-"});
        // Git is asked first in the same repository, so the expected text follows the installed
        // git version and its language.
        std::string expected = git_refusal(r, args);
        EXPECT_FALSE(expected.empty());

        Session s = open(r);
        s.graph = std::make_unique<CommitGraph>();
        auto result = create_commit(s, "msg\n", c.amend);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), expected);
        // No commit was made, so the graph still matches the history and need not be built again.
        EXPECT_NE(s.graph, nullptr);
    }
}

TEST(CreateCommit, HookOutputDoesNotBlock) {
    TestRepo r;
    r.commit("init", {{"a.txt", "a\n"}});
    // Far more than a pipe holds, on both streams.
    hook(r, "pre-commit",
         "head -c 2000000 /dev/zero | tr '\\0' o\n"
         "head -c 2000000 /dev/zero | tr '\\0' e >&2\n");
    r.write("a.txt", "b\n");
    r.git({"add", "a.txt"});
    Session s = open(r);
    auto result = create_commit(s, "with a chatty hook\n", false);
    // The error could carry megabytes of hook output, so the failure message is cut to 200 bytes.
    ASSERT_TRUE(result) << result.error().display().substr(0, 200);
    EXPECT_EQ(*result, r.head());
}

TEST(CreateCommit, GraphDroppedWhenHeadUnreadableAfterCommit) {
    TestRepo r;
    r.commit("init", {{"a.txt", "a\n"}});
    // Git has committed when the hook leaves HEAD on a branch that does not exist.
    hook(r, "post-commit", "echo 'ref: refs/heads/nowhere' > .git/HEAD\n");
    r.write("a.txt", "b\n");
    r.git({"add", "a.txt"});
    Session s = open(r);
    s.graph = std::make_unique<CommitGraph>();
    auto result = create_commit(s, "committed\n", false);
    // The id of the new commit is read through HEAD, so the call fails although the commit exists
    // on main, as the last check shows.
    EXPECT_FALSE(result);
    // An error alone does not prove that history is unchanged; a graph kept here would lack the
    // new commit.
    EXPECT_EQ(s.graph, nullptr);
    EXPECT_EQ(r.git({"log", "-1", "--format=%s", "main"}), "committed");
}

TEST(CreateCommit, BareRepository) {
    TestRepo bare = TestRepo::bare();
    Session s = open(bare);
    auto result = create_commit(s, "msg\n", false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "this repository has no working directory");
}
