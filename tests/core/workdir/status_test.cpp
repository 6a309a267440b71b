#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>

#include "core/session/session.hpp"
#include "core/workdir/staging.hpp"
#include "core/workdir/status.hpp"
#include "core/workdir/status_scan.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using tw::test::TestRepo;
namespace fs = std::filesystem;

namespace {

// One entry as "path[<-old] staged/unstaged[ C][ S]", "-" for an unchanged side.
std::string describe(const StatusEntry& e) {
    auto kind = [](const std::optional<DeltaKind>& k) { return k ? std::string(to_string(*k)) : std::string("-"); };
    std::string s = e.path;
    if (e.old_path) s += "<-" + *e.old_path;
    s += " " + kind(e.staged) + "/" + kind(e.unstaged);
    if (e.is_conflicted) s += " C";
    if (e.is_submodule) s += " S";
    return s;
}

std::vector<std::string> status_of(const TestRepo& r) {
    auto s = Session::open(r.str());
    if (!s) throw std::runtime_error(s.error().display());
    auto list = list_status(s->raw());
    if (!list) throw std::runtime_error(list.error().display());
    std::vector<std::string> out;
    for (const auto& e : *list) out.push_back(describe(e));
    return out;
}

const std::string kLines = "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n";

}  // namespace

TEST(ListStatus, Scenarios) {
    struct Case {
        const char* name;
        std::function<void(TestRepo&)> setup;
        std::vector<std::string> expected;
    } cases[] = {
        {"clean", [](TestRepo& r) { r.commit("init", {{"a.txt", "a\n"}}); }, {}},
        {"nested untracked, empty folders and ignored files",
         [](TestRepo& r) {
             r.commit("init", {{".gitignore", "*.log\n"}});
             r.write("dir/sub/file.txt", "x\n");
             r.write("dir/sub/debug.log", "x\n");
             fs::create_directories(r.path() / "empty/inner");
         },
         {"dir/sub/file.txt -/added"}},
        {"staged and unstaged edits",
         [](TestRepo& r) {
             r.commit("init", {{"a.txt", "a\n"}, {"gone.txt", "g\n"}, {"staged.txt", "s\n"}});
             r.write("a.txt", "a2\n");
             r.write("staged.txt", "s2\n");
             r.write("new.txt", "n\n");
             r.git({"add", "a.txt", "staged.txt", "new.txt"});
             r.write("a.txt", "a3\n");
             r.write("new.txt", "n2\n");
             r.remove("gone.txt");
         },
         {"a.txt modified/modified", "gone.txt -/deleted", "new.txt added/modified", "staged.txt modified/-"}},
        {"removed from the index only",
         [](TestRepo& r) {
             r.commit("init", {{"keep.txt", "k\n"}});
             r.git({"rm", "-q", "--cached", "keep.txt"});
         },
         {"keep.txt deleted/added"}},
        {"staged rename",
         [](TestRepo& r) {
             r.commit("init", {{"old.txt", kLines}});
             r.git({"mv", "old.txt", "new.txt"});
         },
         {"new.txt<-old.txt renamed/-"}},
        {"staged rename with edits",
         [](TestRepo& r) {
             r.commit("init", {{"old.txt", kLines}});
             r.git({"mv", "old.txt", "new.txt"});
             r.write("new.txt", kLines + "eleven\n");
             r.git({"add", "new.txt"});
         },
         {"new.txt modified/-"}},
        {"rename in the work tree only",
         [](TestRepo& r) {
             r.commit("init", {{"old.txt", kLines}});
             fs::rename(r.path() / "old.txt", r.path() / "new.txt");
         },
         {"new.txt -/added", "old.txt -/deleted"}},
        {"content and modify/delete conflicts",
         [](TestRepo& r) {
             r.commit("init", {{"both.txt", "base\n"}, {"del.txt", "base\n"}});
             r.git({"checkout", "-q", "-b", "side"});
             r.commit("side", {{"both.txt", "side\n"}, {"del.txt", "side\n"}});
             r.git({"checkout", "-q", "main"});
             r.remove("del.txt");
             r.commit("main", {{"both.txt", "main\n"}});
             EXPECT_NE(0, r.git_status({"merge", "side"}));
         },
         {"both.txt -/- C", "del.txt -/- C"}},
        {"type changes",
         [](TestRepo& r) {
             r.commit("init", {{"staged", "s\n"}, {"unstaged", "u\n"}});
             r.remove("staged");
             fs::create_symlink("target", r.path() / "staged");
             r.git({"add", "staged"});
             r.remove("unstaged");
             fs::create_symlink("target", r.path() / "unstaged");
         },
         {"staged typeChange/-", "unstaged -/typeChange"}},
        {"byte order",
         [](TestRepo& r) {
             r.commit("init", {{"z.txt", "z\n"}});
             for (const char* p : {"b", "a/b", "B", "a.b"}) r.write(p, "x\n");
         },
         {"B -/added", "a.b -/added", "a/b -/added", "b -/added"}},
        {"unborn branch", [](TestRepo& r) {
             r.write("one.txt", "1\n");
             r.write("two.txt", "2\n");
             r.git({"add", "-A"});
         },
         {"one.txt added/-", "two.txt added/-"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepo r;
        c.setup(r);
        EXPECT_EQ(status_of(r), c.expected);
    }
}

TEST(ListStatus, SubmoduleOnAnotherCommit) {
    TestRepo lib;
    lib.commit("one", {{"l.txt", "1\n"}});
    lib.commit("two", {{"l.txt", "2\n"}});
    TestRepo r;
    r.commit("init");
    r.git({"submodule", "add", "-q", lib.str(), "lib"});
    r.git({"commit", "-q", "-m", "add lib"});
    r.git({"-C", "lib", "checkout", "-q", "HEAD~1"});
    EXPECT_EQ(status_of(r), std::vector<std::string>{"lib -/modified S"});
}

TEST(ListStatus, ReadsTheIndexFromDiskAndNeverWritesIt) {
    TestRepo r;
    r.commit("init", {{"a.txt", "a\n"}});
    auto s = Session::open(r.str());
    ASSERT_TRUE(s);
    ASSERT_TRUE(list_status(s->raw())->empty());

    // Stale stat data would be refreshed into the index by an updating status.
    fs::path index = r.path() / ".git" / "index";
    r.write("a.txt", "b\n");
    r.write("a.txt", "a\n");
    std::string before = tw::test::read_file(index);
    auto listed = list_status(s->raw());
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
    EXPECT_EQ(tw::test::read_file(index), before);

    // A change staged by git after the handle was opened is seen.
    r.write("a.txt", "changed\n");
    r.git({"add", "a.txt"});
    listed = list_status(s->raw());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(describe((*listed)[0]), "a.txt modified/-");
}

TEST(ListStatus, BareRepositoryFailsWithTheLibraryText) {
    TestRepo b = TestRepo::bare();
    auto s = Session::open(b.str());
    ASSERT_TRUE(s);
    auto list = list_status(s->raw());
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().kind(), CoreError::Kind::Git);
    EXPECT_NE(list.error().display().find("bare repositories"), std::string::npos) << list.error().display();
}

// The pieces of a split work-tree scan: together they name every part once,
// a folder heavier than a share is opened, and the loads come out even.
TEST(Status, SplitWorkTreeCoversEverythingOnce) {
    // A tree of folders: "src" holds 8 folders of 100 entries, "doc" 50, and
    // two top-level files.
    auto inside = [](const std::string& dir) -> std::vector<WorkTreePart> {
        if (dir.empty()) return {{"README", 1}, {"doc", 50}, {"src", 800}, {"z.txt", 1}};
        if (dir == "src") {
            std::vector<WorkTreePart> out;
            for (int i = 0; i < 8; ++i) out.push_back({"src/m" + std::to_string(i), 100});
            return out;
        }
        return {};
    };
    struct Case {
        size_t count;
        size_t pieces;
    } cases[] = {{1, 1}, {2, 2}, {4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        auto pieces = split_work_tree(inside, 852, c.count);
        ASSERT_EQ(pieces.size(), c.pieces);
        std::vector<std::string> all;
        for (const auto& p : pieces) all.insert(all.end(), p.begin(), p.end());
        std::sort(all.begin(), all.end());
        if (c.count == 1) {
            EXPECT_EQ(all, (std::vector<std::string>{"README", "doc", "src", "z.txt"}));
        } else {
            EXPECT_EQ(all, (std::vector<std::string>{"README", "doc", "src/m0", "src/m1", "src/m2", "src/m3", "src/m4",
                                                     "src/m5", "src/m6", "src/m7", "z.txt"}));
            // No piece holds more than a share plus its heaviest part.
            for (const auto& p : pieces) EXPECT_LE(p.size(), 8u / c.count + 2);
        }
    }
}

// A status split into pieces (a large index) lists what one undivided libgit2
// status lists: changes in several folders, an untracked folder, a deletion.
namespace {

// A commit of 21,001 files in 7 x 13 folders and top.txt: an index large
// enough for the work tree to be split into pieces.
void commit_large_tree(TestRepo& r) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 21000; ++i)
        files.emplace_back("d" + std::to_string(i % 7) + "/s" + std::to_string(i % 13) + "/f" + std::to_string(i), "x\n");
    files.emplace_back("top.txt", "t\n");
    r.commit("init", files);
}

}  // namespace

TEST(Status, LargeTreeInPiecesMatchesGit) {
    TestRepo r;
    commit_large_tree(r);
    r.write("d0/s0/f0", "changed\n");
    r.write("d4/s4/f4", "changed\n");
    r.remove("d6/s6/f6");
    r.write("new/dir/u.txt", "u\n");
    r.write("top.txt", "t2\n");
    r.git({"mv", "d1/s1/f1", "moved.txt"});
    Session s = tw::test::open_ok(r.path());
    auto list = list_status(s.raw());
    ASSERT_TRUE(list) << list.error().display();
    std::vector<std::string> got;
    for (const auto& e : *list)
        got.push_back(e.path + " " + (e.staged ? to_string(*e.staged) : "-") + " " +
                      (e.unstaged ? to_string(*e.unstaged) : "-"));
    EXPECT_EQ(got, (std::vector<std::string>{"d0/s0/f0 - modified", "d4/s4/f4 - modified", "d6/s6/f6 - deleted",
                                             "moved.txt renamed -", "new/dir/u.txt - added", "top.txt - modified"}));
}

namespace {

// Gives every file of the work tree (outside .git) a time well in the past,
// then lets git record the new file data, so that the index is newer than
// every file it describes, as in a work tree nobody has touched for a while.
void settle(const TestRepo& r) {
    const timespec past[2] = {{std::time(nullptr) - 100, 0}, {std::time(nullptr) - 100, 0}};
    for (auto it = fs::recursive_directory_iterator(r.path()); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == ".git") {
            if (!it->is_symlink()) it.disable_recursion_pending();
            continue;
        }
        utimensat(AT_FDCWD, it->path().c_str(), past, AT_SYMLINK_NOFOLLOW);
    }
    r.git({"update-index", "-q", "--refresh"});
}

std::vector<std::string> status_by(const TestRepo& r, StatusRoute route) {
    RepoPtr repo = tw::test::open_git2(r.path());
    auto list = list_status(repo.get(), route);
    if (!list) return {"error: " + list.error().display()};
    std::vector<std::string> out;
    for (const auto& e : *list) out.push_back(describe(e));
    return out;
}

}  // namespace

// The narrowed way (libgit2 compares only what a quick look could not vouch
// for, against a small index) lists what the general way lists, on work trees
// whose unchanged files are older than the index, as they usually are.
TEST(ListStatus, NarrowedRouteMatchesTheGeneralOne) {
    TW_SKIP_WITHOUT_OWN_READERS();
    const std::vector<std::pair<std::string, std::string>> base = {
        {".gitignore", "*.log\nbuild/\n"}, {"a.txt", kLines}, {"d/b.txt", "b\n"}, {"d/c.txt", "c\n"},
        {"d/e/f.txt", "f\n"},               {"gone.txt", "g\n"}, {"run.sh", "echo\n"}};
    struct Case {
        const char* name;
        std::function<void(TestRepo&)> change;
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing changed", [](TestRepo&) {}, {}},
        {"edits, additions, deletions, untracked and ignored files",
         [](TestRepo& r) {
             r.write("a.txt", kLines + "more\n");
             r.write("new.txt", "n\n");
             r.git({"add", "new.txt"});
             r.remove("gone.txt");
             r.write("d/e/f.txt", "F\n");  // same size
             r.write("u.txt", "u\n");
             r.write("nu/x/y.txt", "y\n");
             r.write("z.log", "z\n");
             r.write("d/skip.log", "z\n");
             r.write("build/out.o", "o\n");
             fs::create_directories(r.path() / "empty/inner");
         },
         {"a.txt -/modified", "d/e/f.txt -/modified", "gone.txt -/deleted", "new.txt added/-", "nu/x/y.txt -/added",
          "u.txt -/added"}},
        {"staged rename, staged rename with edits, removed from the index only",
         [](TestRepo& r) {
             r.git({"mv", "a.txt", "moved.txt"});
             r.git({"mv", "d/b.txt", "d/b2.txt"});
             r.write("d/b2.txt", "b but longer\n");
             r.git({"add", "d/b2.txt"});
             r.git({"rm", "-q", "--cached", "run.sh"});
         },
         {"d/b.txt deleted/-", "d/b2.txt added/-", "moved.txt<-a.txt renamed/-", "run.sh deleted/added"}},
        {"type changes and the executable bit",
         [](TestRepo& r) {
             r.remove("d/b.txt");
             fs::create_symlink("target", r.path() / "d/b.txt");
             r.git({"add", "d/b.txt"});
             r.remove("d/c.txt");
             fs::create_symlink("target", r.path() / "d/c.txt");
             fs::permissions(r.path() / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
         },
         {"d/b.txt typeChange/-", "d/c.txt -/typeChange", "run.sh -/modified"}},
        {"a deleted folder, a folder replaced by a link, a file replaced by a folder",
         [](TestRepo& r) {
             fs::remove_all(r.path() / "d/e");
             fs::create_directories(r.path() / "elsewhere");
             r.write("elsewhere/b.txt", "b\n");
             r.write("elsewhere/c.txt", "c\n");
             r.remove("d/b.txt");
             r.remove("d/c.txt");
             fs::remove(r.path() / "d");
             fs::create_symlink("elsewhere", r.path() / "d");
             r.remove("gone.txt");
             r.write("gone.txt/inside.txt", "i\n");
         },
         {"d -/added", "d/b.txt -/deleted", "d/c.txt -/deleted", "d/e/f.txt -/deleted", "elsewhere/b.txt -/added",
          "elsewhere/c.txt -/added", "gone.txt -/deleted", "gone.txt/inside.txt -/added"}},
        {"conflicts",
         [](TestRepo& r) {
             r.git({"checkout", "-q", "-b", "side"});
             r.commit("side", {{"a.txt", "side\n"}, {"d/c.txt", "side\n"}});
             r.git({"checkout", "-q", "main"});
             r.commit("main", {{"a.txt", "main\n"}, {"d/c.txt", "main\n"}});
             settle(r);
             EXPECT_NE(0, r.git_status({"merge", "side"}));
         },
         {"a.txt -/- C", "d/c.txt -/- C"}},
        {"line endings through attributes, and a file only touched",
         [](TestRepo& r) {
             r.commit("attributes", {{".gitattributes", "*.txt text eol=crlf\n"}});
             r.write("d/b.txt", "b\r\n");  // what checkout writes under these attributes
             fs::last_write_time(r.path() / "d/c.txt", fs::file_time_type::clock::now());
             r.write("a.txt", "one\r\ntwo\r\n");
         },
         {"a.txt -/modified", "d/b.txt -/modified"}},
        {"intent to add, skip-worktree and assume-unchanged",
         [](TestRepo& r) {
             r.write("later.txt", "l\n");
             r.git({"add", "-N", "later.txt"});
             r.git({"update-index", "--skip-worktree", "d/b.txt"});
             r.write("d/b.txt", "changed\n");
             r.git({"update-index", "--assume-unchanged", "d/c.txt"});
             r.write("d/c.txt", "changed\n");
         },
         {"later.txt added/modified"}},
        {"an untracked repository inside the work tree",
         [](TestRepo& r) {
             tw::test::sh(r.path(), {"git", "init", "-q", "inner"});
             r.write("inner/x.txt", "x\n");
         },
         {"inner/ -/added"}},
        {"index version 4",
         [](TestRepo& r) {
             r.git({"update-index", "--index-version", "4"});
             r.write("d/e/f.txt", "changed\n");
             r.git({"add", "d/e/f.txt"});
             r.write("d/b.txt", "changed\n");
         },
         {"d/b.txt -/modified", "d/e/f.txt modified/-"}},
        {"staged by this program (libgit2 writes the index)",
         [](TestRepo& r) {
             r.write("d/b.txt", "changed\n");
             r.write("new.txt", "n\n");
             Session s = tw::test::open_ok(r.path());
             ASSERT_TRUE(stage_path(s.raw(), "d/b.txt"));
             ASSERT_TRUE(stage_path(s.raw(), "new.txt"));
         },
         {"d/b.txt modified/-", "new.txt added/-"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepo r;
        r.commit("init", base);
        settle(r);
        c.change(r);
        EXPECT_EQ(status_by(r, StatusRoute::General), c.expected);
        EXPECT_EQ(status_by(r, StatusRoute::Narrowed), c.expected);
    }
}

TEST(ListStatus, NarrowedRouteMatchesTheGeneralOneWithSubmodules) {
    TW_SKIP_WITHOUT_OWN_READERS();
    TestRepo lib;
    lib.commit("one", {{"l.txt", "1\n"}});
    lib.commit("two", {{"l.txt", "2\n"}});
    TestRepo r;
    r.commit("init", {{"a.txt", "a\n"}});
    r.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", lib.str(), "lib"});
    r.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", lib.str(), "same"});
    r.git({"commit", "-q", "-m", "add lib"});
    settle(r);
    r.git({"-C", "lib", "checkout", "-q", "HEAD~1"});
    const std::vector<std::string> expected = {"lib -/modified S"};
    EXPECT_EQ(status_by(r, StatusRoute::General), expected);
    EXPECT_EQ(status_by(r, StatusRoute::Narrowed), expected);
}

// An entry recorded no earlier than the index file was written may hide a
// change its file data does not show (here with inode change times not
// trusted): libgit2 reads such a file, and so must the small index's copy.
TEST(ListStatus, NarrowedRouteReadsFilesRecordedAsLateAsTheIndex) {
    TW_SKIP_WITHOUT_OWN_READERS();
    TestRepo r;
    r.commit("init", {{"a.txt", "one\n"}, {"b.txt", "b\n"}});
    r.git({"config", "core.trustctime", "false"});
    const std::time_t now = std::time(nullptr);
    const timespec recorded[2] = {{now - 5, 0}, {now - 5, 0}};
    utimensat(AT_FDCWD, (r.path() / "a.txt").c_str(), recorded, 0);
    r.git({"update-index", "-q", "--refresh"});
    r.write("a.txt", "two\n");  // same size, same recorded time
    utimensat(AT_FDCWD, (r.path() / "a.txt").c_str(), recorded, 0);
    const timespec older[2] = {{now - 10, 0}, {now - 10, 0}};
    utimensat(AT_FDCWD, (r.path() / ".git/index").c_str(), older, 0);
    const std::vector<std::string> expected = {"a.txt -/modified"};
    EXPECT_EQ(status_by(r, StatusRoute::General), expected);
    EXPECT_EQ(status_by(r, StatusRoute::Narrowed), expected);
}

// The narrowing leaves libgit2 only the paths that may differ: untouched
// files and folders whose cached tree is HEAD's are not named.
TEST(ListStatus, NarrowingNamesOnlyWhatMayDiffer) {
    TW_SKIP_WITHOUT_OWN_READERS();
    TestRepo r;
    r.commit("init", {{"a.txt", "a\n"}, {"d/b.txt", "b\n"}, {"d/e/c.txt", "c\n"}, {"z.txt", "z\n"}});
    r.write("d/e/c.txt", "changed\n");
    r.git({"add", "d/e/c.txt"});
    settle(r);
    r.write("d/b.txt", "changed\n");
    r.write("u.txt", "u\n");
    RepoPtr repo = tw::test::open_git2(r.path());
    auto narrowed = narrow_status(repo.get(), r.str() + "/", r.str() + "/.git/index", 2);
    ASSERT_TRUE(narrowed);
    EXPECT_EQ(narrowed->staged, std::vector<std::string>{"d/e/c.txt"});
    EXPECT_EQ(narrowed->unstaged, (std::vector<std::string>{"d/b.txt", "u.txt"}));
    EXPECT_EQ(git_index_entrycount(narrowed->index.get()), 2u);
}

// Folder and submodule names are matched by libgit2 as patterns: a name that
// would not match itself literally keeps the narrowing from being used.
TEST(ListStatus, NarrowingRefusesNamesReadAsPatterns) {
    TW_SKIP_WITHOUT_OWN_READERS();
    struct Case {
        const char* folder;
        bool narrowed;
    } cases[] = {{"plain name", true}, {"[x]", false}, {"!neg", false}, {"#hash", false}, {"tail ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        TestRepo r;
        r.commit("init", {{"a.txt", "a\n"}});
        r.write(std::string(c.folder) + "/f.txt", "f\n");
        const std::vector<std::string> general = status_by(r, StatusRoute::General);
        EXPECT_EQ(general, std::vector<std::string>{std::string(c.folder) + "/f.txt -/added"});
        if (c.narrowed)
            EXPECT_EQ(status_by(r, StatusRoute::Narrowed), general);
        else
            EXPECT_TRUE(status_by(r, StatusRoute::Narrowed).at(0).starts_with("error: "));
    }
}

// A damaged index is refused by libgit2 with its own text; the narrowed way
// does not read past the damage either, so the general way's answer stands.
TEST(ListStatus, NarrowingRefusesADamagedIndex) {
    TestRepo r;
    r.commit("init", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    const fs::path index = r.path() / ".git/index";
    const std::string good = tw::test::read_file(index);
    std::string bytes = good;
    bytes[bytes.size() - 1] ^= 1;
    tw::test::write_file(index, bytes);
    EXPECT_TRUE(tw::test::contains(status_by(r, StatusRoute::General).at(0), "checksum"));
    EXPECT_TRUE(status_by(r, StatusRoute::Narrowed).at(0).starts_with("error: "));
    // An entry count the file cannot hold is refused, not taken at its word.
    bytes = good;
    bytes.replace(8, 4, "\xff\xff\xff\xff");
    tw::test::write_file(index, bytes);
    EXPECT_TRUE(status_by(r, StatusRoute::General).at(0).starts_with("error: "));
    EXPECT_TRUE(status_by(r, StatusRoute::Narrowed).at(0).starts_with("error: "));
}

// A top-level name libgit2 would read as a pattern ("[x]", here an untracked
// repository, listed as a folder) cannot bound a piece of the work tree:
// matched as a pattern it would not match itself and the folder would be
// lost. Such a tree is compared in one piece.
TEST(Status, LargeTreeWithAPatternLikeNameMatchesGit) {
    TestRepo r;
    commit_large_tree(r);
    tw::test::sh(r.path(), {"git", "init", "-q", "[x]"});
    r.write("[x]/f.txt", "f\n");
    r.write("d2/s2/f2", "changed\n");
    Session s = tw::test::open_ok(r.path());
    auto list = list_status(s.raw());
    ASSERT_TRUE(list) << list.error().display();
    std::vector<std::string> got;
    for (const auto& e : *list) got.push_back(describe(e));
    EXPECT_EQ(got, (std::vector<std::string>{"[x]/ -/added", "d2/s2/f2 -/modified"}));
}

// Untracked files inside an ignored folder that also holds tracked files, one
// of them re-included by the folder's own ignore file: the narrowed way names
// only the untracked names and must still reach libgit2's verdict on them.
TEST(ListStatus, NarrowedRouteMatchesInsideAnIgnoredFolderWithTrackedFiles) {
    TW_SKIP_WITHOUT_OWN_READERS();
    TestRepo r;
    r.commit("init", {{".gitignore", "build/\n"}, {"a.txt", "a\n"}});
    r.write("build/keep.txt", "k\n");
    tw::test::sh(r.path(), {"git", "add", "-f", "build/keep.txt"});
    tw::test::sh(r.path(), {"git", "-c", "user.name=t", "-c", "user.email=t@e", "commit", "-q", "-m", "keep"});
    settle(r);
    r.write("build/.gitignore", "*\n!new.txt\n");
    r.write("build/new.txt", "n\n");
    r.write("build/other.txt", "o\n");
    EXPECT_EQ(status_by(r, StatusRoute::Narrowed), status_by(r, StatusRoute::General));
}

// The entries a small index keeps: a path's own entries (every stage) and
// those below it, not names that merely start with it; and the work stays
// near-linear when names are prefixes of each other.
TEST(ListStatus, ChoosingEntriesBelowPaths) {
    const std::vector<std::string> names = {"a",   "a-b", "a.b", "a/b", "a/b/c", "a0", "ab",
                                            "b",   "b",   "b",   "b/x", "c",     "c d", "c/d"};
    struct Case {
        std::vector<std::string> paths;
        std::vector<std::string> chosen;
    } cases[] = {
        {{"a"}, {"a", "a/b", "a/b/c"}},
        {{"a/b"}, {"a/b", "a/b/c"}},
        {{"a", "a/b"}, {"a", "a/b", "a/b/c"}},
        {{"a.b", "b"}, {"a.b", "b", "b", "b", "b/x"}},
        {{"c"}, {"c", "c/d"}},
        {{"0", "a/", "zz"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paths.front());
        std::vector<char> chosen(names.size(), 0);
        choose_below(names.size(), [&](size_t i) { return std::string_view(names[i]); }, c.paths, chosen);
        std::vector<std::string> got;
        for (size_t i = 0; i < names.size(); ++i)
            if (chosen[i]) got.push_back(names[i]);
        EXPECT_EQ(got, c.chosen);
    }

    // "z", "zz", "zzz", ...: every name starts with all those before it.
    const size_t n = 3000;
    std::vector<std::string> chain;
    for (size_t i = 1; i <= n; ++i) chain.emplace_back(i, 'z');
    size_t looked_at = 0;
    std::vector<char> chosen(n, 0);
    choose_below(
        n,
        [&](size_t i) {
            ++looked_at;
            return std::string_view(chain[i]);
        },
        chain, chosen);
    EXPECT_EQ(size_t(std::count(chosen.begin(), chosen.end(), 1)), n);
    // A few binary searches per path; going through every name that starts
    // with a path would look at n * n / 2 names.
    EXPECT_LE(looked_at, 64 * n);
}

namespace {

// `git status` as it reads without touching the index: "XY path" per entry,
// untracked files one by one, in byte order.
std::vector<std::string> git_porcelain(const TestRepo& r) {
    std::string out, err;
    const int code = tw::test::sh_status(
        r.path(), {"git", "--no-optional-locks", "status", "--porcelain", "-z", "-uall"}, &out, &err);
    if (code != 0) return {"git failed: " + err};
    std::vector<std::string> lines;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\0', at);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(at, end - at));
        at = end + 1;
        // A rename's record is followed by its old path.
        if (lines.back()[0] == 'R' || lines.back()[0] == 'C') at = std::min(out.find('\0', at), out.size()) + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// This program's status in the form of `git_porcelain`.
std::vector<std::string> porcelain_by(const TestRepo& r, StatusRoute route) {
    RepoPtr repo = tw::test::open_git2(r.path());
    auto list = list_status(repo.get(), route);
    if (!list) return {"error: " + list.error().display()};
    auto letter = [](const std::optional<DeltaKind>& k) {
        if (!k) return ' ';
        switch (*k) {
            case DeltaKind::Added: return 'A';
            case DeltaKind::Modified: return 'M';
            case DeltaKind::Deleted: return 'D';
            case DeltaKind::Renamed: return 'R';
            case DeltaKind::TypeChange: return 'T';
            default: return '?';
        }
    };
    std::vector<std::string> out;
    for (const auto& e : *list) {
        const bool untracked = !e.staged && e.unstaged == DeltaKind::Added;
        out.push_back(untracked ? "?? " + e.path : std::string{letter(e.staged), letter(e.unstaged), ' '} + e.path);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// What only one of two sorted listings holds, each line marked with the
// side it is on ("<" the first, ">" the second): empty when they agree, and
// short to read when two long listings do not.
std::vector<std::string> differences(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
    std::vector<std::string> only_got, only_expected, out;
    std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(), std::back_inserter(only_got));
    std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(), std::back_inserter(only_expected));
    for (const auto& line : only_got) out.push_back("< " + line);
    for (const auto& line : only_expected) out.push_back("> " + line);
    return out;
}

// Just above the index size from which the work tree is scanned in pieces
// (20,000 entries), in folders of uneven weight so that the heavy ones are
// opened into their own parts: a/ 9,000 files in 9 folders, b/ 6,000 files,
// c/ 3,000 in 3 folders, d/ 2,000 in 4, and three top-level names. Written
// without git, staged at once.
const std::vector<std::string>& large_fixture_files() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 9000; ++i) out.push_back("a/s" + std::to_string(i % 9) + "/f" + std::to_string(i));
        for (int i = 0; i < 6000; ++i) out.push_back("b/f" + std::to_string(i));
        for (int i = 0; i < 3000; ++i) out.push_back("c/s" + std::to_string(i % 3) + "/f" + std::to_string(i));
        for (int i = 0; i < 2000; ++i) out.push_back("d/t" + std::to_string(i % 4) + "/f" + std::to_string(i));
        out.insert(out.end(), {"run.sh", "top.txt"});
        return out;
    }();
    return files;
}

void write_large_fixture(const TestRepo& r) {
    for (const std::string& f : large_fixture_files()) r.write(f, "x\n");
    fs::permissions(r.path() / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
    fs::create_symlink("top.txt", r.path() / "link");
    r.git({"add", "-A"});
}

}  // namespace

// An index above the split size holding a name libgit2 reads as a pattern,
// before the first commit: the work tree is then compared in one piece.
TEST(Status, LargeUnbornIndexWithAPatternNameMatchesGit) {
    TestRepo r;
    r.write("[1].txt", "1\n");
    write_large_fixture(r);
    const std::vector<std::string> got = porcelain_by(r, StatusRoute::Automatic);
    EXPECT_EQ(got.size(), large_fixture_files().size() + 2);
    EXPECT_EQ(got, git_porcelain(r));
}

// A tracked folder heavy enough to be scanned in parts of its own, replaced
// by a file and then by a link to a folder outside the work tree: the new
// name is untracked, and the link is never followed.
TEST(Status, LargeTreeFolderReplacedByAFileOrALinkMatchesGit) {
    TestRepo r;
    write_large_fixture(r);
    r.git({"commit", "-q", "-m", "init"});
    const fs::path outside = tw::test::make_temp_dir("outside");
    tw::test::write_file(outside / "secret.txt", "s\n");
    // b/ holds its 6,000 files directly, a/ in folders of 1,000.
    for (const char* folder : {"b", "a"}) {
        const fs::path path = r.path() / folder;
        fs::remove_all(path);
        r.write(folder, "now a file\n");
        for (const char* shape : {"file", "link"}) {
            SCOPED_TRACE(std::string(folder) + " " + shape);
            if (std::string(shape) == "link") {
                fs::remove(path);
                fs::create_symlink(outside, path);
            }
            const std::vector<std::string> expected = git_porcelain(r);
            EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), "?? " + std::string(folder)));
            EXPECT_EQ(differences(porcelain_by(r, StatusRoute::Automatic), expected), std::vector<std::string>{});
            EXPECT_EQ(differences(porcelain_by(r, StatusRoute::General), expected), std::vector<std::string>{});
        }
    }
}

namespace {

size_t env_number(const char* name, size_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? size_t(std::strtoull(text, nullptr, 10)) : fallback;
}

// One random change to the work tree (or, now and then, to the index) of the
// large fixture: files edited, deleted, made executable, turned into folders
// or links; folders deleted or turned into files or links (also to a folder
// outside the work tree); untracked files and folders, and a staged file,
// some with names libgit2 would read as patterns.
void random_change(const TestRepo& r, std::mt19937& rng, const fs::path& outside) {
    const auto& files = large_fixture_files();
    static const std::vector<std::string> folders = {"a",     "a/s0",  "a/s4", "b",    "c",   "c/s1",
                                                     "c/s2",  "d",     "d/t0", "d/t3"};
    static const std::vector<std::string> new_names = {"new", "[u]", "n2", "[2].txt", "u.txt"};
    auto pick = [&](const auto& v) -> const auto& { return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)]; };
    const std::string file = pick(files);
    const std::string folder = pick(folders);
    const fs::path f = r.path() / file;
    const fs::path d = r.path() / folder;
    const bool is_file = fs::is_regular_file(fs::symlink_status(f));
    const bool is_folder = fs::is_directory(fs::symlink_status(d));
    std::error_code ec;
    switch (std::uniform_int_distribution<int>(0, 12)(rng)) {
        case 0:
            if (is_file) r.write(file, "changed " + std::to_string(rng()) + "\n");
            break;
        case 1:
            fs::remove(f, ec);
            break;
        case 2:
            if (is_file) fs::permissions(f, fs::perms::owner_exec, fs::perm_options::add);
            break;
        case 3:
            if (is_file) {
                fs::remove(f);
                r.write(file + "/inside.txt", "i\n");
            }
            break;
        case 4:
            if (is_file) {
                fs::remove(f);
                fs::create_symlink(rng() % 2 ? fs::path("top.txt") : outside, f);
            }
            break;
        case 5:
            if (is_folder) {
                fs::remove_all(d);
                r.write(folder, "was a folder\n");
            }
            break;
        case 6:
            if (is_folder) {
                fs::remove_all(d);
                fs::create_symlink(outside, d);
            }
            break;
        case 7:
            fs::remove_all(d, ec);
            break;
        case 8: {
            const std::string base = (rng() % 2 ? folder + "/" : std::string()) + pick(new_names);
            if (fs::is_directory(fs::symlink_status(fs::path(r.path() / base).parent_path())) &&
                !fs::exists(fs::symlink_status(r.path() / base)))
                for (int i = 0; i < 3; ++i) r.write(base + "/u" + std::to_string(i), "u\n");
            break;
        }
        case 9: {
            const std::string name = (rng() % 2 ? folder + "/" : std::string()) + pick(new_names);
            if (fs::is_directory(fs::symlink_status(fs::path(r.path() / name).parent_path())) &&
                !fs::exists(fs::symlink_status(r.path() / name)))
                r.write(name, "n\n");
            break;
        }
        case 10:
            fs::remove(r.path() / "link");
            if (rng() % 2)
                r.write("link", "l\n");
            else
                fs::create_symlink(outside, r.path() / "link");
            break;
        case 11:
            // Whatever happened to the file or the folder, staged.
            // (git refuses a path beyond a link: nothing is staged then).
            r.git_status({"add", "-A", "--", rng() % 2 ? file : folder});
            break;
        case 12:
            r.write("[1].txt", "1\n");
            r.git({"add", "--", "[1].txt"});
            break;
    }
}

}  // namespace

// Random changes on an index above the split size: every route lists what
// git lists, round after round. TW_STATUS_ROUNDS and TW_STATUS_SEED run it
// longer or otherwise by hand.
TEST(Status, RandomWorkTreeChangesMatchGit) {
    const size_t rounds = env_number("TW_STATUS_ROUNDS", 5);
    const size_t seed = env_number("TW_STATUS_SEED", 31);
    TestRepo r;
    write_large_fixture(r);
    r.git({"commit", "-q", "-m", "init"});
    settle(r);
    const fs::path outside = tw::test::make_temp_dir("outside");
    tw::test::write_file(outside / "o1.txt", "o\n");
    tw::test::write_file(outside / "deep/o2.txt", "o\n");
    const std::string outside_before = tw::test::tree_listing(outside);
    std::mt19937 rng{uint32_t(seed)};
    for (size_t round = 0; round < rounds; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        const int changes = std::uniform_int_distribution<int>(1, 5)(rng);
        for (int k = 0; k < changes; ++k) random_change(r, rng, outside);
        const std::vector<std::string> expected = git_porcelain(r);
        EXPECT_EQ(differences(porcelain_by(r, StatusRoute::Automatic), expected), std::vector<std::string>{});
        EXPECT_EQ(differences(porcelain_by(r, StatusRoute::General), expected), std::vector<std::string>{});
        const std::vector<std::string> narrowed = porcelain_by(r, StatusRoute::Narrowed);
        if (!narrowed.empty() && !narrowed[0].starts_with("error: ")) {
            EXPECT_EQ(differences(narrowed, expected), std::vector<std::string>{});
        }
        if (HasFailure()) break;
        r.git({"reset", "-q", "--hard"});
        r.git({"clean", "-ffdq"});
    }
    EXPECT_EQ(tw::test::tree_listing(outside), outside_before);
}

// An index whose names are prefixes of each other ("z", "zz", ...) in
// version 4, where each entry stores just one more byte: the status answers
// as the general way does (libgit2 refuses paths that long), and at once.
TEST(ListStatus, PrefixNamesInAVersion4IndexAnswerInTime) {
    TestRepo r;
    r.commit("init");
    const size_t count = 10000;
    std::string index = "DIRC";
    auto put32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) index.push_back(char(v >> shift));
    };
    put32(4);
    put32(uint32_t(count));
    for (size_t i = 1; i <= count; ++i) {
        for (int k = 0; k < 6; ++k) put32(0);  // times, device, inode
        put32(0100644);
        for (int k = 0; k < 3; ++k) put32(0);  // owner, group, size
        index.append(20, '\x01');              // object id
        const uint16_t flags = uint16_t(std::min<size_t>(i, 0xfff));
        index.push_back(char(flags >> 8));
        index.push_back(char(flags));
        index.append(std::string("\0z\0", 3));  // keep all of the previous name, add "z"
    }
    const std::string sum = tw::test::sh(r.path(), {"sha1sum"}, index);
    for (size_t k = 0; k < 40; k += 2) index.push_back(char(std::stoi(sum.substr(k, 2), nullptr, 16)));
    tw::test::write_file(r.path() / ".git/index", index);

    std::vector<std::string> automatic, general;
    ASSERT_TRUE(tw::test::returns_in_time([&] {
        automatic = status_by(r, StatusRoute::Automatic);
        general = status_by(r, StatusRoute::General);
    }));
    EXPECT_EQ(automatic, general);
}
