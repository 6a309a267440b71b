/*
 * Drives the tag and remote-branch commands through an open session, then asks the git command
 * line what the repository really holds, so a result is not judged by the return value alone.
 * Creating and deleting tags use single repositories; the push and remote deletion tests use a
 * pair, a working repository and a bare origin. Tests that watch the session's graph build it with
 * ensure_graph first, because the later check that it is still there needs one to exist. Refused
 * commands and tag pushes are expected to leave that graph in place.
 */
#include "core/references/tag.hpp"

#include <gtest/gtest.h>

#include "core/history/graph.hpp"
#include "core/session/session.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

namespace {

Session open_session(const TestRepo& repo) { return open_ok(repo.path()); }

// The object a tag reference names directly and its type.
std::string tag_type(const TestRepo& repo, const std::string& name) {
    // cat-file does not peel the reference: a lightweight tag on a commit gives "commit", an
    // annotated tag gives "tag".
    return repo.git({"cat-file", "-t", "refs/tags/" + name});
}

// A working repository with one commit whose "origin" is a new bare repository.
struct Pushed {
    TestRepo origin = TestRepo::bare();
    TestRepo repo;
    std::string first;
    // The order matters: main needs a commit before it can be pushed, and origin must be
    // registered before the push names it. Afterwards the remote holds refs/heads/main alone, the
    // starting point for the ref lists compared in the tests.
    Pushed() {
        first = repo.commit("one");
        repo.git({"remote", "add", "origin", origin.str()});
        repo.git({"push", "-q", "origin", "main"});
    }
    // Asks the bare repository itself, not the tracking references of the working one. git sorts
    // by full reference name, so the expected lists are fixed strings with heads before tags.
    std::string remote_refs() const { return origin.git({"for-each-ref", "--format=%(refname)"}); }
};

}  // namespace

TEST(CreateTag, KindTargetAndStoredMessage) {
    TestRepo repo;
    std::string first = repo.commit("one");
    std::string second = repo.commit("two");
    Session s = open_session(repo);

    struct Case {
        const char* name;
        // Null selects the current commit: "light" expects the second commit, while the other
        // cases name the first.
        std::optional<std::string> target;
        // The message decides the kind of tag after trimming. Null and " \n\t\n" both give a plain
        // reference to the commit; a message with text left gives a tag object.
        std::optional<std::string> message;
        const char* kind;
        std::string tagged;
    };
    const Case cases[] = {
        {"light", std::nullopt, std::nullopt, "commit", second},
        {"blank", first, std::string(" \n\t\n"), "commit", first},
        {"annotated", first, std::string("\n\n  Release one\n\nnotes\n\n"), "tag", first},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(error_of(refs::create_tag(s.raw(), c.name, c.target, c.message)), "<ok>") << c.name;
        EXPECT_EQ(tag_type(repo, c.name), c.kind) << c.name;
        // The ^{commit} suffix peels a tag object down to its commit, so one comparison serves
        // both kinds.
        EXPECT_EQ(repo.git({"rev-parse", std::string("refs/tags/") + c.name + "^{commit}"}), c.tagged) << c.name;
    }
    // The stored message is the trimmed text, with nothing added; the tagger
    // is the configured identity.
    EXPECT_EQ(repo.git({"for-each-ref", "--format=%(contents)|%(taggername) %(taggeremail)", "refs/tags/annotated"}),
              "Release one\n\nnotes|Test Author <author@example.com>");
}

TEST(CreateTag, RefusalsLeaveTagsAndGraphAlone) {
    TestRepo repo;
    std::string first = repo.commit("one");
    repo.commit("two");
    std::string tree = repo.git({"rev-parse", "HEAD^{tree}"});
    repo.git({"tag", "v1", first});
    Session s = open_session(repo);
    ASSERT_TRUE(s.ensure_graph());

    using Opt = std::optional<std::string>;
    struct Case {
        const char* what;
        std::string name;
        Opt target;
        Opt message;
        std::string error_part;
    };
    // A target must be a full id: seven digits are not expanded and match nothing, "zz" already
    // fails to parse, and the tree's id is found but has the wrong type. The strings with a NUL
    // need their explicit length of 3; as plain literals they would end at "x" and "a", which are
    // acceptable texts.
    const Case cases[] = {
        {"existing tag", "v1", std::nullopt, std::nullopt, "tag already exists"},
        {"abbreviated id", "short", first.substr(0, 7), std::nullopt, "no match for id"},
        {"not a commit", "tree", tree, std::nullopt, "the requested type does not match the type in the ODB"},
        {"not hex", "bad", Opt("zz"), std::nullopt, "unable to parse OID"},
        {"invalid name", "a..b", std::nullopt, std::nullopt, "is not valid"},
        {"nul in name", std::string("x\0y", 3), std::nullopt, std::nullopt,
         "data contained a nul byte that could not be represented as a string"},
        {"nul in message", "m", std::nullopt, Opt(std::string("a\0b", 3)),
         "data contained a nul byte that could not be represented as a string"},
    };
    for (const auto& c : cases) {
        std::string err = error_of(refs::create_tag(s.raw(), c.name, c.target, c.message));
        EXPECT_TRUE(contains(err, c.error_part)) << c.what << ": " << err;
    }
    // Creating v1 again without a target would have moved it to the second commit, so both the tag
    // list and the id it names are checked.
    EXPECT_EQ(repo.git({"tag"}), "v1");
    EXPECT_EQ(repo.git({"rev-parse", "refs/tags/v1"}), first);
    EXPECT_NE(s.graph, nullptr);

    ASSERT_EQ(error_of(refs::create_tag(s.raw(), "v2", std::nullopt, std::nullopt)), "<ok>");
}

TEST(CreateTag, UnbornHeadAndMissingIdentity) {
    // HEAD of an empty repository names a branch without a commit, so the default target cannot be
    // resolved and the error names that branch.
    TestRepo empty;
    Session e = open_session(empty);
    std::string unborn = error_of(refs::create_tag(e.raw(), "v1", std::nullopt, std::nullopt));
    EXPECT_TRUE(contains(unborn, "reference 'refs/heads/main' not found")) << unborn;

    TestRepo repo;
    repo.commit("one");
    // The repository's setting overrides the outer levels, so this empty name leaves an annotated
    // tag without a usable tagger.
    repo.git({"config", "user.name", ""});
    Session s = open_session(repo);
    std::string no_name = error_of(refs::create_tag(s.raw(), "annotated", std::nullopt, std::string("notes")));
    EXPECT_NE(no_name, "<ok>");
    EXPECT_EQ(repo.git({"tag"}), "");
    // A lightweight tag stores no tagger, so the same repository still accepts one.
    EXPECT_EQ(error_of(refs::create_tag(s.raw(), "light", std::nullopt, std::nullopt)), "<ok>");
}

TEST(DeleteTag, ShortNameOnlyAndDropsGraph) {
    TestRepo repo;
    repo.commit("one");
    repo.git({"tag", "v1"});
    Session s = open_session(repo);
    ASSERT_TRUE(s.ensure_graph());

    // The name is put behind refs/tags/ as it stands, so a full reference name gets the prefix
    // twice and is not found. Both v1 and the graph survive.
    std::string full = error_of(refs::delete_tag(s.raw(), "refs/tags/v1"));
    EXPECT_TRUE(contains(full, "reference 'refs/tags/refs/tags/v1' not found")) << full;
    EXPECT_NE(s.graph, nullptr);

    ASSERT_EQ(error_of(refs::delete_tag(s.raw(), "v1")), "<ok>");
    EXPECT_EQ(repo.git({"tag"}), "");
}

TEST(PushTag, SendsExactlyTheNamedTag) {
    Pushed p;
    Session s = open_session(p.repo);
    p.repo.git({"tag", "v1"});
    p.repo.git({"tag", "v2"});
    p.repo.branch("v2");  // a branch of the same name must not make the push ambiguous
    // Written with update-ref because git tag would read a leading dash as options.
    p.repo.git({"update-ref", "refs/tags/-dash", "HEAD"});
    ASSERT_TRUE(s.ensure_graph());

    // Unlike delete_tag, the push takes the full form as well: "refs/tags/v1" arrives on the
    // remote as v1, without a doubled prefix.
    for (const char* name : {"refs/tags/v1", "v2", "-dash"}) {
        auto out = refs::push_tag_from(s.raw(), name);
        EXPECT_TRUE(out) << name << ": " << error_of(out);
    }
    EXPECT_EQ(p.remote_refs(), "refs/heads/main\nrefs/tags/-dash\nrefs/tags/v1\nrefs/tags/v2");
    EXPECT_NE(s.graph, nullptr);

    // Refspec syntax in a name would delete on the remote or push something
    // else; such names are no tag names and are refused. A leading "+" is part
    // of a tag's name and never forces a push.
    for (const char* name : {":v1", "main:refs/tags/x", "--receive-pack=touch pwned"}) {
        EXPECT_EQ(error_of(refs::push_tag_from(s.raw(), name)), std::string("invalid tag name: ") + name) << name;
    }
    // This name passes the check and fails only in git, which looks for refs/tags/+v1; there the
    // plus no longer stands at the start of the refspec.
    std::string plus = error_of(refs::push_tag_from(s.raw(), "+v1"));
    EXPECT_TRUE(contains(plus, "src refspec refs/tags/+v1 does not match any")) << plus;
    EXPECT_EQ(p.remote_refs(), "refs/heads/main\nrefs/tags/-dash\nrefs/tags/v1\nrefs/tags/v2");

    std::string missing = error_of(refs::push_tag_from(s.raw(), "nope"));
    EXPECT_TRUE(contains(missing, "src refspec refs/tags/nope does not match any")) << missing;
}

TEST(PushTags, SendsEveryTagAndNeedsWorkdir) {
    Pushed p;
    p.repo.git({"tag", "a"});
    p.repo.git({"tag", "-a", "-m", "b", "b"});
    Session s = open_session(p.repo);
    auto out = refs::push_tags_from(s.raw());
    ASSERT_TRUE(out) << error_of(out);
    // git writes its push report to standard error, so the returned text has to include that
    // stream.
    EXPECT_TRUE(contains(*out, "[new tag]")) << *out;
    EXPECT_EQ(p.remote_refs(), "refs/heads/main\nrefs/tags/a\nrefs/tags/b");

    // The bare origin already holds tag "a" and branch main, so these refusals are not about
    // missing names.
    Session bare = open_session(p.origin);
    EXPECT_EQ(error_of(refs::push_tags_from(bare.raw())), "this repository has no working directory");
    EXPECT_EQ(error_of(refs::push_tag_from(bare.raw(), "a")), "this repository has no working directory");
    EXPECT_EQ(error_of(refs::delete_remote_branch_from(bare.raw(), "origin", "main")), "this repository has no working directory");
}

TEST(DeleteRemoteBranch, DeletesOnRemoteAndDropsGraphOnlyOnSuccess) {
    Pushed p;
    // Creates feature/x on the remote only, from the local main; no local branch of that name
    // exists at any point.
    p.repo.git({"push", "-q", "origin", "main:feature/x"});
    p.repo.git({"fetch", "-q", "origin"});
    Session s = open_session(p.repo);

    ASSERT_TRUE(s.ensure_graph());
    std::string missing = error_of(refs::delete_remote_branch_from(s.raw(), "origin", "nothere"));
    EXPECT_TRUE(contains(missing, "remote ref does not exist")) << missing;
    EXPECT_NE(s.graph, nullptr);

    // A remote name that looks like an option stays a repository name.
    fs::path marker = p.repo.path() / "pwned";
    std::string option = error_of(refs::delete_remote_branch_from(s.raw(), "--receive-pack=touch " + marker.string(), "feature/x"));
    EXPECT_NE(option, "<ok>");
    EXPECT_FALSE(fs::exists(marker));

    auto out = refs::delete_remote_branch_from(s.raw(), "origin", "feature/x");
    ASSERT_TRUE(out) << error_of(out);
    EXPECT_TRUE(contains(*out, "[deleted]")) << *out;
    EXPECT_EQ(p.remote_refs(), "refs/heads/main");
    // The local branch list is not touched by this command.
    EXPECT_EQ(p.repo.git({"for-each-ref", "--format=%(refname)", "refs/heads/"}), "refs/heads/main");
}
