#include "core/remotes/submodule.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/base/json.hpp"
#include "tests/support/test_env.hpp"

// Local submodule URLs: the isolated test configuration allows git's file
// transport (protocol.file.allow), which git refuses for submodules by default.

using namespace tw;
using namespace tw::test;

namespace {

struct Library {
    TestRepo repo;
    std::string first, second;
    Library() {
        first = repo.commit("lib one", {{"lib.txt", "1\n"}});
        second = repo.commit("lib two", {{"lib.txt", "2\n"}});
    }
};

// A superproject with a submodule of `lib` at each path, committed.
TestRepo super_with(const Library& lib, const std::vector<std::pair<std::string, std::string>>& name_and_path) {
    TestRepo super;
    super.commit("top", {{"top.txt", "top\n"}});
    for (const auto& [name, path] : name_and_path)
        super.git({"submodule", "add", "-q", "--name", name, lib.repo.str(), path});
    super.git({"commit", "-q", "-m", "submodules"});
    return super;
}

std::vector<SubmoduleInfo> list_ok(const Session& s) {
    auto list = collect_submodules(s.raw());
    if (!list) ADD_FAILURE() << list.error().display();
    return list ? *list : std::vector<SubmoduleInfo>{};
}

}  // namespace

TEST(Submodules, NoSubmodulesIsAnEmptyList) {
    TestRepo repo;
    repo.commit("one");
    auto list = collect_submodules(open_ok(repo.path()).raw());
    ASSERT_TRUE(list);
    EXPECT_EQ(to_json(*list), "[]");
}

TEST(Submodules, StatesFromCheckoutAndWorkingTree) {
    Library lib;
    TestRepo super = super_with(lib, {{"clean", "clean"}, {"dirty", "dirty"}, {"moved", "moved"}});
    write_file(super.path() / "dirty" / "new.txt", "untracked\n");
    sh(super.path() / "moved", {"git", "checkout", "-q", lib.first});

    auto list = list_ok(open_ok(super.path()));
    ASSERT_EQ(list.size(), 3u);
    struct Expect {
        std::string path, workdir_id, status;
    };
    const std::vector<Expect> expected{
        {"clean", lib.second, "clean"}, {"dirty", lib.second, "dirty"}, {"moved", lib.first, "modified"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(list[i].name, expected[i].path);
        EXPECT_EQ(list[i].path, expected[i].path);
        EXPECT_EQ(list[i].url, lib.repo.str());
        EXPECT_EQ(list[i].head_id, lib.second);
        EXPECT_EQ(list[i].workdir_id, expected[i].workdir_id);
        EXPECT_EQ(list[i].status, expected[i].status);
    }
    EXPECT_EQ(to_json(list[0]), "{\"name\":\"clean\",\"path\":\"clean\",\"url\":\"" + lib.repo.str() +
                                    "\",\"headId\":\"" + lib.second + "\",\"workdirId\":\"" + lib.second +
                                    "\",\"status\":\"clean\"}");

    // A clone has the submodules registered but not checked out.
    TestRepo clone = TestRepo::clone_of(super.str());
    for (const auto& sm : list_ok(open_ok(clone.path()))) {
        EXPECT_EQ(sm.status, "uninitialized") << sm.path;
        EXPECT_EQ(sm.workdir_id, std::nullopt);
        EXPECT_EQ(sm.head_id, lib.second);
    }
}

TEST(Submodules, SortedByPathBytesNotByName) {
    Library lib;
    // Names in the reverse of the path order.
    TestRepo super = super_with(lib, {{"n1", "b"}, {"n2", "a/b"}, {"n3", "a-b"}, {"n4", "B"}});
    auto list = list_ok(open_ok(super.path()));
    std::vector<std::string> paths, names;
    for (const auto& sm : list) {
        paths.push_back(sm.path);
        names.push_back(sm.name);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"B", "a-b", "a/b", "b"}));
    EXPECT_EQ(names, (std::vector<std::string>{"n4", "n3", "n2", "n1"}));
}

// Passwords may hold quotes, blanks and "<", which also end words in git's texts.
const std::vector<std::string> kOddPasswords{"secret", "se'cret", "se\"cret", "se cret", "se<cret", "s'e \"c<r@t"};

TEST(Submodules, UrlUserInfoIsNotShown) {
    Library lib;
    TestRepo super = super_with(lib, {{"a", "a"}});
    for (const std::string& password : kOddPasswords) {
        super.git({"config", "-f", ".gitmodules", "submodule.a.url", "https://user:" + password + "@example.com/lib.git"});
        auto list = list_ok(open_ok(super.path()));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].url, "https://example.com/lib.git") << password;
    }
}

TEST(Submodules, AddErrorShowsNoUrlUserInfo) {
    TestRepo super;
    super.commit("top");
    Session s = open_ok(super.path());
    for (const std::string& password : kOddPasswords) {
        // Nothing listens on port 1: git fails at once and quotes the URL.
        auto added = run_submodule_add(s.raw(), "https://user:" + password + "@127.0.0.1:1/lib.git", "lib");
        ASSERT_FALSE(added) << password;
        const std::string text = added.error().display();
        EXPECT_TRUE(contains(text, "https://127.0.0.1:1/lib.git")) << text;
        EXPECT_FALSE(contains(text, "cret")) << text;
        EXPECT_FALSE(contains(text, "user")) << text;
    }
}

TEST(Submodules, AddChecksItsArgumentsThenRunsGit) {
    Library lib;
    TestRepo super;
    super.commit("top");
    Session s = open_ok(super.path());
    struct Case {
        std::string url, path, error;
    };
    const std::vector<Case> refused{
        {"  ", "lib", "submodule needs a URL and a path"},
        {lib.repo.str(), "\t", "submodule needs a URL and a path"},
        {"--upload-pack=touch pwned", "lib", "submodule URL must not start with \"-\""},
    };
    for (const auto& c : refused) EXPECT_EQ(error_of(run_submodule_add(s.raw(), c.url, c.path)), c.error);
    EXPECT_FALSE(fs::exists(super.path() / ".gitmodules"));

    ASSERT_EQ(error_of(run_submodule_add(s.raw(), lib.repo.str(), "libs/a")), "<ok>");
    auto list = list_ok(s);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, "libs/a");
    EXPECT_EQ(list[0].workdir_id, lib.second);

    // git's own refusal is the answer.
    auto again = run_submodule_add(s.raw(), lib.repo.str(), "libs/a");
    EXPECT_TRUE(contains(error_of(again), "already exists")) << error_of(again);
}

TEST(Submodules, UpdateOneAllOrNoneByLiteralPath) {
    Library lib;
    TestRepo super = super_with(lib, {{"a", "a"}, {"b", "b"}});
    TestRepo clone = TestRepo::clone_of(super.str());
    Session s = open_ok(clone.path());
    auto states = [&] {
        std::string out;
        for (const auto& sm : list_ok(s)) out += sm.path + "=" + sm.status + " ";
        return out;
    };
    ASSERT_TRUE(s.ensure_graph());

    // A pattern character is part of the path, so "*" names no submodule.
    EXPECT_FALSE(run_submodule_update(s.raw(), std::string("*")));
    EXPECT_EQ(states(), "a=uninitialized b=uninitialized ");
    // An empty path is still passed on; git refuses it.
    EXPECT_FALSE(run_submodule_update(s.raw(), std::string("")));

    ASSERT_EQ(error_of(run_submodule_update(s.raw(), std::string("b"))), "<ok>");
    EXPECT_EQ(states(), "a=uninitialized b=clean ");
    ASSERT_EQ(error_of(run_submodule_update(s.raw(), std::nullopt)), "<ok>");
    EXPECT_EQ(states(), "a=clean b=clean ");
    EXPECT_NE(s.graph, nullptr);
}

TEST(Submodules, SyncCopiesUrlsIntoTheConfiguration) {
    Library lib;
    TestRepo super = super_with(lib, {{"a", "a"}});
    TestRepo moved = TestRepo::clone_of(lib.repo.str());
    super.git({"config", "-f", ".gitmodules", "submodule.a.url", moved.str()});
    Session s = open_ok(super.path());
    ASSERT_EQ(error_of(run_submodule_sync(s.raw())), "<ok>");
    EXPECT_EQ(super.git({"config", "submodule.a.url"}), moved.str());
    EXPECT_EQ(sh(super.path() / "a", {"git", "config", "remote.origin.url"}), moved.str() + "\n");
}

TEST(Submodules, BareRepositoryRunsNothing) {
    TestRepo bare = TestRepo::bare();
    Session s = open_ok(bare.path());
    const std::vector<std::function<Result<std::string>()>> ops{
        [&] { return run_submodule_add(s.raw(), "/some/url", "lib"); },
        [&] { return run_submodule_update(s.raw(), std::nullopt); },
        [&] { return run_submodule_sync(s.raw()); },
    };
    for (const auto& op : ops) EXPECT_EQ(error_of(op()), "this repository has no working directory");
    EXPECT_EQ(error_of(run_submodule_add(s.raw(), " ", "lib")), "submodule needs a URL and a path");
}
