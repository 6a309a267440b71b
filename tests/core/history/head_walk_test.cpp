#include "core/history/head_walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/history/file_history.hpp"
#include "core/base/git2.hpp"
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
    std::vector<GenCommit> commits = chain(300, 2 * 86400);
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

namespace {

// Commit message -> id for the commits main reaches (import_history names
// commit i "c<i>").
std::map<std::string, std::string> ids_by_message(const TestRepo& repo) {
    std::map<std::string, std::string> ids;
    std::istringstream lines(repo.git({"log", "--format=%s %H", "main"}));
    std::string message, id;
    while (lines >> message >> id) ids[message] = id;
    return ids;
}

// Checks that `walked` lists exactly the commits main reaches, each after all
// of its children (git's own order among several allowed ones is not asked for).
void expect_children_first(const TestRepo& repo, const std::vector<std::string>& walked) {
    std::map<std::string, size_t> place;
    for (size_t i = 0; i < walked.size(); ++i) place[walked[i]] = i;
    EXPECT_EQ(place.size(), walked.size()) << "a commit handed out twice";
    std::istringstream lines(repo.git({"rev-list", "--topo-order", "--parents", "main"}));
    std::string line;
    size_t count = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string child, parent;
        fields >> child;
        ++count;
        auto at = place.find(child);
        if (at == place.end()) {
            ADD_FAILURE() << "missing " << child;
            continue;
        }
        while (fields >> parent) {
            auto p = place.find(parent);
            if (p != place.end() && p->second < at->second) {
                ADD_FAILURE() << "parent " << parent << " before its child " << child;
            }
        }
    }
    EXPECT_EQ(count, walked.size());
}

enum class Clocks { SlightSkew, RunsYearsBehind, Random };

// A random history: a main line, and side branches that fork from it and
// merge back, with committer times as `clocks` says. Commits dated years
// behind come in runs at the tips of side branches, where a walk meets them
// before the newer commits below them.
std::vector<GenCommit> skewed_history(std::mt19937& rng, size_t n, Clocks clocks) {
    struct Branch {
        size_t tip;
        bool behind;
    };
    std::vector<GenCommit> commits(1, GenCommit{{}, 0});
    std::vector<bool> behind(1, false);
    std::vector<size_t> mains(1, 0);
    std::vector<Branch> open;
    auto add = [&](std::vector<size_t> parents, bool late) {
        commits.push_back(GenCommit{std::move(parents), 0});
        behind.push_back(late);
        return commits.size() - 1;
    };
    while (commits.size() < n) {
        const uint32_t roll = rng() % 10;
        if (roll < 2 && open.size() < 4) {
            size_t from = mains[mains.size() - 1 - rng() % std::min<size_t>(mains.size(), 5)];
            open.push_back(Branch{add({from}, false), false});
        } else if (roll < 6 && !open.empty()) {
            Branch& b = open[rng() % open.size()];
            if (!b.behind && rng() % 3 == 0) b.behind = true;
            b.tip = add({b.tip}, b.behind);
        } else if (roll < 8 && !open.empty()) {
            size_t k = rng() % open.size();
            mains.push_back(add({mains.back(), open[k].tip}, false));
            open.erase(open.begin() + long(k));
        } else {
            mains.push_back(add({mains.back()}, false));
        }
    }
    for (const Branch& b : open) mains.push_back(add({mains.back(), b.tip}, false));
    const int64_t base = 1600000000;
    const int64_t year = 365 * 86400;
    for (size_t i = 0; i < commits.size(); ++i) {
        const int64_t ordered = base + int64_t(i) * 3600;
        switch (clocks) {
            case Clocks::SlightSkew:  // back by up to three days
                commits[i].time = ordered - int64_t(rng() % (3 * 86400));
                break;
            case Clocks::RunsYearsBehind:
                commits[i].time = behind[i] ? ordered - 3 * year - int64_t(rng() % 86400) : ordered;
                break;
            case Clocks::Random:
                commits[i].time = base + int64_t(rng() % uint64_t(10 * year));
                break;
        }
    }
    return commits;
}

}  // namespace

// A side branch whose clocks ran weeks behind: no commit comes before any of
// its children, in the walk and in the file history built on it.
TEST(HeadWalk, ACommitNeverComesBeforeItsChildrenWhateverTheClocks) {
    const int64_t day = 86400, jan1 = 1704067200;
    // R <- P <- X on main; P <- C <- U <- V on a side branch; M merges X and V.
    enum { R, P, X, C, U, V, M };
    std::vector<GenCommit> commits = {
        {{}, jan1},           {{R}, jan1 + 10 * day}, {{P}, jan1 + 30 * day},   {{P}, jan1 + 20 * day},
        {{C}, jan1 + day},    {{U}, jan1 + 2 * day},  {{X, V}, jan1 + 31 * day},
    };
    TestRepo repo;
    import_history(repo, commits);
    auto ids = ids_by_message(repo);
    // Among the commits whose children are all out, the newest goes first.
    std::vector<std::string> expected;
    for (int i : {M, X, V, U, C, P, R}) expected.push_back(ids["c" + std::to_string(i)]);
    auto git2 = tw::test::open_git2(repo.path());
    EXPECT_EQ(walk_all(git2.get()), expected);
    auto history = walk_file_history(git2.get(), "f", 100);
    ASSERT_TRUE(history) << history.error().display();
    std::vector<std::string> listed;
    for (const auto& s : *history) listed.push_back(s.id);
    EXPECT_EQ(listed, expected);
}

// Random histories with clocks slightly off, with runs of commits dated years
// behind, and with random dates; without and with a commit-graph file that
// lists only an older part of the history. TW_WALK_ROUNDS asks for more.
TEST(HeadWalk, RandomClocksNeverPutAParentBeforeItsChild) {
    int rounds = 30;
    if (const char* env = std::getenv("TW_WALK_ROUNDS")) rounds = std::max(1, std::atoi(env));
    std::mt19937 rng(31);
    const Clocks all[] = {Clocks::SlightSkew, Clocks::RunsYearsBehind, Clocks::Random};
    for (int round = 0; round < rounds; ++round) {
        const Clocks clocks = all[round % 3];
        const bool partial_graph = (round / 3) % 2 == 1;
        SCOPED_TRACE("round " + std::to_string(round) + (partial_graph ? ", partial commit-graph" : ""));
        TestRepo repo;
        import_history(repo, skewed_history(rng, 60, clocks));
        if (partial_graph) {
            repo.git({"commit-graph", "write", "--stdin-commits"}, repo.git({"rev-parse", "main~8"}));
        }
        auto git2 = tw::test::open_git2(repo.path());
        expect_children_first(repo, walk_all(git2.get()));
        if (HasFailure()) break;
    }
}
