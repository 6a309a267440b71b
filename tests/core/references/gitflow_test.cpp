/*
 * Checks how Git Flow settings are read and written and how its branches are started and finished,
 * in repositories made with git and inspected with git afterwards. The branch names and prefixes
 * come from gitflow.* configuration keys, so a test steers the code by setting those keys first. A
 * finish test goes through a fixed order: start the branch, commit on it while it is checked out,
 * finish it, then look at merge parents, tags and the branches left. The Flow fixture opens a new
 * repository handle for each start and finish, so what git wrote in between is read afresh.
 * Refusals are compared with refs, HEAD and configuration recorded beforehand.
 */
#include "core/references/gitflow.hpp"

#include <gtest/gtest.h>

#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

namespace {

// Puts the settings into one line with single spaces between them, so an empty prefix shows up as
// two spaces in a row. The first word tells whether the repository counts as initialized.
std::string config_text(const GitFlowConfig& c) {
    return std::string(c.initialized ? "init " : "new ") + c.master_branch + " " + c.develop_branch + " " +
           c.feature_prefix + " " + c.release_prefix + " " + c.hotfix_prefix + " " + c.version_tag_prefix;
}

// A failed read gives its error text instead, so a comparison with the expected line fails with
// the reason in view.
std::string read_config(const TestRepo& repo) {
    auto handle = open_git2(repo.path());
    auto config = read_gitflow_config(handle.get());
    return config ? config_text(*config) : config.error().display();
}

// The Git Flow keys of the repository's own configuration file, as git lists them.
std::string local_keys(const TestRepo& repo) {
    std::string out;
    // git exits with a failure code when no key matches, so the code is ignored here and an empty
    // result means that there are no such keys. --local leaves out the user's global file.
    repo.git_status({"config", "--local", "--get-regexp", "^gitflow\\."}, &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// git lists the branches sorted by name, which the expected texts rely on.
std::string branches(const TestRepo& repo) { return repo.git({"branch", "--format=%(refname:short)"}); }
std::string tags(const TestRepo& repo) { return repo.git({"tag", "--list"}); }
// Works only while HEAD is on a branch, since symbolic-ref fails on a detached HEAD.
std::string current(const TestRepo& repo) { return repo.git({"symbolic-ref", "--short", "HEAD"}); }
// The parent ids are separated by a space, the branch merged into first and the merged one second.
// A single id would mean that no merge commit was made.
std::string parents(const TestRepo& repo, const std::string& rev) { return repo.git({"log", "-1", "--format=%P", rev}); }
std::string subject(const TestRepo& repo, const std::string& rev) { return repo.git({"log", "-1", "--format=%s", rev}); }
std::string id(const TestRepo& repo, const std::string& rev) { return repo.git({"rev-parse", rev}); }

// Uses a handle of its own, so the answer comes from what is on disk and not from a handle used
// before.
int state_of(const TestRepo& repo) {
    auto handle = open_git2(repo.path());
    return git_repository_state(handle.get());
}

// git lists keys in the order in which they stand in the file, so this text fixes the order of
// writing as well as the values.
constexpr const char* kDefaultKeys =
    "gitflow.branch.master main\n"
    "gitflow.branch.develop develop\n"
    "gitflow.prefix.feature feature/\n"
    "gitflow.prefix.release release/\n"
    "gitflow.prefix.hotfix hotfix/\n"
    "gitflow.prefix.versiontag v";

// main with one commit, develop one commit further, the names written.
struct Flow {
    TestRepo repo;
    std::string base, develop_work;
    // Leaves develop checked out, one commit ahead of main. A branch started from main has base as
    // its tip, one started from develop has develop_work, which is how the tests tell the two
    // apart.
    Flow() {
        base = repo.commit("base", {{"base.txt", "base\n"}});
        repo.branch("develop");
        repo.checkout("develop");
        develop_work = repo.commit("develop work", {{"dev.txt", "dev\n"}});
        // Only the two branch names are set. The prefixes are left to their defaults until a test
        // writes one.
        repo.git({"config", "gitflow.branch.master", "main"});
        repo.git({"config", "gitflow.branch.develop", "develop"});
    }

    // A success carries the full name of the new branch, prefix included.
    Result<std::string> start(const std::string& kind, const std::string& name) {
        auto handle = open_git2(repo.path());
        return start_gitflow_branch(handle.get(), kind, name);
    }
    // Without a message a release or hotfix tag gets a default text, and without keep the finished
    // branch is deleted.
    Status finish(const std::string& kind, const std::string& name, std::optional<std::string> message = {},
                  std::optional<bool> keep = {}) {
        auto handle = open_git2(repo.path());
        return finish_gitflow_branch(handle.get(), kind, name, message, keep);
    }
};

}  // namespace

TEST(GitFlowConfigRead, DefaultsAndWhatCountsAsInitialized) {
    TestRepo only_main;
    only_main.commit("base");
    EXPECT_EQ(read_config(only_main), "new main develop feature/ release/ hotfix/ v");

    TestRepo both;
    both.commit("base");
    both.branch("master");
    // With both main and master present, main is taken as production.
    EXPECT_EQ(read_config(both), "new main develop feature/ release/ hotfix/ v");

    // A remote-tracking main is no local branch.
    TestRepo trunk("trunk");
    trunk.commit("base");
    trunk.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
    // The repository's only local branch is trunk, so neither usual name is found and the
    // production name falls back to master, although no such branch exists.
    EXPECT_EQ(read_config(trunk), "new master develop feature/ release/ hotfix/ v");

    // A local development branch alone makes it initialized.
    only_main.branch("develop");
    // The names are the same as in the first read; only the first word has changed from new to
    // init.
    EXPECT_EQ(read_config(only_main), "init main develop feature/ release/ hotfix/ v");

    // Values are used as they stand: an empty prefix stays empty.
    trunk.git({"config", "gitflow.prefix.feature", ""});
    trunk.git({"config", "gitflow.prefix.versiontag", "release-"});
    EXPECT_EQ(read_config(trunk), "new master develop  release/ hotfix/ release-");
}

TEST(GitFlowConfigRead, AKeyInTheUsersGlobalFileCounts) {
    TestRepo repo;
    repo.commit("base");
    repo.git({"config", "--global", "gitflow.branch.develop", "dev"});
    const std::string read = read_config(repo);
    // Removed straight after the read, because other repositories that use the same global file
    // would otherwise get dev as well.
    repo.git({"config", "--global", "--unset", "gitflow.branch.develop"});
    // No branch dev exists here, so the key alone is enough to count as initialized.
    EXPECT_EQ(read, "init main dev feature/ release/ hotfix/ v");
}

TEST(GitFlowInit, WritesTheNamesAndCreatesTheDevelopmentBranchAtProduction) {
    TestRepo repo;
    const std::string base = repo.commit("base", {{"a.txt", "a\n"}});
    repo.branch("side");
    // HEAD is put on another branch with a commit of its own. A development branch made from HEAD
    // instead of from production would then have the wrong commit.
    repo.checkout("side");
    repo.commit("side work", {{"b.txt", "b\n"}});
    auto handle = open_git2(repo.path());

    auto config = read_gitflow_config(handle.get());
    ASSERT_TRUE(config);
    ASSERT_TRUE(init_gitflow(handle.get(), *config));
    EXPECT_EQ(local_keys(repo), kDefaultKeys);
    EXPECT_EQ(id(repo, "develop"), base);
    // Initializing creates develop but does not switch to it.
    EXPECT_EQ(current(repo), "side");
    EXPECT_EQ(read_config(repo), "init main develop feature/ release/ hotfix/ v");

    // An existing development branch is never moved; new names are written.
    repo.git({"branch", "-f", "develop", "side"});
    const std::string develop = id(repo, "develop");
    GitFlowConfig renamed = *config;
    renamed.feature_prefix = "feat-";
    ASSERT_TRUE(init_gitflow(handle.get(), renamed));
    EXPECT_EQ(id(repo, "develop"), develop);
    EXPECT_TRUE(contains(local_keys(repo), "gitflow.prefix.feature feat-")) << local_keys(repo);
}

TEST(GitFlowInit, WithoutEitherBranchFailsAndKeepsTheNamesWritten) {
    TestRepo repo;  // no commit: main does not exist yet
    auto handle = open_git2(repo.path());
    GitFlowConfig config{false, "main", "develop", "feature/", "release/", "hotfix/", "v"};
    // main is only the name that HEAD will use for a first commit, so there is nothing to create
    // develop from. The keys are written before this is found out, and they stay.
    EXPECT_EQ(error_of(init_gitflow(handle.get(), config)), "Production branch 'main' not found to branch 'develop' from");
    EXPECT_EQ(local_keys(repo), kDefaultKeys);
    EXPECT_EQ(branches(repo), "");
}

TEST(GitFlowStart, CreatesTheBranchFromItsBaseAndChecksItOut) {
    Flow f;
    // Space around the name is dropped, and a prefix that is there already is not added again: the
    // result is feature/login and not feature/feature/login.
    auto feature = f.start("feature", "  feature/login \t");
    ASSERT_TRUE(feature) << feature.error().display();
    EXPECT_EQ(*feature, "feature/login");
    EXPECT_EQ(current(f.repo), "feature/login");
    EXPECT_EQ(f.repo.head(), f.develop_work);

    auto release = f.start("release", "1.2.0");
    ASSERT_TRUE(release) << release.error().display();
    EXPECT_EQ(*release, "release/1.2.0");
    // A release starts from develop, as the feature did.
    EXPECT_EQ(f.repo.head(), f.develop_work);

    auto hotfix = f.start("hotfix", " 1.0.1");
    ASSERT_TRUE(hotfix) << hotfix.error().display();
    EXPECT_EQ(current(f.repo), "hotfix/1.0.1");
    // The hotfix starts from main: HEAD was at develop_work before the call and is at base after
    // it.
    EXPECT_EQ(f.repo.head(), f.base);

    // A branch that exists already: git's text, and nothing moves.
    f.repo.checkout("develop");
    const std::string before = branches(f.repo);
    auto again = f.start("feature", "login");
    ASSERT_FALSE(again);
    EXPECT_TRUE(contains(again.error().display(), "already exists")) << again.error().display();
    EXPECT_EQ(branches(f.repo), before);
    EXPECT_EQ(current(f.repo), "develop");
}

TEST(GitFlowStart, AFeatureInAnUninitializedRepositorySetsUpTheModelFirst) {
    TestRepo repo;
    const std::string base = repo.commit("base");
    auto handle = open_git2(repo.path());
    // There are no keys and no develop yet. The start writes the default names, creates develop at
    // main's commit and only then makes the feature branch from it.
    auto started = start_gitflow_branch(handle.get(), "feature", "x");
    ASSERT_TRUE(started) << started.error().display();
    EXPECT_EQ(local_keys(repo), kDefaultKeys);
    EXPECT_EQ(branches(repo), "develop\nfeature/x\nmain");
    EXPECT_EQ(id(repo, "develop"), base);
    EXPECT_EQ(current(repo), "feature/x");
}

TEST(GitFlowFinish, FeatureMergesIntoDevelopmentAndDeletesTheBranch) {
    Flow f;
    ASSERT_TRUE(f.start("feature", "login"));
    // The start has checked out feature/login, so this commit lands there.
    const std::string work = f.repo.commit("login work", {{"login.txt", "login\n"}});

    // A tag message is not used for a feature.
    ASSERT_TRUE(f.finish("feature", "feature/login", "ignored"));
    EXPECT_EQ(current(f.repo), "develop");
    // develop has not moved since the start, so git could have fast-forwarded. Two parents show
    // that a merge commit is made all the same, which keeps the feature visible in the history.
    EXPECT_EQ(parents(f.repo, "develop"), f.develop_work + " " + work);
    EXPECT_EQ(subject(f.repo, "develop"), "Merge branch 'feature/login' into develop");
    EXPECT_EQ(branches(f.repo), "develop\nmain");
    EXPECT_EQ(tags(f.repo), "");
    // A feature never reaches production, so main stays where it was.
    EXPECT_EQ(id(f.repo, "main"), f.base);
}

TEST(GitFlowFinish, ReleaseMergesIntoProductionTagsAndMergesBack) {
    Flow f;
    ASSERT_TRUE(f.start("release", "1.2.0"));
    const std::string work = f.repo.commit("bump", {{"VERSION", "1.2.0\n"}});

    ASSERT_TRUE(f.finish("release", "1.2.0"));
    // Kept so that the tag can be compared with exactly this merge.
    const std::string main_merge = id(f.repo, "main");
    EXPECT_EQ(parents(f.repo, "main"), f.base + " " + work);
    EXPECT_EQ(subject(f.repo, "main"), "Merge branch 'release/1.2.0' into main");
    EXPECT_EQ(tags(f.repo), "v1.2.0");
    // An annotated tag is an object of its own and answers "tag"; a lightweight one would answer
    // "commit".
    EXPECT_EQ(f.repo.git({"cat-file", "-t", "v1.2.0"}), "tag");
    EXPECT_EQ(f.repo.git({"tag", "-l", "--format=%(contents:subject)", "v1.2.0"}), "Release v1.2.0");
    // The tag stands on the merge in main, not on the release branch's own commit and not on the
    // merge in develop.
    EXPECT_EQ(id(f.repo, "v1.2.0^{commit}"), main_merge);
    // The second parent is the release commit itself, so it is the branch that is merged back and
    // not main with its merge commit.
    EXPECT_EQ(parents(f.repo, "develop"), f.develop_work + " " + work);
    EXPECT_EQ(subject(f.repo, "develop"), "Merge branch 'release/1.2.0' into develop");
    EXPECT_EQ(current(f.repo), "develop");
    EXPECT_EQ(branches(f.repo), "develop\nmain");
}

TEST(GitFlowFinish, HotfixTagsWithTheGivenMessageAndMergesBackOnlyIntoAnExistingDevelopment) {
    Flow f;
    ASSERT_TRUE(f.start("hotfix", "1.0.1"));
    const std::string fix = f.repo.commit("fix", {{"fix.txt", "fix\n"}});
    // The given message replaces the default text, which would have been "Hotfix v1.0.1".
    ASSERT_TRUE(f.finish("hotfix", "1.0.1", "Security fix"));
    EXPECT_EQ(parents(f.repo, "main"), f.base + " " + fix);
    EXPECT_EQ(f.repo.git({"tag", "-l", "--format=%(contents:subject)", "v1.0.1"}), "Security fix");
    EXPECT_EQ(subject(f.repo, "develop"), "Merge branch 'hotfix/1.0.1' into develop");
    EXPECT_EQ(current(f.repo), "develop");
    EXPECT_EQ(branches(f.repo), "develop\nmain");

    // Without a development branch the finish ends on production.
    TestRepo repo;
    const std::string base = repo.commit("base");
    // Made with git directly, without a start and without any gitflow key. The default names and
    // prefixes are enough for the finish to find the branch and its target.
    repo.git({"checkout", "-q", "-b", "hotfix/2.0.1"});
    const std::string fix2 = repo.commit("fix2", {{"f.txt", "f\n"}});
    auto handle = open_git2(repo.path());
    // No develop exists, so the merge back is left out. That is no error, and the branch is
    // deleted all the same.
    ASSERT_TRUE(finish_gitflow_branch(handle.get(), "hotfix", "2.0.1", std::nullopt, std::nullopt));
    EXPECT_EQ(parents(repo, "main"), base + " " + fix2);
    EXPECT_EQ(repo.git({"tag", "-l", "--format=%(contents:subject)", "v2.0.1"}), "Hotfix v2.0.1");
    EXPECT_EQ(current(repo), "main");
    EXPECT_EQ(branches(repo), "main");
}

TEST(GitFlowFinish, KeepBranchLeavesTheFinishedBranch) {
    Flow f;
    ASSERT_TRUE(f.start("release", "3.0"));
    const std::string work = f.repo.commit("work", {{"w.txt", "w\n"}});
    // Keeping the branch changes only the last step. The merges and the tag are made as usual and
    // HEAD still ends on develop.
    ASSERT_TRUE(f.finish("release", "3.0", std::nullopt, true));
    EXPECT_EQ(branches(f.repo), "develop\nmain\nrelease/3.0");
    EXPECT_EQ(id(f.repo, "release/3.0"), work);
    EXPECT_EQ(tags(f.repo), "v3.0");
    EXPECT_EQ(current(f.repo), "develop");

    // false deletes as an absent value does.
    ASSERT_TRUE(f.start("feature", "y"));
    f.repo.commit("y", {{"y.txt", "y\n"}});
    ASSERT_TRUE(f.finish("feature", "y", std::nullopt, false));
    // feature/y is gone, while release/3.0 is still there from the finish that kept it.
    EXPECT_EQ(branches(f.repo), "develop\nmain\nrelease/3.0");
}

TEST(GitFlowFinish, AConflictStopsWithGitsTextAndLeavesTheMergeToResolve) {
    Flow f;
    f.repo.checkout("main");
    // main and the release branch change the same line of base.txt in different ways, so merging
    // the release into main cannot succeed by itself.
    const std::string main_work = f.repo.commit("main edit", {{"base.txt", "main side\n"}});
    f.repo.checkout("develop");
    ASSERT_TRUE(f.start("release", "1.0"));
    const std::string work = f.repo.commit("release edit", {{"base.txt", "release side\n"}});

    auto r = f.finish("release", "1.0");
    ASSERT_FALSE(r);
    EXPECT_TRUE(contains(r.error().display(), "CONFLICT (content): Merge conflict in base.txt")) << r.error().display();
    // The finish stops at its first merge. HEAD is on main with the merge still open, and no tag,
    // merge into develop or deletion follows, so the release commit stays reachable through its
    // branch.
    EXPECT_EQ(state_of(f.repo), GIT_REPOSITORY_STATE_MERGE);
    EXPECT_EQ(current(f.repo), "main");
    EXPECT_EQ(f.repo.head(), main_work);
    EXPECT_EQ(tags(f.repo), "");
    EXPECT_EQ(id(f.repo, "develop"), f.develop_work);
    EXPECT_EQ(id(f.repo, "release/1.0"), work);
}

TEST(GitFlowFinish, ATagThatCannotBeMadeIsRefusedBeforeAnythingChanges) {
    // The tag name is the version prefix plus the bare name. It is checked before the first merge,
    // because a failure afterwards would leave main merged but untagged.
    struct Case {
        std::string kind, name;
        std::string tag_prefix;  // gitflow.prefix.versiontag
        std::vector<std::vector<std::string>> setup;  // git commands run before the finish
        std::optional<std::string> message;
        std::string error;
    };
    // The branch names themselves are valid in all of these rows. With "-rc" the branch is
    // release/-rc, and only the tag, which has no prefix here, would begin with a dash.
    const std::vector<Case> cases = {
        {"release", "1.0", "v", {{"tag", "v1.0", "main"}}, {}, "tag 'v1.0' already exists"},
        {"hotfix", "1.0.1", "v", {{"tag", "-a", "-m", "old", "v1.0.1", "main"}}, {}, "tag 'v1.0.1' already exists"},
        // The tag's name is the version prefix and the bare name, not the branch's.
        {"release", "-rc", "", {}, {}, "'-rc' is not a valid tag name."},
        {"release", "1.0", "v..", {}, {}, "'v..1.0' is not a valid tag name."},
        // A tag that is a folder of the new name, or lies inside it, holds its place.
        {"release", "1/2", "v", {{"tag", "v1", "main"}}, {},
         "cannot lock ref 'refs/tags/v1/2': 'refs/tags/v1' exists; cannot create 'refs/tags/v1/2'"},
        {"release", "3", "v", {{"tag", "v3/rc1", "main"}}, {},
         "cannot lock ref 'refs/tags/v3': 'refs/tags/v3/rc1' exists; cannot create 'refs/tags/v3'"},
        {"release", "4.0", "v", {}, std::string("a\0b", 3), "failed to run git: nul byte found in provided data"},
    };
    for (const Case& c : cases) {
        Flow f;
        f.repo.git({"config", "gitflow.prefix.versiontag", c.tag_prefix});
        ASSERT_TRUE(f.start(c.kind, c.name)) << c.kind << " " << c.name;
        f.repo.commit("work", {{"work.txt", "work\n"}});
        // Run after the start and before the refs are recorded: the start does not meet these
        // tags, and they count as part of the state that must stay.
        for (const auto& command : c.setup) f.repo.git(command);
        const std::string refs_before = f.repo.git({"for-each-ref", "--format=%(refname) %(objectname)"});
        const std::string head_before = current(f.repo) + " " + f.repo.head();

        EXPECT_EQ(error_of(f.finish(c.kind, c.name, c.message)), c.error) << c.kind << " " << c.name;
        EXPECT_EQ(f.repo.git({"for-each-ref", "--format=%(refname) %(objectname)"}), refs_before) << c.name;
        EXPECT_EQ(current(f.repo) + " " + f.repo.head(), head_before) << c.name;
        EXPECT_EQ(f.repo.git({"status", "--porcelain"}), "") << c.name;
        // Also rules out a merge that was begun and left open, which the ref list would not show.
        EXPECT_EQ(state_of(f.repo), GIT_REPOSITORY_STATE_NONE) << c.name;
    }
}

// A model branch set to a tag, a commit or a remote-tracking branch would be
// checked out detached: the merge would land on no branch and the finished
// branch be deleted. Such a start or finish is refused before anything changes.
TEST(GitFlowBranches, AModelBranchThatIsNoLocalBranchIsRefused) {
    struct Case {
        // The value "<develop id>" is a marker. The commit's id is known only once the fixture
        // exists, so the loop puts it in.
        std::string key, value;  // the setting changed after the branch was started
        std::string kind, name;
        bool finish;
    };
    // The third row is a release whose production branch is fine and whose development branch is
    // not. It must be refused before the merge into main, although develop comes into play only
    // after that merge.
    const Case cases[] = {
        {"gitflow.branch.develop", "devtag", "feature", "x", true},
        {"gitflow.branch.develop", "origin/develop", "feature", "x", true},
        {"gitflow.branch.develop", "<develop id>", "release", "1.0", true},
        {"gitflow.branch.master", "devtag", "release", "1.0", true},
        {"gitflow.branch.master", "origin/develop", "hotfix", "1.0.1", true},
        {"gitflow.branch.develop", "devtag", "feature", "y", false},
        {"gitflow.branch.develop", "origin/develop", "release", "2.0", false},
        {"gitflow.branch.master", "devtag", "hotfix", "2.0.1", false},
    };
    for (const Case& c : cases) {
        Flow f;
        f.repo.git({"tag", "devtag", "develop"});
        // Writes the remote-tracking ref directly, so no remote is needed.
        f.repo.git({"update-ref", "refs/remotes/origin/develop", "develop"});
        // The branch to be finished is started while the settings are still good. Only then is the
        // setting changed, so the refusal comes from the finish.
        if (c.finish) {
            ASSERT_TRUE(f.start(c.kind, c.name)) << c.kind << " " << c.name;
            f.repo.commit("work", {{"work.txt", "work\n"}});
        }
        const std::string value = c.value == "<develop id>" ? f.develop_work : c.value;
        f.repo.git({"config", c.key, value});
        // Recorded after the setting was changed, so the changed key belongs to the state that
        // must be left alone.
        const std::string refs_before = f.repo.git({"for-each-ref", "--format=%(refname) %(objectname)"});
        const std::string head_before = current(f.repo) + " " + f.repo.head();
        const std::string keys_before = local_keys(f.repo);

        const std::string expected = c.key + " names '" + value +
                                     "', which is not a local branch; Git Flow works on local branches only";
        if (c.finish) {
            EXPECT_EQ(error_of(f.finish(c.kind, c.name)), expected) << c.kind << " " << c.value;
        } else {
            EXPECT_EQ(error_of(f.start(c.kind, c.name)), expected) << c.kind << " " << c.value;
        }
        EXPECT_EQ(f.repo.git({"for-each-ref", "--format=%(refname) %(objectname)"}), refs_before) << c.value;
        EXPECT_EQ(current(f.repo) + " " + f.repo.head(), head_before) << c.value;
        EXPECT_EQ(local_keys(f.repo), keys_before) << c.value;
        EXPECT_EQ(f.repo.git({"status", "--porcelain"}), "") << c.value;
    }

    // A development branch that names nothing is still set up at a start.
    Flow f;
    f.repo.git({"config", "gitflow.branch.develop", "next"});
    auto started = f.start("feature", "z");
    ASSERT_TRUE(started) << started.error().display();
    // next is created at main's commit and not at develop's, so the other branch is not used in
    // its place.
    EXPECT_EQ(id(f.repo, "next"), f.base);
}

TEST(GitFlowInput, BadInputIsRefusedBeforeGitRuns) {
    Flow f;
    f.repo.git({"config", "gitflow.prefix.hotfix", ""});
    TestRepo bare = TestRepo::bare();
    // This repository has develop but neither main nor master, so production is called master and
    // a hotfix finds no base to start from.
    TestRepo no_main("trunk");
    no_main.commit("base");
    no_main.branch("develop");

    struct Case {
        // Only points to a repository declared above, which has to outlive the table.
        const TestRepo* repo;
        std::string kind, name, error;
    };
    // "feature/  " is trimmed and loses its prefix, which leaves nothing for a name. In the first
    // row for the bare repository both the kind and the name are bad too, yet the working
    // directory is reported.
    const Case cases[] = {
        {&f.repo, "Feature", "x", "Unknown Git Flow kind: Feature"},
        {&f.repo, "feature", " \t ", "Branch name cannot be empty"},
        {&f.repo, "feature", "feature/  ", "Branch name cannot be empty"},
        // With an empty prefix the name alone is the branch name.
        {&f.repo, "hotfix", "-x", "'-x' is not a valid branch name"},
        {&f.repo, "hotfix", "--force", "'--force' is not a valid branch name"},
        {&f.repo, "feature", "a..b", "'feature/a..b' is not a valid branch name"},
        {&f.repo, "release", std::string("1\0x", 3), "failed to run git: nul byte found in provided data"},
        // The kind is checked before the name, the working directory before both.
        {&bare, "Feature", "", "this repository has no working directory"},
        {&bare, "feature", "x", "this repository has no working directory"},
        {&no_main, "hotfix", "1.0.1", "Base branch 'master' not found"},
    };
    const std::string before = branches(f.repo);
    for (const Case& c : cases) {
        auto handle = open_git2(c.repo->path());
        EXPECT_EQ(error_of(start_gitflow_branch(handle.get(), c.kind, c.name)), c.error) << c.kind << " " << c.name;
        // This text is expected from a start only, so the last row is not tried with a finish.
        if (c.error.starts_with("Base branch")) continue;
        EXPECT_EQ(error_of(finish_gitflow_branch(handle.get(), c.kind, c.name, std::nullopt, std::nullopt)), c.error)
            << c.kind << " " << c.name;
    }
    EXPECT_EQ(branches(f.repo), before);
    EXPECT_EQ(current(f.repo), "develop");
    // A hotfix start that fails for lack of a base branch must not have written any settings
    // either.
    EXPECT_EQ(local_keys(no_main), "");

    auto handle = open_git2(f.repo.path());
    // The input is valid here and only the branch is missing. The error gives the full name,
    // prefix included.
    EXPECT_EQ(error_of(finish_gitflow_branch(handle.get(), "feature", "nope", std::nullopt, std::nullopt)),
              "Branch 'feature/nope' does not exist");
}
