/*
 * Exercises the commands that read, settle and write conflicted work-tree files, going through the
 * bridge and then looking at the file and the index. One test walks a real merge conflict to its
 * end, and the others check that bad arguments, a path outside the repository and a named pipe are
 * refused with an exact text or prefix and leave the repository as it was. Each prefix `p` is an
 * unclosed JSON object already holding `path` and `file`, so a case appends its remaining
 * arguments and the closing brace.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

TEST(ConflictCommands, SettleAMergeConflictThroughTheBridge) {
    TestApp t;
    TestRepo repo;
    repo.commit("start", {{"readme", "r\n"}});
    repo.make_merge_conflict("c.txt");
    std::string p = "{\"path\":" + to_json(repo.str()) + ",\"file\":\"c.txt\"";

    EXPECT_EQ(t.call("conflict_segments", p + "}").text,
              R"([{"isConflict":true,"lines":[],"ours":["main"],"theirs":["side"]}])");
    // `both` keeps our lines first and then theirs, without the markers: "main\nside\n".
    EXPECT_EQ(t.call("resolve_conflict", p + ",\"block\":0,\"choice\":\"both\"}").text, "null");
    EXPECT_EQ(t.call("read_workdir_file", p + "}").text, R"("main\nside\n")");
    // Puts a fresh block into the file, with "x" on our side and nothing on theirs. The text ends
    // right after the last marker, with no newline.
    EXPECT_EQ(t.call("write_workdir_file", p + ",\"content\":\"<<<<<<<\\nx\\n=======\\n>>>>>>>\"}").text, "null");
    EXPECT_EQ(t.call("resolve_conflict_custom", p + ",\"block\":0,\"text\":\"done\\r\\n\"}").text, "null");
    // The custom text was sent as "done\r\n", but the file had no line ending after its block, so
    // the result ends without one too.
    EXPECT_EQ(repo.read("c.txt"), "done");

    // The file has no block left, so the answer names block 0 and says nothing about the choice
    // `mine`.
    auto missing = t.call("resolve_conflict", p + ",\"block\":0,\"choice\":\"mine\"}");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, "conflict block 0 not found in c.txt");
}

TEST(ConflictCommands, BadArgumentsAreRefusedBeforeAnyWork) {
    TestApp t;
    TestRepo repo;
    repo.write("c.txt", "<<<<<<<\no\n=======\nt\n>>>>>>>\n");
    std::string p = "{\"path\":" + to_json(repo.str()) + ",\"file\":\"c.txt\"";

    // `key` is the argument the error must name. A block index has to be a whole number from zero
    // up, so -1 and 0.5 are both refused; the other two cases leave a required text out.
    struct Case {
        const char* command;
        std::string args;
        const char* key;
    } cases[] = {
        {"resolve_conflict", p + ",\"block\":-1,\"choice\":\"ours\"}", "block"},
        {"resolve_conflict", p + ",\"block\":0.5,\"choice\":\"ours\"}", "block"},
        {"resolve_conflict_custom", p + ",\"block\":0}", "text"},
        {"write_workdir_file", p + "}", "content"},
    };
    for (const auto& c : cases) {
        auto a = t.call(c.command, c.args);
        EXPECT_FALSE(a.ok);
        std::string prefix = std::string("invalid args `") + c.key + "` for command `" + c.command + "`";
        EXPECT_EQ(a.text.rfind(prefix, 0), 0u) << a.text;
    }
    // The file held a valid block 0, so a command that ran despite its bad argument would have
    // changed it.
    EXPECT_EQ(repo.read("c.txt"), "<<<<<<<\no\n=======\nt\n>>>>>>>\n");

    // The arguments are written out here because `p` already carries a `file`.
    auto outside = t.call("write_workdir_file", "{\"path\":" + to_json(repo.str()) +
                                                    ",\"file\":\"../x.txt\",\"content\":\"\"}");
    EXPECT_FALSE(outside.ok);
    EXPECT_EQ(outside.text, "invalid repository path: ../x.txt");
}

// A named pipe where a work-tree file is expected: each command that reads the
// file holds the repository while it runs, so it must answer at once with an
// error text rather than wait for a writer; nothing is staged or written.
TEST(WorkTreeFileCommands, ANamedPipeIsRefusedAtOnce) {
    TestApp t;
    TestRepo repo;
    repo.commit("start", {{"readme", "r\n"}});
    const fs::path pipe = repo.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    // Snapshot of the index, compared after the loop to show that `stage_file` added no entry for
    // the pipe.
    const std::string index_before = repo.git({"ls-files", "--stage"});
    std::string p = "{\"path\":" + to_json(repo.str()) + ",\"file\":\"pipe\"";

    // The two resolve commands give the same text as the plain read, because they must read the
    // file before they can replace a block in it.
    const std::string read_refused = "failed to read pipe: not a regular file (a named pipe)";
    struct Case {
        const char* command;
        std::string args;
        std::string error;
    } cases[] = {
        {"read_workdir_file", p + "}", read_refused},
        {"conflict_segments", p + "}", read_refused},
        {"resolve_conflict", p + ",\"block\":0,\"choice\":\"ours\"}", read_refused},
        {"resolve_conflict_custom", p + ",\"block\":0,\"text\":\"x\"}", read_refused},
        {"stage_file", p + "}", "cannot stage `pipe`: not a regular file (a named pipe)"},
    };
    for (const auto& c : cases) {
        IpcAnswer answer;
        // The first callback makes the call and fills `answer`; the second is given release_pipe
        // for the same pipe. The time check comes first, so a command that waits on the pipe is
        // reported by name.
        EXPECT_TRUE(returns_in_time([&] { answer = t.call(c.command, c.args); }, [&] { release_pipe(pipe); }))
            << c.command;
        EXPECT_FALSE(answer.ok) << c.command;
        EXPECT_EQ(answer.text, c.error) << c.command;
    }
    EXPECT_EQ(repo.git({"ls-files", "--stage"}), index_before);
    // lstat looks at the entry itself, which shows that no command replaced the pipe with a
    // regular file.
    struct stat st {};
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
