/*
 * Exercises staging, unstaging and discarding, for one path and for the whole tree, on real
 * repositories. Most tests build a state with git commands and file writes, open a Session, run
 * the operation on its raw handle and then compare git's own status, file contents or error text
 * with what is expected. The small factories near the top wrap each operation as an Op, so that
 * tables can hold it and run it later on any session. Later tests cover refused paths, competition
 * for the index lock and symbolic links that lead out of the working tree.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <sstream>
#include <thread>

#include "core/session/session.hpp"
#include "core/workdir/staging.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// Git's own view of the work tree: "XY path" lines, untracked files listed one by one.
std::vector<std::string> git_view(const TestRepo& r) {
    std::istringstream in(r.git({"status", "--porcelain=v1", "-uall"}));
    std::vector<std::string> out;
    // Skipping blank lines makes a clean working tree an empty vector, which is what the cases
    // with no expected lines compare against.
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// Throws on failure, so a test ends with the reason and the result is dereferenced only when it
// holds a session.
Session open(const TestRepo& r) {
    auto s = Session::open(r.str());
    if (!s) throw std::runtime_error(s.error().display());
    return std::move(*s);
}

std::string error_of(const Status& st) { return st ? std::string("ok") : st.error().display(); }

using Op = std::function<Status(Session&)>;

// The path is captured by value because the operation runs long after the table row was built; the
// session is supplied only at the call.
Op stage(std::string f) { return [f](Session& s) { return stage_path(s.raw(), f); }; }
Op unstage(std::string f) { return [f](Session& s) { return unstage_path(s.raw(), f); }; }
Op discard(std::string f) { return [f](Session& s) { return discard_path(s.raw(), f); }; }
Op stage_all() { return [](Session& s) { return stage_all_changes(s.raw()); }; }
Op unstage_all() { return [](Session& s) { return unstage_all_changes(s.raw()); }; }
Op discard_all() { return [](Session& s) { return discard_all_changes(s.raw()); }; }

// The target is stored as given and need not exist, which is how the dangling links are made. The
// name is relative to the repository root.
void link(const TestRepo& r, const std::string& target, const std::string& name) {
    fs::create_symlink(target, r.path() / name);
}

// Three tracked files whose names a pattern would confuse, each with an
// unsaved edit; `staged` stages the edits too.
void glob_names(TestRepo& r, bool staged) {
    // Read as patterns, "[ab].txt" matches a.txt and b.txt, and "*.c" matches x.c as well as
    // itself. An operation that expands its path therefore changes a neighbour, and the status
    // shows it.
    r.commit("init", {{"[ab].txt", "g\n"}, {"a.txt", "a\n"}, {"b.txt", "b\n"}, {"x.c", "c\n"}, {"*.c", "s\n"}});
    for (const char* f : {"[ab].txt", "a.txt", "b.txt", "x.c", "*.c"}) r.write(f, std::string(f) + " edited\n");
    if (staged) r.git({"add", "-A"});
}

}  // namespace

TEST(Staging, EachCommandAgainstGitsView) {
    // One row: a starting state, one operation and the complete status afterwards. In a status
    // line the first column compares the index with HEAD and the second the working tree with the
    // index, so "M  a.txt" is a staged edit and " M a.txt" an unstaged one.
    struct Case {
        const char* name;
        std::function<void(TestRepo&)> setup;
        Op op;
        // Compared as a whole and in git's order: tracked paths sorted by byte, then untracked
        // ones. An extra line fails the case, and an empty list demands a clean tree.
        std::vector<std::string> expected;
    } cases[] = {
        {"stage a new file", [](TestRepo& r) { r.commit("init", {{"a.txt", "a\n"}}); r.write("new.txt", "n\n"); },
         stage("new.txt"), {"A  new.txt"}},
        {"stage an edited file", [](TestRepo& r) { r.commit("init", {{"a.txt", "a\n"}}); r.write("a.txt", "b\n"); },
         stage("a.txt"), {"M  a.txt"}},
        {"stage a deleted file", [](TestRepo& r) { r.commit("init", {{"a.txt", "a\n"}}); r.remove("a.txt"); },
         stage("a.txt"), {"D  a.txt"}},
        {"stage a file in a folder", [](TestRepo& r) { r.commit("init", {{"x", "x"}}); r.write("d/e/f.txt", "f\n"); },
         stage("d/e/f.txt"), {"A  d/e/f.txt"}},
        {"stage a tracked link repointed at nothing",
         [](TestRepo& r) {
             r.write("t.txt", "t\n");
             link(r, "t.txt", "ln");
             r.commit("init");
             // The old link has to go first, because creating a link fails when the name is taken.
             // The new one points at nothing, so a check that follows links would take the file
             // for deleted and stage "D" instead of "M".
             fs::remove(r.path() / "ln");
             link(r, "gone", "ln");
         },
         stage("ln"), {"M  ln"}},
        {"stage a new dangling link", [](TestRepo& r) { r.commit("init", {{"a", "a"}}); link(r, "gone", "ln"); },
         stage("ln"), {"A  ln"}},
        {"stage only the file named like a pattern", [](TestRepo& r) { glob_names(r, false); }, stage("[ab].txt"),
         {" M *.c", "M  [ab].txt", " M a.txt", " M b.txt", " M x.c"}},
        {"unstage an edit", [](TestRepo& r) { r.commit("init", {{"a.txt", "a\n"}}); r.write("a.txt", "b\n"); r.git({"add", "a.txt"}); },
         unstage("a.txt"), {" M a.txt"}},
        {"unstage a file HEAD lacks", [](TestRepo& r) { r.commit("init", {{"a", "a"}}); r.write("n.txt", "n\n"); r.git({"add", "n.txt"}); },
         unstage("n.txt"), {"?? n.txt"}},
        {"unstage on an unborn branch", [](TestRepo& r) { r.write("a.txt", "a\n"); r.write("b.txt", "b\n"); r.git({"add", "-A"}); },
         unstage("a.txt"), {"A  b.txt", "?? a.txt"}},
        {"unstage only the file named like a pattern", [](TestRepo& r) { glob_names(r, true); }, unstage("*.c"),
         {" M *.c", "M  [ab].txt", "M  a.txt", "M  b.txt", "M  x.c"}},
        {"unstage a staged deletion", [](TestRepo& r) { r.commit("init", {{"a.txt", "a\n"}}); r.git({"rm", "-q", "a.txt"}); },
         unstage("a.txt"), {" D a.txt"}},
        {"discard an untracked file", [](TestRepo& r) { r.commit("init", {{"a", "a"}}); r.write("n.txt", "n\n"); },
         discard("n.txt"), {}},
        {"discard an untracked dangling link", [](TestRepo& r) { r.commit("init", {{"a", "a"}}); link(r, "gone", "ln"); },
         discard("ln"), {}},
        {"discard an edit keeps the staged one",
         [](TestRepo& r) {
             r.commit("init", {{"a.txt", "a\n"}});
             // HEAD, index and disk now get three different contents. Discarding restores from the
             // index, so the second status column clears while the staged "M" stays.
             r.write("a.txt", "staged\n");
             r.git({"add", "a.txt"});
             r.write("a.txt", "unsaved\n");
         },
         discard("a.txt"), {"M  a.txt"}},
        {"discard a deleted file", [](TestRepo& r) { r.commit("init", {{"a.txt", "a\n"}}); r.remove("a.txt"); },
         discard("a.txt"), {}},
        {"discard only the file named like a pattern", [](TestRepo& r) { glob_names(r, false); }, discard("[ab].txt"),
         {" M *.c", " M a.txt", " M b.txt", " M x.c"}},
        {"discard a staged deletion back on disk deletes the file",
         [](TestRepo& r) {
             r.commit("init", {{"a.txt", "a\n"}});
             r.git({"rm", "-q", "--cached", "a.txt"});
         },
         discard("a.txt"), {"D  a.txt"}},
        {"discard an untracked file in a folder", [](TestRepo& r) { r.commit("init", {{"a", "a"}}); r.write("d/n.txt", "n\n"); },
         discard("d/n.txt"), {}},
        {"stage all",
         [](TestRepo& r) {
             r.commit("init", {{".gitignore", "*.log\n"}, {"m.txt", "m\n"}, {"d.txt", "d\n"}, {"s.txt", "s\n"}});
             r.write("m.txt", "m2\n");
             r.remove("d.txt");
             r.write("u.txt", "u\n");
             // Ignored by the committed rule, so staging everything must leave it out of the index
             // and out of the expected lines.
             r.write("x.log", "ignored\n");
             r.write("s.txt", "s2\n");
             r.git({"add", "s.txt"});
         },
         stage_all(), {"D  d.txt", "M  m.txt", "M  s.txt", "A  u.txt"}},
        {"stage all resolves a conflict with the working file",
         [](TestRepo& r) {
             r.commit("init", {{"a", "a"}});
             // A conflicted path has several index entries, one per side. Staging must replace
             // them with a single one, so that the status reads "M" and not "UU".
             r.make_merge_conflict("c.txt");
             r.write("c.txt", "resolved\n");
         },
         stage_all(), {"M  c.txt"}},
        {"unstage all leaves the working tree",
         [](TestRepo& r) {
             r.commit("init", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
             r.write("a.txt", "a2\n");
             r.remove("b.txt");
             r.write("n.txt", "n\n");
             r.git({"add", "-A"});
             r.write("u.txt", "u\n");
         },
         unstage_all(), {" M a.txt", " D b.txt", "?? n.txt", "?? u.txt"}},
        {"unstage all on an unborn branch", [](TestRepo& r) { r.write("a.txt", "a\n"); r.git({"add", "-A"}); },
         unstage_all(), {"?? a.txt"}},
        {"discard all",
         [](TestRepo& r) {
             r.commit("init", {{".gitignore", "*.log\n"}, {"a.txt", "a\n"}, {"b.txt", "b\n"}, {"k.txt", "k\n"}});
             r.write("a.txt", "unsaved\n");
             r.write("b.txt", "staged\n");
             r.git({"add", "b.txt"});
             r.write("b.txt", "unsaved\n");
             r.write("d/n.txt", "n\n");
             r.write("x.log", "ignored\n");
             r.git({"rm", "-q", "--cached", "k.txt"});  // staged deletion, file still on disk
         },
         discard_all(), {"M  b.txt", "D  k.txt", "?? k.txt"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepo r;
        // Runs before the session is opened, so the handle starts from the finished state.
        c.setup(r);
        Session s = open(r);
        EXPECT_EQ(error_of(c.op(s)), "ok");
        EXPECT_EQ(git_view(r), c.expected);
    }
}

TEST(Staging, WorkingFilesAfterDiscard) {
    TestRepo r;
    // Committed before the other files are written, so that x.log counts as ignored when
    // everything is discarded.
    r.commit("ignore rules", {{".gitignore", "*.log\n"}});
    glob_names(r, false);
    r.write("a.txt", "staged a\n");
    r.git({"add", "a.txt"});
    r.write("a.txt", "unsaved a\n");
    r.write("d/n.txt", "n\n");
    r.write("x.log", "ignored\n");
    Session s = open(r);

    ASSERT_TRUE(discard_path(s.raw(), "[ab].txt"));
    EXPECT_EQ(r.read("[ab].txt"), "g\n");
    // "[ab].txt" taken as a pattern would have reset this file too.
    EXPECT_EQ(r.read("b.txt"), "b.txt edited\n");
    ASSERT_TRUE(discard_path(s.raw(), "a.txt"));
    // The staged text comes back, not the committed "a\n", because the index is the source.
    EXPECT_EQ(r.read("a.txt"), "staged a\n");

    ASSERT_TRUE(discard_all_changes(s.raw()));
    EXPECT_EQ(r.read("b.txt"), "b\n");
    EXPECT_FALSE(fs::exists(r.path() / "d/n.txt"));
    EXPECT_TRUE(fs::is_directory(r.path() / "d"));  // folders are never deleted
    EXPECT_EQ(r.read("x.log"), "ignored\n");
}

TEST(Staging, RefusedPaths) {
    TestRepo r;
    r.commit("init", {{"a.txt", "a\n"}});
    fs::path outside = make_temp_dir("outside");
    write_file(outside / "victim.txt", "keep\n");
    // Makes out/victim.txt resolve to a real file outside the repository, so following the link
    // would do visible harm.
    link(r, outside.string(), "out");
    // An unsaved edit makes a wrongly accepted "./a.txt" visible: staging or discarding it would
    // change the final status or the content.
    r.write("a.txt", "unsaved\n");

    struct Case {
        std::string file;
        std::string error;
    } cases[] = {
        {"", "repo path should not be empty"},
        {"/etc/passwd", "repo path `/etc/passwd` should be relative"},
        {"./a.txt", "repo path `./a.txt` should not start with `.`"},
        {"../victim.txt", "repo path `../victim.txt` should not start with `..`"},
        {"d/../../victim.txt", "repo path `d/../../victim.txt` should not contain `..`"},
        {".git/config", "repo path `.git/config` should not be inside `.git`"},
        {"sub/.GIT/HEAD", "repo path `sub/.GIT/HEAD` should not be inside `.git`"},
        {std::string("a\0b", 3), "data contained a nul byte that could not be represented as a string"},
        {"out/victim.txt", "repo path `out/victim.txt` is beyond a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Session s = open(r);
        EXPECT_EQ(error_of(stage_path(s.raw(), c.file)), c.error);
        EXPECT_EQ(error_of(discard_path(s.raw(), c.file)), c.error);
        // Unstaging is not checked for the path beyond the link; the other refusals read the same
        // for all three operations.
        if (c.file.rfind("out/", 0) != 0) {
            EXPECT_EQ(error_of(unstage_path(s.raw(), c.file)), c.error);
        }
    }
    EXPECT_EQ(read_file(outside / "victim.txt"), "keep\n");
    EXPECT_EQ(r.read("a.txt"), "unsaved\n");
    // The link is listed as one untracked entry of its own, with nothing below it.
    EXPECT_EQ(git_view(r), (std::vector<std::string>{" M a.txt", "?? out"}));
}

TEST(Staging, BareRepository) {
    TestRepo bare = TestRepo::bare();
    Session s = open(bare);
    // The answer concerns the repository and not the path: a.txt does not exist here either, yet
    // no missing file is reported.
    const std::string no_workdir = "this repository has no working directory";
    EXPECT_EQ(error_of(stage_path(s.raw(), "a.txt")), no_workdir);
    EXPECT_EQ(error_of(stage_all_changes(s.raw())), no_workdir);
    EXPECT_EQ(error_of(discard_path(s.raw(), "a.txt")), no_workdir);
    EXPECT_EQ(error_of(discard_all_changes(s.raw())), no_workdir);
}

// Sixteen programs staging at once (each its own repository handle, as the
// window and a git in a terminal have): every update that reports success is
// in the index afterwards, and one that cannot wait for the lock says so.
// Before the lock was taken for the read, most of the updates vanished.
TEST(Staging, ConcurrentStagingKeepsEveryUpdate) {
    constexpr int kWriters = 16;
    TestRepo r;
    // A larger index makes every read and write take long enough to overlap.
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 3000; ++i) files.emplace_back("tracked/" + std::to_string(i) + ".txt", std::to_string(i) + "\n");
    r.commit("init", files);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::string> names;
        for (int i = 0; i < kWriters; ++i) {
            // The round in the name makes every path new to the index. The ".txt" ending keeps the
            // substring search below exact: "new-0-1.txt" does not occur in "new-0-11.txt".
            names.push_back("new-" + std::to_string(round) + "-" + std::to_string(i) + ".txt");
            r.write(names.back(), names.back());
        }
        std::vector<Session> sessions;
        // Opened one after another before any thread starts, so that only the staging calls
        // compete.
        for (int i = 0; i < kWriters; ++i) sessions.push_back(open(r));
        // Sized in advance: each thread writes its own element, so no mutex is needed as long as
        // the vector does not grow.
        std::vector<std::string> answers(kWriters);
        // The count must equal the number of threads that arrive, or those waiting would never be
        // released.
        std::barrier start(kWriters);
        std::vector<std::thread> threads;
        for (int i = 0; i < kWriters; ++i) {
            // The index is copied because the loop variable moves on; the vectors and the barrier
            // are shared by reference and outlive the threads, which are joined below.
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                answers[i] = error_of(stage_path(sessions[i].raw(), names[i]));
            });
        }
        for (auto& t : threads) t.join();

        std::string staged = r.git({"diff", "--cached", "--name-only"});
        for (int i = 0; i < kWriters; ++i) {
            SCOPED_TRACE(names[i]);
            if (answers[i] == "ok") {
                EXPECT_TRUE(contains(staged, names[i])) << "reported staged, but lost";
            } else {
                // Giving up is allowed, but only because of the lock, and a refused file must not
                // have reached the index.
                EXPECT_TRUE(contains(answers[i], "the index is locked")) << answers[i];
                EXPECT_FALSE(contains(staged, names[i]));
            }
        }
        EXPECT_FALSE(fs::exists(r.path() / ".git/index.lock"));
        // Moves HEAD up to the index, so the next round's cached diff lists only its own files.
        r.git({"commit", "-q", "-m", "round"});
    }
}

// A lock that another program keeps (or a crash left) refuses every update
// with the lock text; neither the index, the working tree nor that program's
// lock file is touched.
TEST(Staging, HeldIndexLockRefusesUpdates) {
    TestRepo r;
    r.commit("init", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    r.write("a.txt", "edited\n");
    r.write("b.txt", "staged\n");
    r.git({"add", "b.txt"});
    r.write("u.txt", "untracked\n");
    // The debug output includes each entry's stored file times and sizes, so even a mere refresh
    // of the index would make the later comparison fail.
    const std::string index_before = r.git({"ls-files", "-s", "--debug"});
    const fs::path lock = r.path() / ".git/index.lock";
    // Git treats the existence of this file as the lock, so its content is free to serve as proof
    // that nobody replaced it.
    write_file(lock, "someone else's\n");

    Session s = open(r);
    // Each operation has real work waiting: an edit to stage, a staged file to unstage, and edits
    // and an untracked file to discard.
    const std::pair<const char*, Op> ops[] = {
        {"stage_file", stage("a.txt")}, {"unstage_file", unstage("b.txt")}, {"discard_all", discard_all()}};
    for (const auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        std::string answer = error_of(op(s));
        EXPECT_TRUE(contains(answer, "the index is locked; this might be due to a concurrent or crashed process"))
            << answer;
    }
    EXPECT_EQ(read_file(lock), "someone else's\n");
    EXPECT_EQ(r.git({"ls-files", "-s", "--debug"}), index_before);
    // Discarding must find the lock before it touches any file; otherwise this edit or u.txt would
    // already be gone.
    EXPECT_EQ(r.read("a.txt"), "edited\n");
    EXPECT_EQ(r.read("u.txt"), "untracked\n");

    // Once it is gone, a failing update leaves no lock of its own behind.
    fs::remove(lock);
    // A folder is no file to stage, so this update fails for a reason other than the lock.
    fs::create_directory(r.path() / "dir");
    EXPECT_NE(error_of(stage_path(s.raw(), "dir")), "ok");
    EXPECT_FALSE(fs::exists(lock));
    // The same session works again after its refusals and needs no reopening.
    EXPECT_EQ(error_of(stage_path(s.raw(), "a.txt")), "ok");
    EXPECT_EQ(git_view(r), (std::vector<std::string>{"M  a.txt", "M  b.txt", "?? u.txt"}));
}

// A tracked file (or folder) replaced by a symbolic link to a place outside the
// working tree: discarding restores the tracked content in the working tree
// and never writes through the link. (A path below the folder's link is
// refused by discard_file as beyond a symbolic link.)
TEST(Staging, DiscardNeverWritesThroughALink) {
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "discard_all" : "discard_file");
        TestRepo r;
        r.commit("init", {{"f", "tracked\n"}, {"dir/a", "A\n"}});
        fs::path outside = make_temp_dir("outside");
        write_file(outside / "victim", "keep\n");
        r.remove("f");
        link(r, (outside / "victim").string(), "f");
        if (all) {
            fs::remove_all(r.path() / "dir");
            // Seen through this link, dir/a is a path in the outside folder. Restoring it without
            // first removing the link would create the file there, which the check for "a" below
            // would catch.
            link(r, outside.string(), "dir");
        }
        Session s = open(r);
        EXPECT_EQ(error_of(all ? discard_all_changes(s.raw()) : discard_path(s.raw(), "f")), "ok");
        EXPECT_EQ(read_file(outside / "victim"), "keep\n");
        EXPECT_FALSE(fs::exists(outside / "a"));
        // The link must give way to a regular file; reading f alone could not tell whether the
        // text came through a link.
        EXPECT_FALSE(fs::is_symlink(r.path() / "f"));
        EXPECT_EQ(r.read("f"), "tracked\n");
        EXPECT_EQ(r.read("dir/a"), "A\n");
        // A clean status also shows that the links are gone and that nothing untracked was left in
        // their place.
        EXPECT_EQ(git_view(r), std::vector<std::string>{});
    }
}
