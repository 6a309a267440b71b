#include "core/head_walk.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/git2.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using tw::test::TestRepo;

namespace {

// One commit of a generated history: its parents (earlier commits, by index)
// and its committer time.
struct GenCommit {
    std::vector<size_t> parents;
    int64_t time;
};

// Writes the history into `repo` with fast-import; main ends at the last commit.
void import_history(const TestRepo& repo, const std::vector<GenCommit>& commits) {
    std::string stream;
    for (size_t i = 0; i < commits.size(); ++i) {
        const std::string msg = "c" + std::to_string(i);
        stream += "commit refs/heads/main\nmark :" + std::to_string(i + 1) + "\n";
        stream += "committer T <t@example.com> " + std::to_string(commits[i].time) + " +0000\n";
        stream += "data " + std::to_string(msg.size()) + "\n" + msg + "\n";
        // Only the first commit is a root: a new branch has no implicit parent.
        const auto& ps = commits[i].parents;
        if (!ps.empty()) {
            stream += "from :" + std::to_string(ps[0] + 1) + "\n";
            for (size_t k = 1; k < ps.size(); ++k) stream += "merge :" + std::to_string(ps[k] + 1) + "\n";
        }
        stream += "M 100644 inline f\ndata " + std::to_string(msg.size()) + "\n" + msg + "\n\n";
    }
    repo.git({"fast-import", "--quiet"}, stream + "done\n");
    repo.git({"reset", "-q", "--hard", "main"});
}

std::vector<std::string> walk_all(git_repository* repo, uint64_t* reads = nullptr, size_t limit = SIZE_MAX) {
    std::vector<std::string> ids;
    auto walk = HeadWalk::start(repo);
    if (!walk) {
        ADD_FAILURE() << walk.error().display();
        return ids;
    }
    while (ids.size() < limit) {
        auto next = walk->next();
        if (!next) {
            ADD_FAILURE() << next.error().display();
            break;
        }
        if (!*next) break;
        ids.push_back(oid_hex(**next));
    }
    if (reads) *reads = walk->commits_read();
    return ids;
}


// A random history with merges, an hour between commits, each commit's time
// lowered by up to `skew` (so a parent can be newer than its child).
std::vector<GenCommit> random_history(std::mt19937& rng, size_t n, int64_t skew) {
    std::vector<GenCommit> commits;
    std::vector<int64_t> offsets(n);
    std::uniform_int_distribution<int64_t> jitter(0, skew);
    for (size_t i = 0; i < n; ++i) offsets[i] = int64_t(i) * 3600 - (skew > 0 ? jitter(rng) : 0);
    for (size_t i = 0; i < n; ++i) {
        GenCommit c;
        c.time = 1600000000 + offsets[i];
        if (i > 0) {
            c.parents.push_back(i - 1 - rng() % std::min<size_t>(i, 4));
            if (i > 3 && rng() % 4 == 0) {
                size_t other = i - 1 - rng() % std::min<size_t>(i, 12);
                if (other != c.parents[0]) c.parents.push_back(other);
            }
        }
        commits.push_back(std::move(c));
    }
    return commits;
}

// `n` commits in a line, each `spacing` seconds after its parent.
std::vector<GenCommit> chain(size_t n, int64_t spacing) {
    std::vector<GenCommit> commits;
    for (size_t i = 0; i < n; ++i) {
        GenCommit c;
        if (i > 0) c.parents.push_back(i - 1);
        c.time = 1600000000 + int64_t(i) * spacing;
        commits.push_back(c);
    }
    return commits;
}

}  // namespace

// The walk hands out exactly libgit2's topological and time order, on random
// histories with merges and clocks running back: by hours (within the
// allowance), and by weeks with the commit-graph file's levels to rely on.
TEST(HeadWalk, OrderIsTheFullTopologicalSort) {
    std::mt19937 rng(7);
    struct {
        const char* name;
        int64_t skew;
        bool commit_graph;
    } cases[] = {
        {"ordered clocks", 0, false},
        {"clocks back by hours", 6 * 3600, false},
        {"clocks back by weeks, commit-graph", 21 * 86400, true},
        {"ordered clocks, commit-graph", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 3; ++round) {
            TestRepo repo;
            import_history(repo, random_history(rng, 80, c.skew));
            if (c.commit_graph) repo.git({"commit-graph", "write", "--reachable"});
            auto git2 = tw::test::open_git2(repo.path());
            std::vector<std::string> expected = tw::test::libgit2_head_walk(git2.get());
            ASSERT_GT(expected.size(), 20u);
            EXPECT_EQ(walk_all(git2.get()), expected);
        }
    }
}

// A clock that ran back by more than the allowance, where the walk reads it,
// makes the walk read everything before it answers.
TEST(HeadWalk, AClockFarBehindIsSortedAfterReadingEverything) {
    // 0 <- 1 <- 2 <- 5 (merging 4), 0 <- 3 <- 4; commit 2 is a week newer
    // than its child 5, and 1 is older than 3 and 4.
    std::vector<GenCommit> commits = {
        {{}, 1000000}, {{0}, 1100000}, {{1}, 2000000}, {{0}, 1150000}, {{3}, 1200000}, {{2, 4}, 1300000},
    };
    TestRepo repo;
    import_history(repo, commits);
    auto git2 = tw::test::open_git2(repo.path());
    uint64_t reads = 0;
    EXPECT_EQ(walk_all(git2.get(), &reads), tw::test::libgit2_head_walk(git2.get()));
    EXPECT_EQ(reads, 6u);
}

// Asking for the newest commits reads a few commits past them, not the
// history: by the committer times alone, and by the commit-graph levels.
TEST(HeadWalk, ReadsOnlyAsFarAsTheAnswerNeeds) {
    std::vector<GenCommit> commits = chain(300, 2 * kClockSkewAllowance);
    TestRepo repo;
    import_history(repo, commits);
    for (bool commit_graph : {false, true}) {
        SCOPED_TRACE(commit_graph ? "commit-graph" : "times");
        if (commit_graph) repo.git({"commit-graph", "write", "--reachable"});
        auto git2 = tw::test::open_git2(repo.path());
        uint64_t reads = 0;
        std::vector<std::string> first = walk_all(git2.get(), &reads, 5);
        ASSERT_EQ(first.size(), 5u);
        EXPECT_EQ(first[0], repo.head());
        EXPECT_LE(reads, 7u);
    }
}

// Commits a minute apart: the newest comes without reading ahead, however many
// of the commits below it could still be out of order.
TEST(HeadWalk, TheNewestCommitNeedsNoReadingAhead) {
    std::vector<GenCommit> commits = chain(300, 60);
    TestRepo repo;
    import_history(repo, commits);
    auto git2 = tw::test::open_git2(repo.path());
    uint64_t reads = 0;
    std::vector<std::string> first = walk_all(git2.get(), &reads, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], repo.head());
    EXPECT_LE(reads, 2u);
    EXPECT_EQ(walk_all(git2.get()), tw::test::libgit2_head_walk(git2.get()));
}
