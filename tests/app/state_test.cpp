/*
 * Tests how a folder path leads to a repository session: which paths share one, what a failed open
 * leaves behind, and how damaged repository files are refused. Most tests look sessions up in an
 * AppState or a bare SessionMap, where an opener can be passed in to count, delay or fail the
 * open. The last one goes through the commands instead, because there the refusal has to come from
 * every command on a session that is already open.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/state.hpp"
#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using tw::test::TestRepo;
namespace fs = std::filesystem;

namespace {

// Unwraps a lookup that is expected to succeed. A failure is thrown with its text, which fails the
// test at that point.
SharedSession lookup(AppState& state, const std::string& path) {
    auto s = get_session(state, path);
    if (!s) throw std::runtime_error(s.error().display());
    return std::move(s).value();
}

}  // namespace

// The session key is the resolved path, so extra slashes, "." parts and a symbolic link all lead
// to the session opened first.
TEST(GetSession, SpellingsOfOneFolderShareOneSession) {
    TestRepo r;
    r.commit("init");
    fs::path link = tw::test::make_temp_dir("links") / "repo-link";
    fs::create_directory_symlink(r.path(), link);
    std::string parent = r.path().parent_path().string();
    std::string name = r.path().filename().string();

    AppState state;
    SharedSession first = lookup(state, r.str());
    for (const std::string& p : {r.str() + "/", r.str() + "//", parent + "/./" + name, parent + "//" + name + "/.",
                                 link.string(), link.string() + "/"}) {
        EXPECT_TRUE(lookup(state, p).same_as(first)) << p;
    }
    EXPECT_EQ(state.sessions.size(), 1u);
    EXPECT_EQ(session_key(link.string()), r.str());
}

// Sessions are keyed by the folder asked for, not by the repository found from it, so "sub" gets
// its own although both report the same repository path.
TEST(GetSession, SubfolderHasItsOwnSessionOnTheSameRepository) {
    TestRepo r;
    r.commit("init", {{"sub/f.txt", "x\n"}});
    AppState state;
    SharedSession top = lookup(state, r.str());
    SharedSession sub = lookup(state, (r.path() / "sub").string());
    EXPECT_FALSE(sub.same_as(top));
    EXPECT_EQ(state.sessions.size(), 2u);
    // Separate locks: both can be held at once.
    auto a = top.lock();
    // If both sessions shared one lock, this second lock on the same thread could not be taken
    // while the first is held.
    auto b = sub.lock();
    EXPECT_EQ(read_repo_info(a->raw())->path, r.str());
    EXPECT_EQ(read_repo_info(b->raw())->path, r.str());
}

// The same path is tried three times: missing, then a plain folder, then a repository. A
// remembered failure would make the last try fail.
TEST(GetSession, FailedOpenStoresNothingAndIsRetried) {
    fs::path dir = tw::test::make_temp_dir("later") / "repo";
    std::string sent = dir.string() + "//";
    AppState state;
    auto missing = get_session(state, sent);
    ASSERT_FALSE(missing);
    // The error repeats the path as the caller sent it, with the trailing slashes, not the
    // resolved form.
    EXPECT_EQ(missing.error().display(), "not a git repository: " + sent);

    fs::create_directories(dir);
    auto plain = get_session(state, sent);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().display(), "not a git repository: " + sent);
    EXPECT_EQ(state.sessions.size(), 0u);

    tw::test::sh(dir, {"git", "init", "-q"});
    EXPECT_TRUE(get_session(state, sent));
    EXPECT_EQ(state.sessions.size(), 1u);
}

// Callers that ask for a path while it is being opened must wait for that open and share its
// session.
TEST(GetSession, ConcurrentFirstLookupsOpenOnce) {
    TestRepo r;
    SessionMap map;
    std::atomic<int> opens{0};
    SessionMap::Opener opener = [&](const std::string& p) {
        ++opens;
        // Widen the window in which an unlocked lookup would open twice.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return Session::open(p);
    };
    // Each thread fills its own slot, so the results need no lock; they are read after the joins.
    std::optional<Result<SharedSession>> got[4];
    std::vector<std::thread> threads;
    for (auto& g : got) threads.emplace_back([&] { g.emplace(map.get(r.str(), opener)); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(opens.load(), 1);
    EXPECT_EQ(map.size(), 1u);
    for (auto& g : got) {
        ASSERT_TRUE(g && *g);
        EXPECT_TRUE((*g)->same_as(got[0]->value()));
    }
}

// An exception from the opener is turned into an error result. The second lookup of the same path
// shows that no entry was stored and the path can still be opened.
TEST(GetSession, ThrowingOpenBecomesAnErrorAndLeavesTheMapUsable) {
    TestRepo r;
    SessionMap map;
    auto failed = map.get(r.str(), [](const std::string&) -> Result<Session> { throw std::runtime_error("boom"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "failed to open the repository " + r.str() + ": boom");
    EXPECT_EQ(map.size(), 0u);
    EXPECT_TRUE(map.get(r.str(), [](const std::string& p) { return Session::open(p); }));
    EXPECT_EQ(map.size(), 1u);
}

// A repository whose files would hang the program (a named pipe libgit2 opens
// as it stands), crash it (an offset past the pack's end) or cost it half a
// gigabyte (an index claiming 2^31-1 entries) is refused by every command at
// once with the check's text, before libgit2 reads those files; once the file
// is put right, the same session serves the command again.
TEST(GetSession, RepositoryFilesLibgit2MustNotReadAreRefusedByEveryCommand) {
    using tw::test::IpcAnswer;
    // One kind of damage, the commands to try on it, and a part of the text they must answer with.
    struct Case {
        const char* what;
        std::function<fs::path(TestRepo&)> file;  // the file the damage is done to
        std::function<void(TestRepo&, const fs::path&)> damage;
        // Command and arguments after the path ("<head>" stands for HEAD's id).
        std::vector<std::pair<const char*, std::string>> calls;
        std::string refusal;
    };
    // The old file has to go first, since mkfifo fails when the path already exists.
    auto pipe_in_place = [](TestRepo&, const fs::path& file) {
        fs::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    };
    auto index_of = [](TestRepo& r) { return r.path() / ".git/index"; };
    auto pack_index = [](TestRepo& r) { return tw::test::pack_index_of(r.path()); };
    // In the last case the write at byte 8 hits the entry count of git's index header, after the
    // 4-byte signature and the 4-byte version; 0x7fffffff is 2147483647, the number the refusal
    // repeats.
    const std::vector<Case> cases = {
        {"a named pipe for the index", index_of, pipe_in_place, {{"status", ""}, {"stage_all", ""}},
         "is not a regular file (a named pipe)"},
        {"a named pipe for the pack index", pack_index, pipe_in_place,
         {{"graph_page", ",\"start\":0,\"count\":10"}, {"status", ""}}, "is not a regular file (a named pipe)"},
        {"an offset past the end of the pack", pack_index,
         [](TestRepo& r, const fs::path& idx) {
             const std::string tree = r.git({"rev-parse", "HEAD^{tree}"});
             // 0x10000000 is 268435456, far past the end of this small pack. Its top bit is clear,
             // so it is read as a plain offset and not as a reference to the table of 64-bit
             // offsets.
             tw::test::overwrite(idx, tw::test::pack_offset_position(idx, tree), tw::test::be32_bytes(0x10000000));
         },
         {{"status", ""},
          {"commit_files", ",\"id\":\"<head>\""},
          {"file_history", ",\"file\":\"a.txt\",\"limit\":10"},
          {"blame_file", ",\"file\":\"a.txt\""}},
         "beyond the end of its pack"},
        {"an index claiming 2^31-1 entries", index_of,
         [](TestRepo&, const fs::path& index) { tw::test::overwrite(index, 8, tw::test::be32_bytes(0x7fffffff)); },
         {{"status", ""}},
         "it claims 2147483647 entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tw::test::TestApp t;
        TestRepo repo;
        repo.commit("one", {{"a.txt", "a\n"}});
        repo.commit("two", {{"b.txt", "b\n"}});
        repo.commit("three", {{"a.txt", "aa\n"}});
        // Packs all objects into one pack, so there is a pack index to damage and the tree is read
        // through it.
        repo.git({"repack", "-adq"});
        const std::string p = "{\"path\":" + to_json(repo.str());
        // The session is opened while the files are good, so the refusals below cannot come from
        // the open.
        ASSERT_TRUE(t.call("status", p + "}").ok);
        const fs::path file = c.file(repo);
        // Must be read before the damage: afterwards the path may be a named pipe, and reading
        // that would block.
        const std::string good = tw::test::read_file(file);
        c.damage(repo, file);
        for (auto [command, args] : c.calls) {
            // The id is known only once the repository exists, so the table holds a placeholder of
            // 6 characters. args is a copy, and the table stays as it is.
            if (size_t at = args.find("<head>"); at != std::string::npos) args.replace(at, 6, repo.head());
            IpcAnswer answer;
            // A command that opened the pipe would hang the test, so the call is given limited
            // time and a way to release the pipe.
            EXPECT_TRUE(tw::test::returns_in_time([&] { answer = t.call(command, p + args + "}"); },
                                                  [&] { tw::test::release_pipe(file); }))
                << command;
            EXPECT_FALSE(answer.ok) << command;
            // The answer must name the damaged file as well as the reason.
            EXPECT_TRUE(tw::test::contains(answer.text, file.string()) && tw::test::contains(answer.text, c.refusal))
                << command << ": " << answer.text;
        }
        // The path is removed before it is rewritten; writing straight to it would go into the
        // pipe instead of making a regular file.
        fs::remove(file);
        tw::test::write_file(file, good);
        EXPECT_TRUE(t.call("status", p + "}").ok);
    }
}
