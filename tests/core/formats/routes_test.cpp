#include "core/formats/routes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/formats/commit_graph_file.hpp"
#include "core/formats/commit_reader.hpp"
#include "core/formats/index_file.hpp"
#include "core/formats/pack_list.hpp"
#include "core/formats/pack_objects.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using tw::test::TestRepo;

// This suite runs with the own readers on and again with them off: the switch
// follows the environment, every reader reads with it off and none with it
// on, and a commit reads the same either way.
TEST(Libgit2Routes, TheSwitchTurnsEveryOwnReaderOff) {
    const char* variable = std::getenv(kLibgit2RoutesVariable);
    const bool own = !(variable != nullptr && std::strcmp(variable, "1") == 0);
    EXPECT_EQ(libgit2_routes_only(), !own);

    TestRepo repo;
    repo.commit("one", {{"a.txt", "a\n"}});
    const std::string head_hex = repo.commit("two", {{"b.txt", "b\n"}});
    repo.git({"repack", "-adq"});
    repo.git({"commit-graph", "write", "--reachable"});
    RepoPtr git2 = tw::test::open_git2(repo.path());
    git_oid head;
    ASSERT_EQ(git_oid_fromstr(&head, head_hex.c_str()), 0);

    EXPECT_EQ(PackList::of(git2.get())->packs().size(), own ? 1u : 0u);
    EXPECT_EQ(CommitGraphFile::load(git2.get()).empty(), !own);
    EXPECT_EQ(CommitLevels::load(git2.get()).empty(), !own);
    IndexFile index;
    EXPECT_EQ(index.load((repo.path() / ".git/index").string()), own);
    PackObjects packs(git2.get());
    git_object_t type = GIT_OBJECT_INVALID;
    std::string_view bytes;
    EXPECT_EQ(packs.read(head, type, bytes), own);
    RawCommitSource source(git2.get(), /*pack_files=*/true);
    std::string raw;
    EXPECT_EQ(source.read(head, raw), own);
    CommitHeader header;
    EXPECT_EQ(source.read_header(head, header), own);

    CommitReader reader(git2.get(), /*pack_files=*/true);
    std::vector<git_oid> parents;
    int64_t time = 0;
    ASSERT_EQ(reader.read(head, parents, time), CommitReader::Outcome::Commit);
    ASSERT_EQ(parents.size(), 1u);
    EXPECT_EQ(oid_hex(parents[0]), repo.git({"rev-parse", "HEAD~1"}));
    EXPECT_EQ(std::to_string(time), repo.git({"log", "-1", "--format=%ct"}));
}
