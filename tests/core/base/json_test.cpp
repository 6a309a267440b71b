// The wire form of results and events, pinned character for character.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/references/gitflow_types.hpp"
#include "core/base/json.hpp"
#include "core/remotes/lfs_types.hpp"
#include "core/base/records.hpp"

namespace {

using namespace tw;

TEST(JsonText, EscapesOnlyWhatJsonRequires) {
    struct {
        std::string in, out;
    } cases[] = {
        {"a\nb", R"("a\nb")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir", R"("C:\\dir")"},
        {"\x1f", R"("\u001f")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\b\t\f\r", R"("\b\t\f\r")"},
        {"\x7f", "\"\x7f\""},                    // DEL is not a control character here
        {"caf\xc3\xa9 / \xf0\x9f\x98\x80", "\"caf\xc3\xa9 / \xf0\x9f\x98\x80\""},  // raw non-ASCII, solidus kept
        {"a\xff" "b", "\"a\xef\xbf\xbd" "b\""},  // invalid UTF-8 becomes U+FFFD
        {"\xe2\x82", "\"\xef\xbf\xbd\""},
        {"", R"("")"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_json(c.in), c.out) << c.in;
}

// The largest 64-bit value guards against a detour through a double, which would round it to
// 18446744073709551616. The smallest signed one has no positive counterpart in its type, so
// negating it before printing would overflow.
TEST(JsonText, IntegersAtTheirLimits) {
    EXPECT_EQ(to_json(std::numeric_limits<uint32_t>::max()), "4294967295");
    EXPECT_EQ(to_json(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(to_json(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(to_json(int64_t{-1}), "-1");
    EXPECT_EQ(to_json(uint32_t{0}), "0");
}

// An empty list and an absent value stay distinct on the wire: `[]` for the one, `null` for the
// other. Enumerations are written as quoted names, not as numbers.
TEST(JsonText, UnitListsAndBareValues) {
    EXPECT_EQ(to_json(JsonNull{}), "null");
    EXPECT_EQ(to_json(std::vector<StatusEntry>{}), "[]");
    EXPECT_EQ(to_json(std::vector<std::string>{"a", "b"}), R"(["a","b"])");
    EXPECT_EQ(to_json(GraphScope::Current), R"("current")");
    EXPECT_EQ(to_json(true), "true");
    EXPECT_EQ(to_json(std::optional<std::string>()), "null");
}

TEST(JsonText, EnumerationSpellings) {
    // The values are turned into text while the table is built, which lets four unrelated
    // enumeration types share it. A name of two words is spelled in camel case, as `typeChange`
    // shows.
    struct {
        std::string json, expected;
    } cases[] = {
        {to_json(DeltaKind::Added), R"("added")"},
        {to_json(DeltaKind::Modified), R"("modified")"},
        {to_json(DeltaKind::Deleted), R"("deleted")"},
        {to_json(DeltaKind::Renamed), R"("renamed")"},
        {to_json(DeltaKind::Copied), R"("copied")"},
        {to_json(DeltaKind::TypeChange), R"("typeChange")"},
        {to_json(DiffLineKind::Context), R"("context")"},
        {to_json(DiffLineKind::Addition), R"("addition")"},
        {to_json(DiffLineKind::Deletion), R"("deletion")"},
        {to_json(RepoChangeKind::Worktree), R"("worktree")"},
        {to_json(RepoChangeKind::Repository), R"("repository")"},
        {to_json(GraphScope::All), R"("all")"},
        {to_json(GraphScope::Local), R"("local")"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.json, c.expected);
}

// Whole strings are compared, so a key that is renamed, moved or left out when its value is absent
// fails the test. An unset optional has to appear as `null`.
TEST(JsonText, RecordsKeepEveryKeyInOrder) {
    FileDiff diff;
    diff.path = "img/a.bin";
    diff.old_path = "img/old.bin";
    diff.status = DeltaKind::Renamed;
    // `lfs_old` stays unset while this one is filled, so the output shows a null and a nested
    // object side by side. The size is the largest 64-bit number and has to come out with every
    // digit.
    diff.lfs_new = LfsPointer{"abc", std::numeric_limits<uint64_t>::max()};
    // A deleted line has no number on the new side and an added one none on the old side. The
    // content keeps its line feed, so the second line, without one, can be told from the first.
    diff.hunks.push_back(DiffHunk{"@@ -1 +1,2 @@",
                                  {DiffLine{DiffLineKind::Deletion, 1, std::nullopt, "old\n"},
                                   DiffLine{DiffLineKind::Addition, std::nullopt, std::numeric_limits<uint32_t>::max(), "new"}}});

    // Values go in by the order in which the members are declared: path, old path, staged,
    // unstaged, conflicted, submodule. The two entries fill opposite sides of staged and unstaged,
    // so an exchange of the two would show.
    StatusEntry staged_only{"a.txt", std::nullopt, DeltaKind::Modified, std::nullopt, false, false};
    StatusEntry conflicted{"b \"q\".txt", "was.txt", std::nullopt, DeltaKind::Deleted, true, true};

    // The lock's time is written as `locked_at`, in snake case, while the other records here use
    // camel case. Bringing it into line with them would change the wire form.
    LfsLock lock{"7", "big.psd", "2024-01-02T03:04:05Z", std::nullopt};
    LfsLock owned{"8", "x.psd", "t", LfsLockOwner{"ann"}};

    // Neighbouring raw strings are joined with nothing between them, so a long expectation can be
    // split anywhere. `ChangedFile` sets its flags to true, false, true, which would reveal two
    // neighbours being swapped. A time of -86400 shows that times are signed: it lies one day
    // before the epoch. The progress line keeps its carriage return, written as `\r`.
    struct {
        const char* name;
        std::string json, expected;
    } cases[] = {
        {"FileDiff", to_json(diff),
         R"({"path":"img/a.bin","oldPath":"img/old.bin","status":"renamed","isBinary":false,"isSubmodule":false,)"
         R"("lfsOld":null,"lfsNew":{"oid":"abc","size":18446744073709551615},"hunks":[{"header":"@@ -1 +1,2 @@","lines":[)"
         R"({"kind":"deletion","oldLineno":1,"newLineno":null,"content":"old\n"},)"
         R"({"kind":"addition","oldLineno":null,"newLineno":4294967295,"content":"new"}]}]})"},
        {"FileDiff empty", to_json(FileDiff{}),
         R"({"path":"","oldPath":null,"status":"modified","isBinary":false,"isSubmodule":false,"lfsOld":null,"lfsNew":null,"hunks":[]})"},
        {"StatusEntry staged only", to_json(staged_only),
         R"({"path":"a.txt","oldPath":null,"staged":"modified","unstaged":null,"isConflicted":false,"isSubmodule":false})"},
        {"StatusEntry all set", to_json(conflicted),
         R"({"path":"b \"q\".txt","oldPath":"was.txt","staged":null,"unstaged":"deleted","isConflicted":true,"isSubmodule":true})"},
        {"ChangedFile", to_json(ChangedFile{DeltaKind::TypeChange, "l", std::nullopt, 3, 4294967295u, true, false, true}),
         R"({"status":"typeChange","path":"l","oldPath":null,"additions":3,"deletions":4294967295,"isBinary":true,"isSubmodule":false,"isLfs":true})"},
        {"RepoInfo", to_json(RepoInfo{"/r", "main", false, true, true, "Merge x", std::nullopt}),
         R"({"path":"/r","head":"main","isDetached":false,"isEmpty":true,"isMerging":true,"mergeMessage":"Merge x","opInProgress":null})"},
        {"CommitSummary", to_json(CommitSummary{"0123", "01", "s", "A", "a@x", -86400, {"p1", "p2"}}),
         R"({"id":"0123","shortId":"01","summary":"s","authorName":"A","authorEmail":"a@x","time":-86400,"parentIds":["p1","p2"]})"},
        {"CommitSummary root", to_json(CommitSummary{"0", "0", "", "", "", 0, {}}),
         R"({"id":"0","shortId":"0","summary":"","authorName":"","authorEmail":"","time":0,"parentIds":[]})"},
        {"OpProgressPayload", to_json(OpProgressPayload{"C:/r", "fetch", "Receiving objects:  50% (1/2)\r"}),
         R"({"path":"C:/r","op":"fetch","line":"Receiving objects:  50% (1/2)\r"})"},
        {"RepoChangedPayload", to_json(RepoChangedPayload{"/r", RepoChangeKind::Repository}),
         R"({"path":"/r","kind":"repository"})"},
        {"GitFlowConfig", to_json(GitFlowConfig{true, "main", "develop", "feature/", "release/", "hotfix/", "v"}),
         R"({"initialized":true,"masterBranch":"main","developBranch":"develop","featurePrefix":"feature/",)"
         R"("releasePrefix":"release/","hotfixPrefix":"hotfix/","versionTagPrefix":"v"})"},
        {"LfsLock without owner", to_json(lock),
         R"({"id":"7","path":"big.psd","locked_at":"2024-01-02T03:04:05Z","owner":null})"},
        {"LfsLock list", to_json(std::vector<LfsLock>{owned}),
         R"([{"id":"8","path":"x.psd","locked_at":"t","owner":{"name":"ann"}}])"},
    };
    // The name tells which record differs, since the long strings are hard to tell apart in a
    // failure message.
    for (const auto& c : cases) EXPECT_EQ(c.json, c.expected) << c.name;
}

}  // namespace
