/*
 * Tests how small JSON files are saved and loaded, with the open tabs as the sample value. A save
 * goes through a temporary file that replaces the target, and the previous content is kept as a
 * .bak file beside it. A load prefers the target, falls back to the backup and reports on standard
 * error what it did. The tests cover the names, the layout, failures at different steps of a save,
 * the kinds of damage a load can meet, and a process killed while saving.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/persist.hpp"
#include "app/tabs.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// Without an active tab the file holds "active": null, which is the form file_form spells out.
OpenTabs tabs_of(std::vector<std::string> tabs, std::optional<std::string> active = std::nullopt) {
    return OpenTabs{std::move(tabs), std::move(active)};
}

// The file form of tabs_of({name}).
std::string file_form(const std::string& name) { return "{\n  \"tabs\": [\n    \"" + name + "\"\n  ],\n  \"active\": null\n}"; }

// Keeps the messages next to the result, because a value read from the backup looks just like one
// read from the target.
struct Loaded {
    Result<OpenTabs> result;
    std::string err;  // what the load wrote on standard error
};

Loaded load_capturing(const std::string& path) {
    testing::internal::CaptureStderr();
    // The fallback value has a name of its own, so a test can tell it from anything read out of a
    // file.
    auto result = load_json_with_recovery(path, tabs_of({"default"}));
    return {std::move(result), testing::internal::GetCapturedStderr()};
}

}  // namespace

TEST(PersistPaths, CompanionsAndConfigFolder) {
    EXPECT_EQ(backup_path_of("/c/com.tarnwick.app/settings.json"), "/c/com.tarnwick.app/settings.bak");
    // The number takes part in the name, and .json gives way to .tmp. and that number.
    EXPECT_EQ(temp_path_of("/c/recent-repos.json", 1234567890123ull), "/c/recent-repos.tmp.1234567890123");
    // The dot in the folder name /c.d is not taken for the start of an extension; .bak is added to
    // the end of the name.
    EXPECT_EQ(backup_path_of("/c.d/noext"), "/c.d/noext.bak");

    // The test environment sets XDG_CONFIG_HOME.
    std::string xdg = std::getenv("XDG_CONFIG_HOME");
    EXPECT_EQ(app_config_dir(), xdg + "/com.tarnwick.app");
    EXPECT_EQ(tabs_file_path(app_config_dir()), xdg + "/com.tarnwick.app/tabs.json");
    // Without a config folder there is no settings path either, and no substitute is made up.
    EXPECT_EQ(settings_file_path(std::nullopt), std::nullopt);
}

TEST(PrettyJson, LayoutOfTheFiles) {
    // Brackets, commas, colons and the escaped quote inside the string "d" must not cause a line
    // break or change the indent. Empty lists and objects stay on one line, and no line break
    // follows the last brace.
    EXPECT_EQ(pretty_json(R"({"a":[],"b":{},"c":[1,{"d":"x,:{[\"y"}],"e":null})"),
              "{\n"
              "  \"a\": [],\n"
              "  \"b\": {},\n"
              "  \"c\": [\n"
              "    1,\n"
              "    {\n"
              "      \"d\": \"x,:{[\\\"y\"\n"
              "    }\n"
              "  ],\n"
              "  \"e\": null\n"
              "}");
    EXPECT_EQ(pretty_json("[]"), "[]");
}

TEST(SaveJsonAtomic, CreatesTheFolderAndKeepsTheBackupOneSaveBehind) {
    // Neither of the two inner folders exists yet, so the first save has to create both.
    fs::path dir = make_temp_dir("save") / "deeper" / "com.tarnwick.app";
    std::string path = (dir / "tabs.json").string();
    std::string backup = (dir / "tabs.bak").string();

    ASSERT_TRUE(save_json_atomic(path, tabs_of({"one"})));
    EXPECT_EQ(read_file(path), file_form("one"));
    EXPECT_FALSE(fs::exists(backup));  // nothing to back up on the first save

    // After each round the backup holds what the target held just before. At the end the target is
    // "four" and the backup "three".
    for (const char* next : {"two", "three", "four"}) {
        std::string before = read_file(path);
        ASSERT_TRUE(save_json_atomic(path, tabs_of({next})));
        EXPECT_EQ(read_file(path), file_form(next));
        EXPECT_EQ(read_file(backup), before);
    }

    // An empty target is not copied: the earlier backup stays.
    write_file(path, "");
    ASSERT_TRUE(save_json_atomic(path, tabs_of({"five"})));
    // Had the empty target been copied, the backup would now be empty and the last good value
    // lost.
    EXPECT_EQ(read_file(backup), file_form("three"));

    // The backup is a plain copy: a damaged, non-empty target replaces it.
    write_file(path, "{\"tabs\": [");
    ASSERT_TRUE(save_json_atomic(path, tabs_of({"six"})));
    // The content is not parsed before it is copied, so a non-empty damaged target does push out
    // the good backup "three".
    EXPECT_EQ(read_file(backup), "{\"tabs\": [");

    // No temporary file outlives its save.
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
    }
}

TEST(SaveJsonAtomic, FailuresLeaveTargetAndBackupAsTheyWere) {
    fs::path base = make_temp_dir("savefail");

    // A file where the folder should be.
    write_file(base / "blocker", "x");
    // "blocker" is a plain file, so no folder can be made below it. The error names the folder,
    // not the file to be saved.
    auto blocked = save_json_atomic((base / "blocker" / "sub" / "tabs.json").string(), tabs_of({}));
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().display(),
              "failed to create directory " + (base / "blocker" / "sub").string() + ": Not a directory (os error 20)");

    // A name that fits while its temporary name does not.
    std::string long_name = std::string(245, 'n') + ".json";
    // The name has 245 + 5 = 250 bytes and fits the usual limit of 255. The temporary name has 245
    // + 5 for ".tmp." and then the digits of its number; with 13 digits that is 263, which is too
    // long.
    std::string target = (base / long_name).string();
    write_file(target, "old");
    auto too_long = save_json_atomic(target, tabs_of({"new"}));
    ASSERT_FALSE(too_long);
    std::string text = too_long.error().display();
    // The number in the temporary name differs from run to run, so only the text before and after
    // it is compared.
    EXPECT_EQ(text.rfind("failed to write temp file " + (base / std::string(245, 'n')).string() + ".tmp.", 0), 0u)
        << text;
    EXPECT_TRUE(text.ends_with(": File name too long (os error 36)")) << text;
    EXPECT_EQ(read_file(target), "old");
    // The backup name would fit with 249 bytes, so its absence shows that the failed save left no
    // backup behind.
    EXPECT_FALSE(fs::exists(base / (std::string(245, 'n') + ".bak")));

    // A folder in place of the target cannot be replaced; the temporary file goes.
    fs::path dir = make_temp_dir("savefail-dir");
    // A file cannot be renamed over a folder, so this save gets as far as the last step and fails
    // there.
    fs::create_directories(dir / "tabs.json" / "inside");
    auto replaced = save_json_atomic((dir / "tabs.json").string(), tabs_of({}));
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().display(),
              "failed to atomically replace " + (dir / "tabs.json").string() + ": Is a directory (os error 21)");
    // The temporary file had already been written when the rename failed, so the save must remove
    // it itself.
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
    }
}

TEST(LoadJsonWithRecovery, MissingFile) {
    fs::path dir = make_temp_dir("missing");
    std::string path = (dir / "tabs.json").string();

    // With neither file present this counts as a first start: the default comes back without a
    // message.
    auto none = load_capturing(path);
    ASSERT_TRUE(none.result);
    EXPECT_EQ(none.result->tabs, std::vector<std::string>{"default"});
    EXPECT_EQ(none.err, "");

    write_file(dir / "tabs.bak", file_form("saved"));
    auto recovered = load_capturing(path);
    ASSERT_TRUE(recovered.result);
    EXPECT_EQ(recovered.result->tabs, std::vector<std::string>{"saved"});
    // The recovery succeeds but is not silent, so a missing target remains visible in the output.
    EXPECT_EQ(recovered.err, "Warning: primary file " + path + " missing; recovered from backup " +
                                 (dir / "tabs.bak").string() + "\n");
    EXPECT_FALSE(fs::exists(path));  // loading never writes

    // A damaged backup of a missing file counts as no backup.
    write_file(dir / "tabs.bak", "{");
    // Unlike a damaged target, this is no error and prints nothing.
    auto damaged_backup = load_capturing(path);
    ASSERT_TRUE(damaged_backup.result);
    EXPECT_EQ(damaged_backup.result->tabs, std::vector<std::string>{"default"});
    EXPECT_EQ(damaged_backup.err, "");
}

// A damaged target without a backup is an error, while a missing one gives the default. The caller
// can thus tell lost data from data that never was.
TEST(LoadJsonWithRecovery, DamagedFilesWithAndWithoutABackup) {
    struct Case {
        const char* name;
        std::string content;  // empty with folder set: a folder stands there
        bool folder;
        // Selects the wording in both the message and the error. Invalid UTF-8 counts as a read
        // failure, because the text is rejected before any JSON is parsed.
        bool parse;          // a parse failure (else a read failure)
        std::string reason;  // the reader's or the system's text
    };
    // Lines and columns count from 1. The half written file ends after 7 characters on its third
    // line, so the end is reported at column 8. For the duplicate key and the wrong type, the
    // column is that of the closing quote of the string at fault. A file of zero bytes is a parse
    // failure, not a missing file.
    const std::vector<Case> cases = {
        {"half written", "{\n  \"tabs\": [\n    \"a\"", false, true,
         "syntax error while parsing array - unexpected end of input; expected ']' at line 3 column 8"},
        {"zero bytes", "", false, true,
         "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 1"},
        {"invalid UTF-8", "{\"tabs\": [\"\xff\"]}", false, false, "stream did not contain valid UTF-8"},
        {"folder", "", true, false, "Is a directory (os error 21)"},
        {"duplicate key", "{\"tabs\": [],\n \"tabs\": []}", false, true, "duplicate field `tabs` at line 2 column 7"},
        {"trailing garbage", "{\"tabs\": []} x", false, true,
         "syntax error while parsing value - invalid literal; expected end of input at line 1 column 14"},
        {"wrong type", "{\"tabs\": \"a\"}", false, true,
         "invalid type: string \"a\", expected a sequence at line 1 column 12"},
    };
    for (const auto& c : cases) {
        // Each kind of damage runs twice in a new folder, so that no backup from the run before
        // can help.
        for (bool with_backup : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (with_backup ? " with backup" : " without backup"));
            fs::path dir = make_temp_dir("damaged");
            std::string path = (dir / "tabs.json").string();
            std::string backup = (dir / "tabs.bak").string();
            if (c.folder) {
                fs::create_directories(path);
            } else {
                write_file(path, c.content);
            }
            if (with_backup) write_file(backup, file_form("good"));

            auto loaded = load_capturing(path);
            // This line is printed before the backup is tried, so it is expected whether or not
            // the recovery works.
            std::string first = std::string(c.parse ? "Error parsing " : "Error reading ") + path + ": " + c.reason +
                                "; attempting recovery from backup...\n";
            if (with_backup) {
                ASSERT_TRUE(loaded.result) << loaded.result.error().display();
                EXPECT_EQ(loaded.result->tabs, std::vector<std::string>{"good"});
                EXPECT_EQ(loaded.err, first + "Successfully recovered " + path + " from backup " + backup + "\n");
            } else {
                ASSERT_FALSE(loaded.result);
                // The error repeats the reason for the target's failure; about the backup it says
                // only that it was unavailable.
                EXPECT_EQ(loaded.result.error().display(), std::string(c.parse ? "failed to parse " : "failed to read ") +
                                                               path + " and backup unavailable: " + c.reason);
                EXPECT_EQ(loaded.err, first);
            }
        }
    }
}

// The counterpart of the "trailing garbage" case: after the closing brace only whitespace is
// accepted.
TEST(LoadJsonWithRecovery, TrailingWhitespaceIsFine) {
    fs::path dir = make_temp_dir("ws");
    write_file(dir / "tabs.json", file_form("a") + "\n\t \n");
    auto loaded = load_capturing((dir / "tabs.json").string());
    ASSERT_TRUE(loaded.result);
    EXPECT_EQ(loaded.result->tabs, std::vector<std::string>{"a"});
    EXPECT_EQ(loaded.err, "");
}

// A process killed at any moment of a save leaves a whole file: the old value
// or the new one, never a damaged file that needs the backup.
TEST(SaveJsonAtomic, KilledSaverLeavesOneOfTheTwoValues) {
    fs::path dir = make_temp_dir("crash");
    std::string path = (dir / "tabs.json").string();
    // Puts a whole file in place first, so a child killed before its first save still leaves
    // something to load.
    ASSERT_TRUE(save_json_atomic(path, tabs_of({"A"})));

    std::mt19937 rng(12345);
    // Pauses of 0 to 4 ms let the kill land at different points of a save. The fixed seed repeats
    // the pauses, but not the exact moment at which the child is hit.
    std::uniform_int_distribution<int> pause_us(0, 4000);
    for (int round = 0; round < 200; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no end, so the child never returns into the test runner and only the
            // kill stops it. A and B alternate, so each save really changes the content.
            for (unsigned long i = 0;; ++i) (void)save_json_atomic(path, tabs_of({i % 2 == 0 ? "A" : "B"}));
        }
        usleep(static_cast<useconds_t>(pause_us(rng)));
        kill(child, SIGKILL);
        int status = 0;
        // Once this returns the child is gone, and nothing can change the files while they are
        // read below.
        waitpid(child, &status, 0);

        auto loaded = load_capturing(path);
        ASSERT_TRUE(loaded.result) << "round " << round << ": " << loaded.result.error().display();
        // Any message would mean that the target was missing or damaged and the backup had stepped
        // in, which the value alone would hide.
        ASSERT_EQ(loaded.err, "") << "round " << round;
        ASSERT_EQ(loaded.result->tabs.size(), 1u);
        ASSERT_TRUE(loaded.result->tabs[0] == "A" || loaded.result->tabs[0] == "B") << loaded.result->tabs[0];
        // The backup is written under a temporary name too, so it is whole as well.
        if (fs::exists(dir / "tabs.bak")) {
            // Parsed directly and not through the recovering load, so damage in the backup cannot
            // be covered up.
            auto backup = parse_json_as<OpenTabs>(read_file(dir / "tabs.bak"));
            ASSERT_TRUE(backup) << "round " << round << ": " << backup.error().display();
        }
    }
}
