// Opening the editor and a terminal: stub programs put first on PATH record
// the arguments and the folder they were started with, so the test sees
// exactly what a real editor or terminal would get.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/external_tools.hpp"
#include "tests/support/test_env.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

// A folder name no shell word survives unquoted.
const std::string kAwkwardName = "it's \"my\" $HOME & co; (x) `y` \\z";

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A folder of stub programs: each writes the folder it runs in and its
// arguments, NUL-separated, to "<name>.rec" in the record folder.
struct Stubs {
    fs::path bin = test::make_temp_dir("stub-bin");
    fs::path records = test::make_temp_dir("stub-records");

    void add(const std::string& name) {
        fs::path file = bin / name;
        test::write_file(file,
                         "#!/bin/sh\n"
                         "out=\"" + (records / name).string() + ".rec\"\n"
                         "{ printf '%s\\0' \"$(pwd -P)\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$out.tmp\"\n"
                         "/bin/mv \"$out.tmp\" \"$out\"\n");
        ::chmod(file.c_str(), 0755);
    }

    // The folder and arguments the stub recorded; empty when it never ran.
    std::vector<std::string> record_of(const std::string& name) const {
        fs::path file = records / (name + ".rec");
        // The stub runs on by itself; this only bounds the wait for its record.
        for (int i = 0; i < 400 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!fs::exists(file)) return {};
        std::string bytes = test::read_file(file);
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1)
            parts.push_back(bytes.substr(start, nul - start));
        return parts;
    }
};

TEST(ExternalTools, EditorCommandIsSplitLikeAShellWithThePathAsOneWord) {
    const std::string path = "/work/" + kAwkwardName;
    struct Case {
        std::optional<std::string> editor;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {std::nullopt, {"code", path}},
        {"", {"code", path}},
        {" \t ", {"code", path}},
        {"  subl  -n ", {"subl", "-n", path}},
        {"'/opt/My Editor/bin/ed' --wait", {"/opt/My Editor/bin/ed", "--wait", path}},
        {"ed \"a b\" c\\ d", {"ed", "a b", "c d", path}},
        {"ed $HOME `id` ; rm x", {"ed", "$HOME", "`id`", ";", "rm", "x", path}},
    };
    for (const auto& c : cases) {
        auto words = editor_argv(c.editor, path);
        ASSERT_TRUE(words.ok()) << c.editor.value_or("(none)");
        EXPECT_EQ(*words, c.words) << c.editor.value_or("(none)");
    }
    EXPECT_FALSE(editor_argv("ed 'unclosed", path).ok());
}

TEST(ExternalTools, EditorAndTerminalGetAnAwkwardFolderUnchanged) {
    Stubs stubs;
    stubs.add("my-editor");
    stubs.add("x-terminal-emulator");
    fs::path folder = test::make_temp_dir("open") / kAwkwardName;
    fs::create_directories(folder);
    ScopedEnv path_env("PATH", stubs.bin.string() + ":" + std::getenv("PATH"));

    ASSERT_TRUE(open_in_editor("my-editor --new-window", folder.string()).ok());
    auto editor = stubs.record_of("my-editor");
    ASSERT_EQ(editor.size(), 3u);
    EXPECT_EQ(editor[1], "--new-window");
    EXPECT_EQ(editor[2], folder.string());

    ASSERT_TRUE(open_in_terminal(folder.string()).ok());
    auto terminal = stubs.record_of("x-terminal-emulator");
    ASSERT_EQ(terminal.size(), 1u) << "started with arguments";
    EXPECT_EQ(terminal[0], fs::canonical(folder).string());
}

TEST(ExternalTools, TerminalFallsBackToTheOneNamedByTERMINAL) {
    Stubs stubs;
    stubs.add("my-term");
    fs::path folder = test::make_temp_dir("open-term");
    // Only the stubs are on PATH: no x-terminal-emulator, no common terminal.
    ScopedEnv path_env("PATH", stubs.bin.string());
    ScopedEnv terminal_env("TERMINAL", "my-term --hold");
    ASSERT_TRUE(open_in_terminal(folder.string()).ok());
    auto terminal = stubs.record_of("my-term");
    ASSERT_EQ(terminal.size(), 2u);
    EXPECT_EQ(terminal[0], fs::canonical(folder).string());
    EXPECT_EQ(terminal[1], "--hold");
}

TEST(ExternalTools, FailuresSayWhatCouldNotStart) {
    Stubs stubs;
    fs::path folder = test::make_temp_dir("open-fail");
    test::write_file(folder / "file.txt", "x");
    ScopedEnv path_env("PATH", stubs.bin.string());
    ScopedEnv terminal_env("TERMINAL", std::nullopt);
    struct Case {
        Status status;
        std::string text;
    };
    const Case cases[] = {
        {open_in_editor("no-such-editor --wait", folder.string()),
         "Failed to launch no-such-editor --wait: No such file or directory (os error 2)"},
        {open_in_editor(std::nullopt, folder.string()), "Failed to launch code: No such file or directory (os error 2)"},
        {open_in_editor("ed 'unclosed", folder.string()), "Failed to launch ed 'unclosed: "},
        {open_in_terminal(folder.string()), "Failed to open terminal: No such file or directory (os error 2)"},
        {open_in_terminal((folder / "file.txt").string()), "Failed to open terminal: Not a directory (os error 20)"},
        {open_in_terminal((folder / "gone").string()), "Failed to open terminal: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.status.ok()) << c.text;
        EXPECT_EQ(c.status.error().display().substr(0, c.text.size()), c.text);
    }
}

}  // namespace
}  // namespace tw
