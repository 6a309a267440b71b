/*
 * Checks list_refs against repositories built with git commands: which references it lists, their
 * order, how tags lead to commits, and the upstream and ahead/behind values of local branches.
 * Most tests set up a TestRepo, list it through refs_of, then compare the result by name, by field
 * or as JSON. Each refs_of call opens the repository again, after the git commands that shaped it
 * have finished. The final test takes its expected upstreams and counts from git instead of
 * literals.
 */
#include "core/references/refs.hpp"

#include <gtest/gtest.h>

#include "tests/support/test_env.hpp"

using namespace tw;
namespace fs = std::filesystem;
using tw::test::TestRepo;

namespace {

// A failed listing is recorded as a test failure and becomes an empty list, so callers can go on
// to their own checks. A test that expects an error must therefore call list_refs itself.
std::vector<RefInfo> refs_of(const TestRepo& repo) {
    ensure_libgit2();
    git_repository* raw = nullptr;
    EXPECT_EQ(git_repository_open(&raw, repo.path().c_str()), 0);
    RepoPtr handle(raw);
    auto refs = list_refs(raw);
    EXPECT_TRUE(refs.ok()) << (refs.ok() ? "" : refs.error().display());
    return refs.ok() ? *refs : std::vector<RefInfo>{};
}

std::vector<std::string> names(const std::vector<RefInfo>& refs) {
    std::vector<std::string> out;
    for (const auto& r : refs) out.push_back(r.name);
    return out;
}

// The result points into the caller's vector, so that vector must outlive it unchanged; a missing
// name gives nullptr.
const RefInfo* find(const std::vector<RefInfo>& refs, const std::string& name) {
    for (const auto& r : refs)
        if (r.name == name) return &r;
    return nullptr;
}

TEST(ListRefs, FreshRepositoryHasNone) {
    TestRepo repo;
    EXPECT_EQ(to_json(refs_of(repo)), "[]");
}

TEST(ListRefs, KindsPeelingHeadAndHiddenReferences) {
    TestRepo origin;
    origin.commit("one");
    TestRepo repo = TestRepo::clone_of(origin.str());
    std::string first = repo.head();
    repo.git({"tag", "light"});
    repo.git({"tag", "-a", "-m", "annotated", "release"});
    // This tag leads to a tree, not a commit, so it must be missing from the expected names below.
    repo.git({"tag", "tree-tag", "HEAD^{tree}"});
    repo.write("dirty.txt", "x");
    // A plain stash leaves untracked files alone, so the file has to be staged for the stash to
    // create refs/stash. That reference and the one notes writes must both stay out of the list.
    repo.git({"add", "dirty.txt"});
    repo.git({"stash"});
    repo.git({"notes", "add", "-m", "a note"});

    auto refs = refs_of(repo);
    EXPECT_EQ(names(refs), (std::vector<std::string>{"refs/heads/main", "refs/remotes/origin/main", "refs/tags/light",
                                                     "refs/tags/release"}));
    const RefInfo* release = find(refs, "refs/tags/release");
    ASSERT_NE(release, nullptr);
    // An annotated tag has an object of its own; the target must be the commit behind it, not the
    // id of the tag object.
    EXPECT_EQ(release->target_id, first);
    EXPECT_EQ(release->short_name, "release");
    EXPECT_EQ(release->kind, RefKind::Tag);
    EXPECT_FALSE(release->is_head);

    const RefInfo* main = find(refs, "refs/heads/main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(to_json(*main), R"({"name":"refs/heads/main","shortName":"main","kind":"localBranch","targetId":")" +
                                  first + R"(","isHead":true,"upstream":"origin/main","ahead":0,"behind":0})");
    EXPECT_EQ(to_json(*find(refs, "refs/remotes/origin/main")),
              R"({"name":"refs/remotes/origin/main","shortName":"origin/main","kind":"remoteBranch","targetId":")" +
                  first + R"(","isHead":false,"upstream":null,"ahead":null,"behind":null})");

    // main still points at the checked-out commit here, so is_head has to follow the branch HEAD
    // names, not an equal commit id.
    repo.git({"checkout", "-q", "--detach"});
    for (const auto& r : refs_of(repo)) EXPECT_FALSE(r.is_head) << r.name;
}

TEST(ListRefs, UpstreamCounts) {
    TestRepo origin;
    origin.commit("base");
    TestRepo repo = TestRepo::clone_of(origin.str());
    // Committed after the clone, so the fetch moves origin/main one commit past the shared base
    // while main gains two of its own: ahead 2, behind 1.
    origin.commit("theirs");
    repo.commit("mine 1");
    repo.commit("mine 2");
    repo.git({"fetch", "-q"});
    repo.branch("plain");
    repo.branch("orphaned");
    // The remote branch must exist and be fetched before git accepts it as an upstream. Deleting
    // the tracking reference afterwards leaves the configuration naming a missing reference, which
    // must read as no upstream and no counts.
    repo.git({"push", "-q", "origin", "HEAD:refs/heads/gone"});
    repo.git({"fetch", "-q"});
    repo.git({"branch", "-q", "--set-upstream-to=origin/gone", "orphaned"});
    repo.git({"update-ref", "-d", "refs/remotes/origin/gone"});

    auto refs = refs_of(repo);
    struct Case {
        const char* name;
        std::optional<std::string> upstream;
        std::optional<uint32_t> ahead, behind;
    };
    const std::vector<Case> cases = {
        {"refs/heads/main", "origin/main", 2u, 1u},
        {"refs/heads/plain", std::nullopt, std::nullopt, std::nullopt},
        {"refs/heads/orphaned", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RefInfo* r = find(refs, c.name);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->upstream, c.upstream);
        EXPECT_EQ(r->ahead, c.ahead);
        EXPECT_EQ(r->behind, c.behind);
    }
}

TEST(ListRefs, SortedByNameAsBytes) {
    TestRepo repo;
    repo.commit("one");
    // Byte order puts "Zeta" before "a/b" because upper case precedes lower case, and "a/b" before
    // "alpha" because '/' is less than 'l'.
    for (const char* b : {"alpha", "Zeta", "a/b"}) repo.branch(b);
    repo.git({"update-ref", "refs/remotes/up/x", "HEAD"});
    repo.git({"tag", "A-tag"});
    EXPECT_EQ(names(refs_of(repo)),
              (std::vector<std::string>{"refs/heads/Zeta", "refs/heads/a/b", "refs/heads/alpha", "refs/heads/main",
                                        "refs/remotes/up/x", "refs/tags/A-tag"}));
}

// A branch whose tip is stored as a commit that cannot be parsed is skipped,
// like any reference that does not lead to a commit; the others stay.
TEST(ListRefs, BranchWithUnreadableTipCommitIsSkipped) {
    TestRepo repo;
    repo.commit("one");
    for (const std::string& content : {std::string(), std::string("not a commit\n"), std::string(40, '\0')}) {
        tw::test::write_file(repo.path() / "body", content);
        // --literally makes git store content that is not a valid commit. The branch file is then
        // written directly, so no git command checks the object, and each round replaces the
        // previous tip.
        const std::string id = repo.git({"hash-object", "--literally", "-t", "commit", "-w", "body"});
        tw::test::write_file(repo.path() / ".git/refs/heads/broken", id + "\n");
        EXPECT_EQ(names(refs_of(repo)), std::vector<std::string>{"refs/heads/main"}) << content.size();
    }
}

TEST(ListRefs, BrokenReferenceStoreIsAnError) {
    TestRepo repo;
    repo.commit("one");
    // The repository must still open; it is the listing that has to fail as a whole, rather than
    // return just the loose refs/heads/main.
    tw::test::write_file(repo.path() / ".git/packed-refs", "not a packed-refs file\n");
    ensure_libgit2();
    git_repository* raw = nullptr;
    ASSERT_EQ(git_repository_open(&raw, repo.path().c_str()), 0);
    RepoPtr handle(raw);
    auto refs = list_refs(raw);
    ASSERT_FALSE(refs.ok());
    EXPECT_EQ(refs.error().kind(), CoreError::Kind::Git);
}

}  // namespace

// Upstreams and counts as git itself gives them, across merges, a local
// upstream (remote "."), a remote whose fetch refspec renames, and an
// annotated tag peeled from packed-refs.
TEST(ListRefs, UpstreamsAndCountsAgreeWithGit) {
    TestRepo repo;
    repo.commit("base", {{"a", "1"}});
    repo.branch("side");
    repo.commit("main 1", {{"a", "2"}});
    repo.checkout("side");
    repo.commit("side 1", {{"b", "1"}});
    repo.commit("side 2", {{"b", "2"}});
    repo.checkout("main");
    repo.git({"merge", "-q", "--no-ff", "-m", "merge", "side"});
    repo.commit("main 2", {{"a", "3"}});
    repo.git({"branch", "-q", "--set-upstream-to=side", "main"});  // local upstream
    repo.git({"branch", "-q", "topic", "main~1"});
    repo.git({"update-ref", "refs/remotes/up/t", "side~1"});
    repo.git({"config", "remote.up.url", "https://example.invalid/x.git"});
    // The refspec maps topic-t on the remote to refs/remotes/up/t, so topic's upstream is up/t
    // although the names differ. No fetch runs, so the URL is not contacted.
    repo.git({"config", "remote.up.fetch", "+refs/heads/topic-*:refs/remotes/up/*"});
    repo.git({"config", "branch.topic.remote", "up"});
    repo.git({"config", "branch.topic.merge", "refs/heads/topic-t"});
    repo.git({"tag", "-a", "-m", "t", "annotated", "main~2"});
    repo.git({"pack-refs", "--all"});

    auto refs = refs_of(repo);
    for (const char* branch : {"main", "topic", "side"}) {
        SCOPED_TRACE(branch);
        const RefInfo* r = find(refs, std::string("refs/heads/") + branch);
        ASSERT_NE(r, nullptr);
        std::string upstream = repo.git({"for-each-ref", "--format=%(upstream:short)", std::string("refs/heads/") + branch});
        // side has no upstream configured, so git prints nothing and there are no counts to
        // compare.
        if (upstream.empty()) {
            EXPECT_EQ(r->upstream, std::nullopt);
            continue;
        }
        EXPECT_EQ(r->upstream, upstream);
        // The left count is ahead and the right one behind. For main against side that is 3 and 0:
        // "main 1", the merge and "main 2".
        std::string counts = repo.git({"rev-list", "--left-right", "--count", std::string(branch) + "..." + upstream});
        // 999 stands in for a missing count, so the comparison fails instead of reading an empty
        // optional.
        EXPECT_EQ(std::to_string(r->ahead.value_or(999)) + "\t" + std::to_string(r->behind.value_or(999)), counts);
    }
    const RefInfo* tag = find(refs, "refs/tags/annotated");
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->target_id, repo.git({"rev-parse", "main~2^{commit}"}));
}
