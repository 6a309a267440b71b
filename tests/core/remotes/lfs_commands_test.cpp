// Git LFS through the real git-lfs program, locks against the tests' own lock
// server on 127.0.0.1 (support/lfs-lock-server.mjs).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "core/base/text.hpp"
#include "core/remotes/lfs_commands.hpp"
#include "tests/support/lfs_lock_server.hpp"
#include "tests/support/recording_askpass.hpp"
#include "tests/support/tls_server.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

namespace {

// Flattens a builder's result into one string so that a table row can hold a word list or an error
// in the same field. An empty word is written as '', otherwise `--remote` followed by an empty
// name would differ from `--remote` alone by just a trailing blank. Words that hold blanks are not
// quoted, so a row with such a path could not show where one word ends and the next begins.
std::string words_of(const Result<GitArgList>& args) {
    if (!args) return "error: " + args.error().display();
    std::string out;
    for (const auto& w : args->words()) out += (out.empty() ? "" : " ") + (w.empty() ? std::string("''") : w);
    return out;
}

// What stands behind the pattern on a .gitattributes line. It starts with a blank so that it can
// be appended straight to a pattern, and tests compare whole files against it, so its text and
// spacing must equal what `git lfs track` writes.
const std::string kAttributes = " filter=lfs diff=lfs merge=lfs -text";

// A repository whose Git LFS filters are set up in its own configuration.
TestRepo lfs_repo() {
    TestRepo repo;
    repo.git({"lfs", "install", "--local"});
    // No attributes exist yet, so readme.txt goes in as an ordinary blob and the LFS object store
    // gains nothing from it. The prune test counts on that when it expects exactly one stored
    // object.
    repo.commit("init", {{"readme.txt", "hello\n"}});
    return repo;
}

// Sets PATH for the life of the object.
class PathSwap {
public:
    // The old value is copied into old_ before the body runs, because the pointer from getenv may
    // no longer be valid after setenv. An unset PATH is remembered as an empty string. The change
    // applies to the whole process and so to the programs it starts.
    explicit PathSwap(const std::string& path) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", path.c_str(), 1);
    }
    // Runs on an early return from a failed ASSERT as well, so the tests that follow in the same
    // process find git-lfs again.
    ~PathSwap() { setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

}  // namespace

// Compares the exact words the builders produce, without running Git. Paths and patterns stand
// behind `--`, so that `-f` or `--help` is read as a name and not as an option. An id is the value
// of `--id` instead, which is why the row with both path and id has no separator and no path.
TEST(LfsArgs, PathsAndPatternsGoBehindTheSeparator) {
    const std::optional<std::string> none;
    const std::optional<std::string> origin = "origin";
    struct Case {
        const char* name;
        // Filled while the table is initialised: each row calls its builder there, and the loop
        // below has nothing left to do but compare.
        Result<GitArgList> args;
        // The expected text in the form words_of gives. A row holding just the prefix "error: "
        // accepts any failure, whatever its message.
        std::string words;
    } cases[] = {
        {"locks", lfs_locks_args(none), "lfs locks --json"},
        {"locks at a remote", lfs_locks_args(origin), "lfs locks --json --remote origin"},
        {"locks at an empty remote", lfs_locks_args(std::string()), "lfs locks --json --remote ''"},
        {"lock", lfs_lock_args("art/a.psd", origin), "lfs lock --json --remote origin -- art/a.psd"},
        {"lock a dash path", lfs_lock_args("-a.psd", none), "lfs lock --json -- -a.psd"},
        {"unlock a path", lfs_unlock_args("a.psd", none, false, none), "lfs unlock -- a.psd"},
        {"unlock: the id wins", lfs_unlock_args("a.psd", "7", true, origin),
         "lfs unlock --force --remote origin --id 7"},
        {"unlock a dash path", lfs_unlock_args("-f", none, false, none), "lfs unlock -- -f"},
        {"unlock with neither", lfs_unlock_args(none, none, true, origin),
         "error: must specify either path or id to unlock"},
        {"prune", lfs_prune_args(false, true), "lfs prune --verbose"},
        {"prune dry run", lfs_prune_args(true, true), "lfs prune --dry-run --verbose"},
        {"track", lfs_track_args("*.bin", false), "lfs track -- *.bin"},
        {"track lockable", lfs_track_args("*.psd", true), "lfs track --lockable -- *.psd"},
        {"track a dash pattern", lfs_track_args("--help", false), "lfs track -- --help"},
        {"untrack", lfs_untrack_args("-x.bin"), "lfs untrack -- -x.bin"},
        {"a NUL is refused", lfs_lock_args(std::string("a\0b", 3), none), "error: "},
    };
    for (const auto& c : cases) {
        // The NUL row uses this: it fixes that the path is refused, not the wording. Its string is
        // built with an explicit length of 3, because a plain literal would end at the NUL and
        // test the valid path "a". The unlock row with neither path nor id has a full message and
        // takes the other branch.
        if (c.words == "error: ") {
            EXPECT_FALSE(c.args) << c.name;
        } else {
            EXPECT_EQ(words_of(c.args), c.words) << c.name;
        }
    }
}

TEST(LfsTrackListing, ReadsTheTrackedSection) {
    struct Case {
        const char* name;
        std::string text;
        std::string tracks;  // "pattern|lockable|source;" per entry
    } cases[] = {
        {"listing with excluded patterns",
         "Listing tracked patterns\n    art.psd [lockable] (.gitattributes)\n    data.bin (.gitattributes)\n"
         "Listing excluded patterns\n    notes.txt (.gitattributes)\n",
         "art.psd|1|.gitattributes;data.bin|0|.gitattributes;"},
        {"parentheses in the pattern", "Listing tracked patterns\n    file(1).bin (sub/.gitattributes)\n",
         "file(1).bin|0|sub/.gitattributes;"},
        {"empty source", "Listing tracked patterns\n    a.bin ()\n", "a.bin|0|;"},
        {"marker or nothing before the parenthesis", "Listing tracked patterns\n    [lockable] (x)\n    (x)\n", ""},
        {"marker matched exactly",
         "Listing tracked patterns\n    data.bin [Lockable] (x)\n    data.bin   [lockable]   (x)\n",
         "data.bin [Lockable]|0|x;data.bin|1|x;"},
        {"tracked section takes unindented lines", "Listing tracked patterns\nplain.bin (x)\nno paren\n",
         "plain.bin|0|x;"},
        {"without a header only indented lines",
         "plain.bin (x)\n\tTab.bin (x)\n    four.bin (y)\nListing excluded patterns\n    late.bin (z)\n",
         "Tab.bin|0|x;four.bin|0|y;"},
        {"CRLF line ends", "Listing tracked patterns\r\n    a.bin (.gitattributes)\r\n", "a.bin|0|.gitattributes;"},
        {"headers only", "Listing tracked patterns\nListing excluded patterns\n", ""},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) {
        std::string got;
        for (const auto& t : parse_lfs_track_listing(c.text)) {
            // Writes the flag as 1 or 0 and closes each entry with a semicolon. That keeps an
            // empty source visible: "a.bin|0|;" is one entry, while an empty string means that no
            // line was accepted.
            got += t.pattern + "|" + (t.lockable ? "1" : "0") + "|" + t.source + ";";
        }
        EXPECT_EQ(got, c.tracks) << c.name;
    }
}

// The two readers treat missing content differently. For a listing, blank output is an empty list
// and a success; for taking a lock, blank output and an empty list are both errors, since a lock
// was expected back. Both put the raw output behind a parse error, so the expected texts repeat
// the input.
TEST(LfsLockOutput, ReadsLockListsAndTakenLocks) {
    const std::string lock_a = R"({"id":"1","path":"a","locked_at":"t","owner":{"name":"ann"}})";
    // An owner of null must be accepted like an owner object; the row with two locks mixes both
    // forms.
    const std::string lock_b = R"({"id":"2","path":"b","locked_at":"t","owner":null})";
    struct Case {
        const char* name;
        std::string output;
        std::string locks;  // ids joined, or the error text
    } cases[] = {
        {"nothing", "", ""},
        {"empty list with blanks", " \n [] \n", ""},
        {"blank inside the brackets", "[ \n ]", ""},
        {"two locks", "[" + lock_a + "," + lock_b + "]", "1,2"},
        {"not JSON", "Error: no lock server",
         "failed to parse lfs locks JSON: syntax error while parsing value - invalid literal at line 1 column 1 (output: "
         "Error: no lock server)"},
        {"a warning after the list", "[]\nwarning: x",
         "failed to parse lfs locks JSON: trailing characters at line 2 column 1 (output: []\nwarning: x)"},
        {"two lists", "[] []", "failed to parse lfs locks JSON: trailing characters at line 1 column 4 (output: [] [])"},
        {"a lock without owner", R"([["7","a.psd","t"]])", "7"},
    };
    for (const auto& c : cases) {
        auto r = read_lfs_locks_output(c.output);
        std::string got;
        if (!r) {
            got = r.error().display();
        } else {
            // Joins the ids with commas, so the row with lock_a and lock_b must give "1,2". This
            // pins the order as well as the number of locks.
            for (const auto& l : *r) got += (got.empty() ? "" : ",") + l.id;
        }
        EXPECT_EQ(got, c.locks) << c.name;
    }

    // Rows for the answer to taking a lock. The columns in the syntax errors come from the JSON
    // reader: "nope" fails at column 2 because its n could still begin null, whereas "Error" in
    // the table above fails at column 1, as no JSON value starts with E.
    struct LockCase {
        const char* name;
        std::string output;
        std::string lock;  // the id, or the error text
    } lock_cases[] = {
        {"one lock", lock_a, "1"},
        {"a list: its last lock", "[" + lock_a + "," + lock_b + "]", "2"},
        {"empty list", "[]", "git lfs lock returned empty lock list"},
        {"blank", "  \n", "git lfs lock returned empty output"},
        {"neither", R"({"locked":true})",
         "failed to parse lfs lock output: data did not match any variant of untagged enum LockOutput (output: "
         R"({"locked":true}))"},
        {"not JSON", "nope", "failed to parse lfs lock output: syntax error while parsing value - invalid literal at line 1 column 2 (output: "
         "nope)"},
    };
    for (const auto& c : lock_cases) {
        auto r = read_lfs_lock_output(c.output);
        // On success the id says which lock was picked: from a list of ids 1 and 2 the result is
        // "2", the last one.
        EXPECT_EQ(r ? r->id : r.error().display(), c.lock) << c.name;
    }
}

// The version can be asked for in a bare repository, but the commands that work on files, locks,
// patterns or the cache need a working directory. Some calls below also carry arguments that are
// invalid in themselves, which fixes the order of the checks: the missing working directory is
// reported first.
TEST(LfsCommands, VersionAndTheBareRepository) {
    TestRepo bare = TestRepo::bare();
    RepoPtr handle = open_git2(bare.path());
    auto version = lfs_version(handle.get());
    ASSERT_TRUE(version) << version.error().display();
    EXPECT_TRUE(version->starts_with("git-lfs/")) << *version;

    const std::string no_workdir = "this repository has no working directory";
    EXPECT_EQ(error_of(lfs_list_locks(handle.get(), std::nullopt)), no_workdir);
    EXPECT_EQ(error_of(lfs_lock_file(handle.get(), "a.psd", std::nullopt)), no_workdir);
    // Neither path nor id is given, which is an error of its own in a normal repository. Here the
    // working directory message has to win.
    EXPECT_EQ(error_of(lfs_unlock_file(handle.get(), std::nullopt, std::nullopt, std::nullopt, std::nullopt)),
              no_workdir);
    EXPECT_EQ(error_of(lfs_prune_cache(handle.get(), true, true)), no_workdir);
    EXPECT_EQ(error_of(lfs_list_tracks(handle.get())), no_workdir);
    // A blank pattern would be refused as empty elsewhere; in a bare repository that check is not
    // reached.
    EXPECT_EQ(error_of(lfs_track_pattern(handle.get(), " ", std::nullopt)), no_workdir);
    EXPECT_EQ(error_of(lfs_untrack_pattern(handle.get(), "")), no_workdir);
}

TEST(LfsCommands, WithoutGitLfsEveryCommandAnswersGitsText) {
    TestRepo repo;
    // A repository that uses Git LFS, on a machine without it.
    repo.write(".gitattributes", "*.bin" + kAttributes + "\n");
    // Opened while the normal PATH is still in place, as is the shell call below. Only the
    // commands under test should meet the reduced PATH.
    RepoPtr handle = open_git2(repo.path());
    // A PATH that holds git and nothing else.
    fs::path bin = make_temp_dir("git-only");
    // Must run before the swap, since sh itself is found through PATH. The output ends with a line
    // break, which has to be trimmed off before it can serve as the target of the symbolic link.
    std::string git = trim_unicode(sh(repo.path(), {"sh", "-c", "command -v git"}));
    fs::create_symlink(git, bin / "git");
    // Declared last of the locals that need cleaning up, so it is destroyed first: PATH is back
    // before the temporary repository is taken down.
    PathSwap path(bin.string());

    // Only the beginning is compared, because git may print further advice after this sentence.
    const std::string not_a_command = "git: 'lfs' is not a git command.";
    auto version = lfs_version(handle.get());
    ASSERT_FALSE(version);
    EXPECT_TRUE(version.error().display().starts_with(not_a_command)) << version.error().display();
    // This gets as far as running git because the .gitattributes above marks the repository as
    // using LFS. Without that line the listing would answer with an empty list and no error, and
    // the assertion below would fail.
    auto locks = lfs_list_locks(handle.get(), std::nullopt);
    ASSERT_FALSE(locks);
    EXPECT_TRUE(locks.error().display().starts_with(not_a_command)) << locks.error().display();
    auto tracks = lfs_list_tracks(handle.get());
    ASSERT_FALSE(tracks);
    EXPECT_TRUE(tracks.error().display().starts_with(not_a_command)) << tracks.error().display();
}

// Follows .gitattributes through the whole cycle. Refused patterns come first, while the file does
// not exist yet, then three patterns are added, listed and partly removed. The later steps depend
// on the earlier ones: the listing and the final file content assume exactly these three lines in
// this order.
TEST(LfsCommands, TrackListAndUntrackPatterns) {
    TestRepo repo = lfs_repo();
    RepoPtr handle = open_git2(repo.path());

    // Blanks are trimmed before the check for emptiness, so a pattern of a blank and a tab is
    // reported as empty and not as holding a tab.
    EXPECT_EQ(error_of(lfs_track_pattern(handle.get(), " \t", true)), "pattern cannot be empty");
    EXPECT_EQ(error_of(lfs_untrack_pattern(handle.get(), "  ")), "pattern cannot be empty");
    // A pattern is one pattern of .gitattributes: a line break or a tab would
    // give git attributes of its own (here: every file through LFS).
    const std::string one_line =
        "a Git LFS pattern is one line of .gitattributes: it cannot hold a line break, a tab or a NUL character";
    // The first pattern would end its own line after "t.x" and start a second one for `*`. The
    // last one needs the explicit length, or the string would stop in front of the NUL and be the
    // valid pattern "a".
    for (const std::string pattern : {std::string("t.x\n*\tident\texport-ignore"), std::string("a\rb"),
                                      std::string("a\tb"), std::string("a\0b", 3)}) {
        EXPECT_EQ(error_of(lfs_track_pattern(handle.get(), pattern, false)), one_line);
        EXPECT_EQ(error_of(lfs_untrack_pattern(handle.get(), pattern)), one_line);
    }
    // The refusals must come before anything is written; a file here would mean that one of the
    // patterns reached `git lfs track`.
    EXPECT_FALSE(fs::exists(repo.path() / ".gitattributes"));

    // The pattern is trimmed at both ends: "  *.psd " is tracked, and reported back, as "*.psd".
    auto tracked = lfs_track_pattern(handle.get(), "  *.psd ", true);
    ASSERT_TRUE(tracked) << tracked.error().display();
    EXPECT_EQ(*tracked, "Tracking \"*.psd\"");
    // An absent lockable flag counts as false; the file content below shows no "lockable" on this
    // line.
    ASSERT_TRUE(lfs_track_pattern(handle.get(), "*.bin", std::nullopt));
    // A pattern that looks like an option is a pattern.
    ASSERT_TRUE(lfs_track_pattern(handle.get(), "-x.bin", false));
    EXPECT_EQ(repo.read(".gitattributes"),
              "*.psd" + kAttributes + " lockable\n*.bin" + kAttributes + "\n-x.bin" + kAttributes + "\n");

    // Reads back what the three calls wrote. The sources are plain ".gitattributes", relative to
    // the working tree.
    auto list = lfs_list_tracks(handle.get());
    ASSERT_TRUE(list) << list.error().display();
    std::string got;
    for (const auto& t : *list) got += t.pattern + "|" + (t.lockable ? "1" : "0") + "|" + t.source + ";";
    EXPECT_EQ(got, "*.psd|1|.gitattributes;*.bin|0|.gitattributes;-x.bin|0|.gitattributes;");
    EXPECT_EQ(to_json((*list)[0]), R"({"pattern":"*.psd","lockable":true,"source":".gitattributes"})");

    ASSERT_TRUE(lfs_untrack_pattern(handle.get(), "-x.bin"));
    // Untracking trims the pattern as tracking does. Taking away the last and the first line
    // leaves the middle one unchanged, so removal goes by pattern and not by position.
    ASSERT_TRUE(lfs_untrack_pattern(handle.get(), " *.psd"));
    EXPECT_EQ(repo.read(".gitattributes"), "*.bin" + kAttributes + "\n");
}

// Builds a store with one object that no commit, index entry or file points to, then checks three
// runs: a dry run that reports it, a real run that deletes it, and a run on the emptied store.
TEST(LfsCommands, PruneDryRunKeepsAndPruneDeletesAnUnreferencedObject) {
    TestRepo repo = lfs_repo();
    RepoPtr handle = open_git2(repo.path());
    repo.git({"lfs", "track", "*.bin"});
    repo.commit("track", {});
    // An object stored by staging a file that is then dropped: nothing refers to it.
    repo.write("orphan.bin", "orphan bytes\n");
    // Staging runs the LFS clean filter, which stores the content as an object and puts a pointer
    // in the index. The next two commands drop the pointer and the file but leave the object
    // behind.
    repo.git({"add", "orphan.bin"});
    repo.git({"rm", "-q", "--cached", "orphan.bin"});
    repo.remove("orphan.bin");
    // Asks git where the store is instead of assuming .git/lfs/objects. The walk is recursive
    // because objects lie in nested directories; directories add 0 to the count and regular files
    // 1.
    auto objects = [&] {
        std::string found = repo.git({"rev-parse", "--git-path", "lfs/objects"});
        size_t n = 0;
        for (auto& e : fs::recursive_directory_iterator(repo.path() / found)) n += e.is_regular_file();
        return n;
    };
    // Without this the later count of 0 could also come from an object that was never stored.
    ASSERT_EQ(objects(), 1u);

    auto dry = lfs_prune_cache(handle.get(), true, true);
    ASSERT_TRUE(dry) << dry.error().display();
    EXPECT_TRUE(contains(*dry, "1 local object")) << *dry;
    EXPECT_EQ(objects(), 1u);

    // Both flags are absent, and the object is gone afterwards: an absent dry-run flag means a
    // real prune.
    auto pruned = lfs_prune_cache(handle.get(), std::nullopt, std::nullopt);
    ASSERT_TRUE(pruned) << pruned.error().display();
    EXPECT_EQ(objects(), 0u);
    // With nothing left to prune and no verbose flag the answer is empty text, and still a
    // success.
    auto again = lfs_prune_cache(handle.get(), true, std::nullopt);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(*again, "");
}

// One lock each for an own file, another user's file and a file with a leading dash, then the
// refusals, then the release of all three. The order in which the locks are taken matters, since
// the test later relies on ids and list positions.
TEST(LfsCommands, LocksAgainstTheLockServer) {
    // The name given here is the owner of locks taken without an X-Lfs-User header. The `-c
    // http.extraHeader` call below replaces it for that one command.
    LfsLockServer server("Tarnwick Tester");
    TestRepo repo = lfs_repo();
    repo.git({"config", "lfs.url", server.url()});
    repo.git({"lfs", "track", "--lockable", "*.psd"});
    repo.commit("art", {{"mine.psd", "mine\n"}, {"theirs.psd", "theirs\n"}, {"-dash.psd", "dash\n"}});
    RepoPtr handle = open_git2(repo.path());

    auto empty = lfs_list_locks(handle.get(), std::nullopt);
    ASSERT_TRUE(empty) << empty.error().display();
    EXPECT_TRUE(empty->empty());

    auto mine = lfs_lock_file(handle.get(), "mine.psd", std::nullopt);
    ASSERT_TRUE(mine) << mine.error().display();
    EXPECT_EQ(mine->path, "mine.psd");
    // The owner is optional in a lock, so it must be there before the next line dereferences it.
    ASSERT_TRUE(mine->owner);
    EXPECT_EQ(mine->owner->name, "Tarnwick Tester");
    EXPECT_FALSE(mine->locked_at.empty());
    // Someone else takes the other file.
    repo.git({"-c", "http.extraHeader=X-Lfs-User: bob", "lfs", "lock", "theirs.psd"});
    // A path that looks like an option is a path.
    auto dash = lfs_lock_file(handle.get(), "-dash.psd", std::nullopt);
    ASSERT_TRUE(dash) << dash.error().display();
    EXPECT_EQ(dash->path, "-dash.psd");

    auto listed = lfs_list_locks(handle.get(), std::nullopt);
    ASSERT_TRUE(listed) << listed.error().display();
    // An ASSERT because the index below would otherwise reach past the end of a shorter list.
    ASSERT_EQ(listed->size(), 3u);
    // The second lock taken stands at index 1 and has id 2, the number in the refusal below. This
    // is a reference into `listed`, which therefore has to stay unchanged until the forced unlock
    // has used the id.
    const LfsLock& theirs = (*listed)[1];
    EXPECT_EQ(theirs.path, "theirs.psd");
    EXPECT_EQ(theirs.owner->name, "bob");

    // A lock that is held is refused with Git LFS's text.
    EXPECT_EQ(error_of(lfs_lock_file(handle.get(), "theirs.psd", std::nullopt)),
              "Locking theirs.psd failed: already created lock");
    // Another user's lock goes only by force.
    EXPECT_EQ(error_of(lfs_unlock_file(handle.get(), std::nullopt, theirs.id, std::nullopt, std::nullopt)),
              "Unable to unlock 2: lock is owned by bob");
    // Force does not make up for a missing target: with neither path nor id the call fails before
    // any lock is touched.
    EXPECT_EQ(error_of(lfs_unlock_file(handle.get(), std::nullopt, std::nullopt, true, std::nullopt)),
              "must specify either path or id to unlock");
    // Path and id are both given and the id decides. No file is called ignored.psd, so a command
    // that used the path would not release the other user's lock.
    auto forced = lfs_unlock_file(handle.get(), "ignored.psd", theirs.id, true, std::nullopt);
    ASSERT_TRUE(forced) << forced.error().display();
    auto own = lfs_unlock_file(handle.get(), std::string("mine.psd"), std::nullopt, false, std::nullopt);
    ASSERT_TRUE(own) << own.error().display();
    auto dash_unlocked = lfs_unlock_file(handle.get(), std::string("-dash.psd"), std::nullopt, true, std::nullopt);
    ASSERT_TRUE(dash_unlocked) << dash_unlocked.error().display();

    // An empty list proves that the forced unlock released lock 2 and not one of the own locks;
    // otherwise something would be left over here.
    auto after = lfs_list_locks(handle.get(), std::nullopt);
    ASSERT_TRUE(after) << after.error().display();
    EXPECT_TRUE(after->empty());
}

TEST(LfsCommands, ALockListBehindALoginAsksNobodyAndLeavesTheConfiguration) {
    // Every request answers 401 with a login challenge.
    TlsServer server;
    server.answer({401, "Unauthorized", {"WWW-Authenticate: Basic realm=\"locks\""}, "{}"});
    TestRepo repo = lfs_repo();
    repo.git({"config", "lfs.url", "https://" + server.authority() + "/lfs"});
    // Makes Git LFS accept the test server's certificate. Without it the connection would end at
    // the TLS handshake and no request would be recorded.
    repo.git({"config", "http.sslCAInfo", server_cert().ca});
    // Stands in for the password prompt and records its calls, so a question to the user shows up
    // as an entry instead of a waiting test.
    RecordingAskpass askpass;
    repo.git({"config", "core.askPass", askpass.program()});
    // Taken after the last setting is made, so any difference at the end comes from the listing.
    const std::string before = repo.git({"config", "--local", "--list"});

    RepoPtr handle = open_git2(repo.path());
    (void)lfs_list_locks(handle.get(), std::nullopt);
    EXPECT_EQ(askpass.calls(), std::vector<std::string>{});
    // Guards the check above: no prompt means something only if a request did reach the server and
    // was answered with the challenge.
    EXPECT_FALSE(server.requests().empty());
    // git-lfs notes "lfs.<url>.access = basic" after a 401: not from a read
    // the user did not start
    EXPECT_EQ(repo.git({"config", "--local", "--list"}), before);
}

TEST(LfsCommands, TheLockListIsReadFromStandardOutputAlone) {
    // With a remote on the file system Git LFS prints its list and, on
    // standard error, a hint; the hint is no part of the list.
    TestRepo remote = TestRepo::bare();
    TestRepo repo = lfs_repo();
    repo.git({"lfs", "track", "*.bin"});
    repo.git({"remote", "add", "origin", remote.str()});
    std::string hint;
    // Runs the plain program first and keeps its standard error, to establish what the listing has
    // to cope with.
    repo.git_status({"lfs", "locks", "--json"}, nullptr, &hint);
    // The precondition of the test. If Git LFS stopped printing the hint, the check below would
    // pass without proving anything.
    ASSERT_TRUE(contains(hint, "hint:")) << "git-lfs no longer hints here: " << hint;
    RepoPtr handle = open_git2(repo.path());
    auto locks = lfs_list_locks(handle.get(), std::nullopt);
    // With the hint mixed into the output, the parser would find text after the closing bracket
    // and fail with "trailing characters", as in the LfsLockOutput row with a warning after the
    // list.
    ASSERT_TRUE(locks) << locks.error().display();
    EXPECT_TRUE(locks->empty());
}

// The working tree asks for the locks after every status read: a repository
// that does not use Git LFS gets its empty list without Git LFS being asked.
TEST(LfsCommands, ARepositoryWithoutLfsIsNotAskedForLocks) {
    LfsLockServer server;
    struct Case {
        const char* name;
        // Adds the one trace of LFS that the row is about, on top of a repository with one commit
        // and an HTTP remote. The first row adds none.
        std::function<void(TestRepo&)> setup;
        // Expected twice: as the answer of repository_uses_lfs, and as whether the server's
        // counters move during the listing.
        bool asked;
    } cases[] = {
        {"an HTTP remote only", [](TestRepo&) {}, false},
        {"filters set up in the repository", [](TestRepo& r) { r.git({"lfs", "install", "--local"}); }, true},
        {"an LFS URL of a remote", [&](TestRepo& r) { r.git({"config", "remote.origin.lfsurl", server.url()}); }, true},
        {"a tracked pattern", [](TestRepo& r) { r.git({"lfs", "track", "*.bin"}); }, true},
        {"a tracked pattern of the repository only",
         [](TestRepo& r) { r.write(".git/info/attributes", "*.psd filter=lfs diff=lfs merge=lfs -text\n"); }, true},
        {"a .lfsconfig", [](TestRepo& r) { r.write(".lfsconfig", "[lfs]\n"); }, true},
        {"stored objects", [](TestRepo& r) { fs::create_directories(r.path() / ".git/lfs/objects"); }, true},
    };
    for (const auto& c : cases) {
        TestRepo repo;
        repo.commit("one");
        // Points at the lock server in each row, so that a listing that does ask is noticed there
        // even when no LFS URL is configured.
        repo.git({"remote", "add", "origin", server.remote_url()});
        c.setup(repo);
        // Read after the setup, so that requests made by the setup commands themselves are not
        // counted.
        const std::string before = server.command("stats");
        RepoPtr handle = open_git2(repo.path());
        EXPECT_EQ(repository_uses_lfs(handle.get()), c.asked) << c.name;
        auto locks = lfs_list_locks(handle.get(), std::nullopt);
        ASSERT_TRUE(locks) << c.name << ": " << locks.error().display();
        // The list is empty whether or not the server was asked, which is why the counters have to
        // tell the two apart.
        EXPECT_TRUE(locks->empty()) << c.name;
        EXPECT_EQ(server.command("stats") != before, c.asked) << c.name;
    }
}

// A lock server that answers a byte at a time, or names a next page for ever,
// keeps Git LFS running: the listing ends it at its time limit.
TEST(LfsCommands, ASlowLockServerIsLeftAtTheTimeLimit) {
    LfsLockServer server;
    TestRepo repo = lfs_repo();
    repo.git({"config", "lfs.url", server.url()});
    repo.git({"lfs", "track", "*.bin"});
    RepoPtr handle = open_git2(repo.path());
    // "drip" sends the answer a byte at a time and "endless" keeps naming a next page. The first
    // holds up a single request, the second strings requests together, so a limit per request
    // would not end it; the time limit has to cover the whole run.
    for (const char* mode : {"drip", "endless"}) {
        ASSERT_EQ(server.command(std::string(mode) + " on"), std::string("ok ") + mode + " on");
        // Takes the limit as an argument, so the test need not wait for the one lfs_list_locks
        // uses. 500 ms appears in the message as "1 second", not as 0.
        auto locks = lfs_list_locks_at(lfs_lock_listing(handle.get()), std::nullopt, std::chrono::milliseconds(500));
        EXPECT_EQ(error_of(locks), "git lfs locks did not finish within 1 second and was stopped.") << mode;
        // Switched off before the next mode, so that each is tested alone and the last listing
        // meets a server that answers normally.
        ASSERT_EQ(server.command(std::string(mode) + " off"), std::string("ok ") + mode + " off");
    }
    // The listing works again once the server does.
    auto locks = lfs_list_locks(handle.get(), std::nullopt);
    ASSERT_TRUE(locks) << locks.error().display();
}
