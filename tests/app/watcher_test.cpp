#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "app/state.hpp"
#include "app/watcher.hpp"
#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using tw::test::make_temp_dir;
using tw::test::RecordingEmitter;
using tw::test::TestApp;
using tw::test::TestRepo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr RepoChangeKind R = RepoChangeKind::Repository;
constexpr RepoChangeKind W = RepoChangeKind::Worktree;

// ---- the window and the sorting, on a fake clock ----

struct ClassifyCase {
    WatchArea area;
    std::string rel;
    bool repository;
    bool worktree;
};

TEST(ClassifyWatchPath, SortsPathsIntoKinds) {
    const WatchArea T = WatchArea::WorkTree;
    const WatchArea G = WatchArea::GitDir;
    const std::vector<ClassifyCase> cases = {
        {T, "a.txt", false, true},
        {T, "", false, true},  // the watched folder itself
        {T, "src/deep/b.c", false, true},
        {T, ".git", true, false},
        {T, ".git/index", true, false},
        {T, ".git/refs/heads/main", true, false},
        {T, ".git/index.lock", false, false},
        {T, ".git/refs/heads/main.lock", false, false},
        {T, ".git/objects", false, false},
        {T, ".git/objects/ab/cdef", false, false},
        {T, ".git/modules/sub/objects/ab", true, false},  // only the top object store is skipped
        {T, ".git/worktrees/wt/index", true, false},
        {T, ".GIT/index", false, true},     // not the git folder: names are exact
        {T, "sub/.git/HEAD", false, true},  // a nested repository is work tree
        {T, "build/out.o", false, false},   // ignored
        {T, "build", false, false},
        {T, "notes.lock", false, true},  // lock names matter only in git folders
        {G, "", true, false},
        {G, "HEAD", true, false},
        {G, "worktrees/wt/logs/HEAD", true, false},
        {G, "objects/ab/cd", false, false},
        {G, "refs/heads/x.lock", false, false},
    };
    IgnoreTest ignored = [](const std::string& rel) { return rel == "build" || rel.rfind("build/", 0) == 0; };
    for (const auto& c : cases) {
        ChangeFlags flags;
        classify_watch_path({c.area, c.rel, false}, ignored, flags);
        EXPECT_EQ(flags.repository, c.repository) << c.rel;
        EXPECT_EQ(flags.worktree, c.worktree) << c.rel;
    }

    // Without a repository nothing is ignored; an overflow is both kinds; a flag is never cleared.
    ChangeFlags flags;
    classify_watch_path({T, "build/out.o", false}, IgnoreTest{}, flags);
    EXPECT_TRUE(flags.worktree);
    ChangeFlags both;
    classify_watch_path({T, {}, true}, ignored, both);
    EXPECT_TRUE(both.repository && both.worktree);
    classify_watch_path({T, ".git/objects/x", false}, ignored, both);
    EXPECT_TRUE(both.repository && both.worktree);
}

using Clock = ChangeWindow::Clock;
const Clock::time_point t0{};

WatchNotice tree(std::string rel) { return {WatchArea::WorkTree, std::move(rel), false}; }

TEST(ChangeWindow, FixedWindowFromFirstNoticeReportsRepositoryFirst) {
    ChangeWindow w(IgnoreTest{});
    EXPECT_FALSE(w.is_open());
    EXPECT_TRUE(w.add(t0, tree("a.txt")).empty());
    EXPECT_EQ(w.deadline(), t0 + 400ms);
    EXPECT_TRUE(w.add(t0 + 300ms, tree(".git/index")).empty());
    EXPECT_EQ(w.deadline(), t0 + 400ms);  // not extended
    EXPECT_TRUE(w.close_if_due(t0 + 399ms).empty());

    // The notice at 600 ms finds the first window run out: it closes, and the
    // notice opens the second.
    EXPECT_EQ(w.add(t0 + 600ms, tree("a.txt")), (std::vector{R, W}));
    EXPECT_EQ(w.deadline(), t0 + 1000ms);
    EXPECT_EQ(w.close_if_due(t0 + 1000ms), (std::vector{W}));
    EXPECT_FALSE(w.is_open());
    EXPECT_TRUE(w.close_if_due(t0 + 5s).empty());
}

TEST(ChangeWindow, SkippedAndOverflowWindows) {
    ChangeWindow w(IgnoreTest{});
    // A window opened by skipped paths only ends without a report.
    w.add(t0, tree(".git/objects/ab/cd"));
    w.add(t0 + 100ms, tree(".git/index.lock"));
    EXPECT_TRUE(w.is_open());
    EXPECT_TRUE(w.close_if_due(t0 + 400ms).empty());
    EXPECT_FALSE(w.is_open());

    // Lost notices may hide any change: both kinds.
    w.add(t0 + 1s, WatchNotice{WatchArea::WorkTree, {}, true});
    EXPECT_EQ(w.close_if_due(t0 + 2s), (std::vector{R, W}));

    // The next window starts clean.
    w.add(t0 + 3s, tree("a.txt"));
    EXPECT_EQ(w.close_if_due(t0 + 4s), (std::vector{W}));
}

TEST(WatchKey, EqualPathsShareAKey) {
    EXPECT_EQ(watch_key("/r/repo"), "/r/repo");
    for (const char* p : {"/r/repo/", "/r//repo", "//r/./repo/.", "/r/repo///"}) EXPECT_EQ(watch_key(p), "/r/repo") << p;
    EXPECT_NE(watch_key("/r/Repo"), watch_key("/r/repo"));
    EXPECT_NE(watch_key("/r/a\\b"), watch_key("/r/a/b"));  // a backslash is a file-name character
    EXPECT_EQ(watch_key("rel/dir/"), "rel/dir");
}

// ---- real repositories ----

std::string path_args(const std::string& path) {
    std::string out;
    {
        JsonObject o(out);
        o.field("path", path);
    }
    return out;
}

std::string payload(const std::string& path, RepoChangeKind kind) {
    return to_json(RepoChangedPayload{path, kind});
}

// The kinds of the "repo-changed" events for `path`, in order of arrival.
std::vector<RepoChangeKind> kinds_of(const RecordingEmitter& emitter, const std::string& path) {
    std::vector<RepoChangeKind> kinds;
    for (const auto& [event, json] : emitter.events()) {
        EXPECT_EQ(event, "repo-changed");
        if (json == payload(path, R)) {
            kinds.push_back(R);
        } else if (json == payload(path, W)) {
            kinds.push_back(W);
        }
    }
    return kinds;
}

// Waits (generously) until `path` has at least `n` events; answers them.
std::vector<RepoChangeKind> wait_for(const RecordingEmitter& emitter, const std::string& path, size_t n) {
    auto limit = std::chrono::steady_clock::now() + 60s;
    while (kinds_of(emitter, path).size() < n && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(10ms);
    }
    auto kinds = kinds_of(emitter, path);
    EXPECT_GE(kinds.size(), n) << "events did not arrive for " << path;
    return kinds;
}

// A change of one kind: a new branch (the reference's lock file, then the
// reference) or a new untracked file.
void sentinel(const fs::path& dir, RepoChangeKind kind, int n) {
    if (kind == R) {
        tw::test::sh(dir, {"git", "update-ref", "refs/heads/sentinel-" + std::to_string(n), "HEAD"});
    } else {
        tw::test::write_file(dir / ("sentinel-" + std::to_string(n) + ".txt"), "x\n");
    }
}

struct Step {
    std::function<void(const fs::path&)> change;
    std::vector<RepoChangeKind> expected;
};

struct RealCase {
    std::string name;
    std::function<fs::path()> make;
    std::vector<Step> steps;
    // The kind of the two changes made at the end. Each step's events are
    // waited for before the next change, and a window reports "repository"
    // before "worktree", so a stray event of any step shows up before the
    // second of these when they are of the kind the steps must not produce.
    RepoChangeKind closing;
};

fs::path repo_with(const std::vector<std::pair<std::string, std::string>>& files) {
    static std::vector<TestRepo> keep;  // the folders live until the binary ends
    TestRepo r;
    r.commit("init", files);
    keep.push_back(r);
    return r.path();
}

TEST(RepoWatcher, ReportsEachKindOfChangeOnRealRepositories) {
    using tw::test::write_file;
    const std::vector<RealCase> cases = {
        {"git add: the index lock and the index give one repository event",
         [] {
             fs::path p = repo_with({{"a.txt", "1\n"}});
             write_file(p / "a.txt", "2\n");
             return p;
         },
         {{[](const fs::path& p) { tw::test::sh(p, {"git", "add", "a.txt"}); }, {R}}},
         R},
        {"saving a tracked file",
         [] { return repo_with({{"a.txt", "1\n"}}); },
         {{[](const fs::path& p) { write_file(p / "a.txt", "2\n"); }, {W}}},
         W},
        {"object store and lock files only",
         [] { return repo_with({{"a.txt", "1\n"}}); },
         {{[](const fs::path& p) {
               write_file(p / ".git/objects/zz/loose", "x");
               fs::last_write_time(p / ".git/objects", fs::file_time_type::clock::now());
               write_file(p / ".git/refs/heads/topic.lock", "x");
               fs::remove(p / ".git/refs/heads/topic.lock");
               write_file(p / ".git/index.lock", "x");
               fs::remove(p / ".git/index.lock");
           },
           {}}},
         W},
        {"ignored files, tracked or not",
         [] {
             fs::path p = repo_with({{".gitignore", "*.log\nbuild/\n"}});
             write_file(p / "kept.log", "1\n");
             tw::test::sh(p, {"git", "add", "-f", "kept.log"});
             tw::test::sh(p, {"git", "commit", "-q", "-m", "kept"});
             fs::create_directories(p / "build");
             return p;
         },
         {{[](const fs::path& p) {
               write_file(p / "kept.log", "2\n");
               write_file(p / "new.log", "x\n");
               write_file(p / "build/out.o", "x\n");
           },
           {}}},
         R},
        {"a file in a new sub-folder",
         [] { return repo_with({{"a.txt", "1\n"}}); },
         {{[](const fs::path& p) { fs::create_directories(p / "new/deeper"); }, {W}},
          {[](const fs::path& p) { write_file(p / "new/deeper/f.txt", "x\n"); }, {W}}},
         W},
        {"a file in a folder moved in from outside",
         [] {
             fs::path p = repo_with({{"a.txt", "1\n"}});
             fs::create_directories(p.parent_path() / (p.filename().string() + "-outside/moved/sub"));
             return p;
         },
         {{[](const fs::path& p) {
               fs::rename(p.parent_path() / (p.filename().string() + "-outside/moved"), p / "moved");
           },
           {W}},
          {[](const fs::path& p) { write_file(p / "moved/sub/f.txt", "x\n"); }, {W}}},
         W},
        {"a folder that is no repository: nothing is ignored",
         [] {
             fs::path p = make_temp_dir("plain");
             write_file(p / ".gitignore", "*.log\n");
             return p;
         },
         {{[](const fs::path& p) { write_file(p / "x.log", "x\n"); }, {W}}},
         W},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = c.make();
        TestApp t;
        auto answer = t.call("watch_repo", path_args(dir.string()));
        ASSERT_TRUE(answer.ok) << answer.text;
        EXPECT_EQ(answer.text, "null");

        std::vector<RepoChangeKind> expected;
        for (const Step& step : c.steps) {
            step.change(dir);
            expected.insert(expected.end(), step.expected.begin(), step.expected.end());
            wait_for(*t.emitter, dir.string(), expected.size());
        }
        for (int n = 1; n <= 2; ++n) {
            sentinel(dir, c.closing, n);
            expected.push_back(c.closing);
            wait_for(*t.emitter, dir.string(), expected.size());
        }
        EXPECT_EQ(kinds_of(*t.emitter, dir.string()), expected);
    }
}

TEST(RepoWatcher, BothKindsInOneWindowComeRepositoryFirst) {
    TestRepo r;
    r.commit("init", {{"a.txt", "1\n"}});
    RecordingEmitter emitter;
    // A long window, so that both changes surely fall into it.
    auto w = start_repo_watcher(emitter, r.str(), r.str(), WatchOptions{2s, {}});
    ASSERT_TRUE(w) << w.error().display();
    r.write("a.txt", "2\n");
    r.git({"update-ref", "refs/heads/topic", "HEAD"});
    EXPECT_EQ(wait_for(emitter, r.str(), 2), (std::vector{R, W}));
}

TEST(RepoWatcher, StoppingDuringAWindowEmitsNothing) {
    TestRepo r;
    r.commit("init", {{"a.txt", "1\n"}});
    RecordingEmitter emitter;
    std::mutex m;
    std::condition_variable cv;
    bool opened = false;
    WatchOptions options{std::chrono::hours(1), [&] {
                             std::lock_guard lock(m);
                             opened = true;
                             cv.notify_all();
                         }};
    auto w = start_repo_watcher(emitter, r.str(), r.str(), options);
    ASSERT_TRUE(w) << w.error().display();
    r.write("a.txt", "2\n");
    r.git({"update-ref", "refs/heads/topic", "HEAD"});
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return opened; }));
    }
    w->reset();  // joins the watch thread
    EXPECT_TRUE(emitter.events().empty());
}

TEST(RepoWatcher, CommitsInLinkedWorktreesReachEveryWatcher) {
    TestRepo main_repo;
    main_repo.commit("init", {{"a.txt", "1\n"}});
    fs::path linked = make_temp_dir("linked") / "wt";
    main_repo.git({"worktree", "add", "-q", "-b", "side", linked.string()});

    TestApp t;
    for (const std::string& p : {main_repo.str(), linked.string()}) {
        auto answer = t.call("watch_repo", path_args(p));
        ASSERT_TRUE(answer.ok) << answer.text;
    }
    // In the linked worktree: its branch moves in the shared folder, and its
    // own HEAD log and index live in the shared folder's worktrees/ area, outside
    // the linked work tree.
    tw::test::sh(linked, {"git", "commit", "-q", "--allow-empty", "-m", "in linked"});
    EXPECT_EQ(wait_for(*t.emitter, main_repo.str(), 1), (std::vector{R}));
    EXPECT_EQ(wait_for(*t.emitter, linked.string(), 1), (std::vector{R}));

    // In the main worktree: only the shared folder changes for the linked one.
    main_repo.git({"commit", "-q", "--allow-empty", "-m", "in main"});
    EXPECT_EQ(wait_for(*t.emitter, linked.string(), 2), (std::vector{R, R}));
}

TEST(WatchCommands, OneWatcherPerPathUntilUnwatched) {
    TestRepo r;
    r.commit("init", {{"a.txt", "1\n"}});
    TestApp t;
    auto& registry = t.app.state()->watchers;
    auto count = [&] {
        std::lock_guard lock(registry.mutex);
        return registry.watchers.size();
    };
    const std::string first = r.str() + "/";
    for (const std::string& p : {first, r.str(), r.str() + "//./"}) {
        auto a = t.call("watch_repo", path_args(p));
        EXPECT_TRUE(a.ok && a.text == "null") << p << ": " << a.text;
    }
    EXPECT_EQ(count(), 1u);

    // Events keep the text of the call that started the watcher.
    r.write("a.txt", "2\n");
    EXPECT_EQ(wait_for(*t.emitter, first, 1), (std::vector{W}));

    for (const std::string& p : {make_temp_dir("never").string(), r.str()}) {
        auto a = t.call("unwatch_repo", path_args(p));
        EXPECT_TRUE(a.ok && a.text == "null") << p << ": " << a.text;
    }
    EXPECT_EQ(count(), 0u);
}

TEST(WatchCommands, RefusesWhatCannotBeWatched) {
    TestApp t;
    const std::string missing = (make_temp_dir("gone") / "no-repo").string();
    auto a = t.call("watch_repo", path_args(missing));
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "No path was found. about [\"" + missing + "\"]");

    auto no_path = t.call("watch_repo", "{}");
    EXPECT_FALSE(no_path.ok);
    EXPECT_NE(no_path.text.find("path"), std::string::npos) << no_path.text;
    auto unwatch = t.call("unwatch_repo", R"({"path":1})");
    EXPECT_FALSE(unwatch.ok);

    std::lock_guard lock(t.app.state()->watchers.mutex);
    EXPECT_TRUE(t.app.state()->watchers.watchers.empty());
}

// The folder is deleted and a new clone made at the same path: the watcher of
// the old folder sees nothing of the new one, so it reports both kinds and
// ends, and the next watch_repo starts a new one that sees an outside commit.
TEST(WatchCommands, AFolderDeletedAndClonedAgainIsWatchedAfresh) {
    TestRepo origin;
    origin.commit("init", {{"a.txt", "1\n"}});
    const fs::path parent = make_temp_dir("reclone");
    const fs::path dir = parent / "repo";
    tw::test::sh(parent, {"git", "clone", "-q", origin.str(), dir.string()});

    TestApp t;
    auto& registry = t.app.state()->watchers;
    auto running = [&] {
        std::lock_guard lock(registry.mutex);
        auto it = registry.watchers.find(dir.string());
        return it != registry.watchers.end() && it->second->running();
    };
    ASSERT_TRUE(t.call("watch_repo", path_args(dir.string())).ok);
    ASSERT_TRUE(running());

    fs::remove_all(dir);
    for (int i = 0; i < 6000 && running(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(running()) << "the watcher of a deleted folder goes on";
    // The watcher ends before it reports, so that a watch asked for in answer
    // to the report starts afresh: its two kinds may arrive just after.
    auto after_removal = wait_for(*t.emitter, dir.string(), 2);
    EXPECT_GE(std::count(after_removal.begin(), after_removal.end(), R), 1);
    EXPECT_GE(std::count(after_removal.begin(), after_removal.end(), W), 1);

    tw::test::sh(parent, {"git", "clone", "-q", origin.str(), dir.string()});
    auto again = t.call("watch_repo", path_args(dir.string()));
    EXPECT_TRUE(again.ok && again.text == "null") << again.text;
    EXPECT_TRUE(running());
    tw::test::sh(dir, {"git", "commit", "-q", "--allow-empty", "-m", "outside"});
    auto kinds = wait_for(*t.emitter, dir.string(), after_removal.size() + 1);
    EXPECT_EQ(kinds.back(), R);

    // A path that cannot be watched any more leaves nothing registered.
    fs::remove_all(dir);
    for (int i = 0; i < 6000 && running(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(t.call("watch_repo", path_args(dir.string())).ok);
    std::lock_guard lock(registry.mutex);
    EXPECT_TRUE(registry.watchers.empty());
}

// The inodes of every folder this process watches through inotify.
std::set<unsigned long> watched_inodes() {
    std::set<unsigned long> inodes;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec).string() != "anon_inode:inotify") continue;
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        // One line per watch: "inotify wd:1 ino:3c51a sdev:... mask:...".
        std::string line;
        while (std::getline(info, line)) {
            if (line.rfind("inotify ", 0) != 0) continue;
            auto at = line.find(" ino:");
            if (at != std::string::npos) inodes.insert(std::stoul(line.substr(at + 5), nullptr, 16));
        }
    }
    return inodes;
}

unsigned long inode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_ino;
}

// The folders at or below `top`.
std::vector<fs::path> folders_below(const fs::path& top) {
    std::vector<fs::path> out{top};
    for (const auto& e : fs::recursive_directory_iterator(top))
        if (e.is_directory()) out.push_back(e.path());
    return out;
}

// A large ignored folder spends none of the user's shared watches, and the
// watches follow a change of the ignore rules.
TEST(RepoWatcher, IgnoredFoldersUseNoWatches) {
    TestRepo r;
    r.commit("init", {{".gitignore", "node_modules/\n"}, {"src/a.txt", "1\n"}});
    for (int i = 0; i < 40; ++i) fs::create_directories(r.path() / "node_modules" / ("pkg" + std::to_string(i)) / "lib");
    const auto ignored_folders = folders_below(r.path() / "node_modules");
    ASSERT_EQ(ignored_folders.size(), 81u);
    auto none_watched = [&](const std::set<unsigned long>& watched) {
        for (const auto& f : ignored_folders) EXPECT_EQ(watched.count(inode_of(f)), 0u) << f;
    };

    RecordingEmitter emitter;
    auto w = start_repo_watcher(emitter, r.str(), r.str());
    ASSERT_TRUE(w) << w.error().display();
    auto watched = watched_inodes();
    EXPECT_EQ(watched.count(inode_of(r.path() / "src")), 1u);
    none_watched(watched);

    // No longer ignored: the folders are watched and report their changes.
    r.write(".gitignore", "*.log\n");
    EXPECT_EQ(wait_for(emitter, r.str(), 1), (std::vector{W}));
    watched = watched_inodes();
    for (const auto& f : ignored_folders) EXPECT_EQ(watched.count(inode_of(f)), 1u) << f;
    r.write("node_modules/pkg7/lib/f.txt", "x\n");
    EXPECT_EQ(wait_for(emitter, r.str(), 2), (std::vector{W, W}));

    // Ignored again: the watches are let go.
    r.write(".gitignore", "node_modules/\n");
    EXPECT_EQ(wait_for(emitter, r.str(), 3), (std::vector{W, W, W}));
    none_watched(watched_inodes());
    EXPECT_EQ(watched_inodes().count(inode_of(r.path() / "src")), 1u);
}

size_t thread_count() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

TEST(WatchCommands, WatchThreadsEndWithTheApp) {
    TestRepo a, b;
    a.commit("init");
    b.commit("init");
    size_t before = thread_count();
    {
        TestApp t;
        for (const std::string& p : {a.str(), b.str()}) {
            ASSERT_TRUE(t.call("watch_repo", path_args(p)).ok);
        }
        EXPECT_GE(thread_count(), before + 2);
    }
    EXPECT_EQ(thread_count(), before);
}

}  // namespace
