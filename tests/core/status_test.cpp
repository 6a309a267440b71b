/*
 * Pins down what Session::status() lists, by shaping a repository with git and file operations and
 * comparing the result as short strings. The scenarios go through status_of, which opens a new
 * session and turns each entry into text with describe, so a whole listing, order included, is
 * checked in one comparison. The later tests cover a submodule, the rule that status leaves the
 * index file untouched while still seeing changes to it, and the failure on a bare repository.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/session.hpp"
#include "core/status.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using tw::test::TestRepo;
namespace fs = std::filesystem;

namespace {

// One entry as "path[<-old] staged/unstaged[ C][ S]", "-" for an unchanged side.
std::string describe(const StatusEntry& e) {
    // An empty kind means that side didn't change. Staged comes before unstaged, so "a.txt
    // modified/-" is a change that is fully staged.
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
    // Failures throw instead of returning an empty list, which would pass as a clean repository.
    if (!s) throw std::runtime_error(s.error().display());
    auto list = s->status();
    if (!list) throw std::runtime_error(list.error().display());
    std::vector<std::string> out;
    for (const auto& e : *list) out.push_back(describe(e));
    return out;
}

// Long enough that one added line leaves the file similar to its old self, which rename detection
// needs.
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
             // git doesn't track folders, so these must not show up, and neither must the ignored
             // debug.log.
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
             // Now a.txt differs three ways: "a" in HEAD, "a2" in the index, "a3" on disk, hence
             // modified on both sides. gone.txt is deleted on disk alone, so its staged side stays
             // "-".
             r.write("a.txt", "a3\n");
             r.write("new.txt", "n2\n");
             r.remove("gone.txt");
         },
         {"a.txt modified/modified", "gone.txt -/deleted", "new.txt added/modified", "staged.txt modified/-"}},
        {"removed from the index only",
         [](TestRepo& r) {
             r.commit("init", {{"keep.txt", "k\n"}});
             // Gone from the index but still on disk: one entry carries both halves, a staged
             // deletion and an untracked file.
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
             // Ten of eleven lines still match. The expected listing has no deletion of old.txt,
             // but it also shows no old path and says modified; the rename with unchanged content
             // above is the one that reads "renamed".
             r.write("new.txt", kLines + "eleven\n");
             r.git({"add", "new.txt"});
         },
         {"new.txt modified/-"}},
        {"rename in the work tree only",
         [](TestRepo& r) {
             r.commit("init", {{"old.txt", kLines}});
             // Nothing is staged, and the two halves are expected unpaired, as an addition and a
             // deletion.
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
             // both.txt changed on both branches; del.txt was changed on side and deleted on main.
             // A conflicted entry shows "-" on both sides and just the C mark.
             EXPECT_NE(0, r.git_status({"merge", "side"}));
         },
         {"both.txt -/- C", "del.txt -/- C"}},
        {"type changes",
         [](TestRepo& r) {
             r.commit("init", {{"staged", "s\n"}, {"unstaged", "u\n"}});
             r.remove("staged");
             // The link's target needn't exist, since git stores the link itself.
             fs::create_symlink("target", r.path() / "staged");
             r.git({"add", "staged"});
             r.remove("unstaged");
             fs::create_symlink("target", r.path() / "unstaged");
         },
         {"staged typeChange/-", "unstaged -/typeChange"}},
        {"byte order",
         [](TestRepo& r) {
             r.commit("init", {{"z.txt", "z\n"}});
             // Written out of order on purpose. By byte value "B" comes before "a", and "." (0x2E)
             // before "/" (0x2F), so a.b precedes a/b.
             for (const char* p : {"b", "a/b", "B", "a.b"}) r.write(p, "x\n");
         },
         {"B -/added", "a.b -/added", "a/b -/added", "b -/added"}},
        {"unborn branch", [](TestRepo& r) {
             // With no commit to compare against, staged files count as added.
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
    // The superproject recorded "two"; moving lib back to "one" without staging that makes it an
    // unstaged change.
    r.git({"-C", "lib", "checkout", "-q", "HEAD~1"});
    EXPECT_EQ(status_of(r), std::vector<std::string>{"lib -/modified S"});
}

TEST(ListStatus, ReadsTheIndexFromDiskAndNeverWritesIt) {
    TestRepo r;
    r.commit("init", {{"a.txt", "a\n"}});
    auto s = Session::open(r.str());
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->status()->empty());

    // Stale stat data would be refreshed into the index by an updating status.
    fs::path index = r.path() / ".git" / "index";
    r.write("a.txt", "b\n");
    // The content is back to what was committed and only the file's times may differ, which is the
    // case where a refresh would be tempted to rewrite the index.
    r.write("a.txt", "a\n");
    std::string before = tw::test::read_file(index);
    auto listed = s->status();
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
    EXPECT_EQ(tw::test::read_file(index), before);

    // A change staged by git after the handle was opened is seen.
    r.write("a.txt", "changed\n");
    r.git({"add", "a.txt"});
    // Asked of the same session as before, so an index kept in memory from the earlier calls would
    // miss the change.
    listed = s->status();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(describe((*listed)[0]), "a.txt modified/-");
}

TEST(ListStatus, BareRepositoryFailsWithTheLibraryText) {
    TestRepo b = TestRepo::bare();
    auto s = Session::open(b.str());
    ASSERT_TRUE(s);
    auto list = s->status();
    ASSERT_FALSE(list);
    // The kind marks this as an error from the git library, not one of the program's own messages.
    EXPECT_EQ(list.error().kind(), CoreError::Kind::Git);
    EXPECT_NE(list.error().display().find("bare repositories"), std::string::npos) << list.error().display();
}
