// Opening the editor and a terminal: stub programs put first on PATH record
// the arguments and the folder they were started with, so the test sees
// exactly what a real editor or terminal would get. The file manager is a
// FileManager1 service on a private session bus that records what it is asked
// to show.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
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
    // No value unsets the variable, while an empty string sets it to empty. The old value is
    // copied because setenv may invalidate the pointer getenv returned. The name is kept as a bare
    // pointer, so it must outlive the object; the callers pass literals.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    // Puts back what the constructor found, and unsets a variable that did not exist before.
    // Nested objects for one variable unwind in reverse order, so the outermost one restores the
    // original value.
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

    // The record is written under a temporary name and then renamed, so a reader that sees the
    // .rec file sees it complete. mv is called by its full path because some tests leave nothing
    // but the stub folder on PATH. The folder comes from pwd -P, which resolves symbolic links, so
    // tests compare it with the canonical path.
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
        // At most 400 waits of 50 ms, about 20 seconds. A stub that has already finished costs no
        // wait.
        fs::path file = records / (name + ".rec");
        // The stub runs on by itself; this only bounds the wait for its record.
        for (int i = 0; i < 400 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!fs::exists(file)) return {};
        std::string bytes = test::read_file(file);
        std::vector<std::string> parts;
        size_t start = 0;
        // Each part ends at its NUL, so "/w", NUL, "--hold", NUL gives {"/w", "--hold"}: the
        // folder first, then the arguments. Empty arguments and ones holding newlines survive, and
        // bytes after the last NUL are ignored.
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
    // A missing, empty or blank setting falls back to code. Quotes and backslashes group words as
    // in a shell, but nothing is expanded or run: $HOME, `id` and ; come out as plain words. The
    // path is added as one last word without being split.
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
    // An open quote is an error rather than a guess at where the word ends.
    EXPECT_FALSE(editor_argv("ed 'unclosed", path).ok());
}

TEST(ExternalTools, EditorAndTerminalGetAnAwkwardFolderUnchanged) {
    Stubs stubs;
    stubs.add("my-editor");
    stubs.add("x-terminal-emulator");
    fs::path folder = test::make_temp_dir("open") / kAwkwardName;
    fs::create_directories(folder);
    // The stubs come first, so x-terminal-emulator resolves to the stub even on a machine that has
    // a real one. The old PATH is read while the argument is built, before the constructor
    // replaces it.
    ScopedEnv path_env("PATH", stubs.bin.string() + ":" + std::getenv("PATH"));

    ASSERT_TRUE(open_in_editor("my-editor --new-window", folder.string()).ok());
    auto editor = stubs.record_of("my-editor");
    // Three parts: the working folder, --new-window and the path. The size is asserted because the
    // lines below index into the list.
    ASSERT_EQ(editor.size(), 3u);
    EXPECT_EQ(editor[1], "--new-window");
    EXPECT_EQ(editor[2], folder.string());

    ASSERT_TRUE(open_in_terminal(folder.string()).ok());
    auto terminal = stubs.record_of("x-terminal-emulator");
    // The terminal gets the folder as its working directory and not as an argument, so the record
    // holds one part.
    ASSERT_EQ(terminal.size(), 1u) << "started with arguments";
    EXPECT_EQ(terminal[0], fs::canonical(folder).string());
}

TEST(ExternalTools, TheTerminalNamedByTERMINALComesFirst) {
    Stubs stubs;
    stubs.add("my-term");
    stubs.add("x-terminal-emulator");
    fs::path folder = test::make_temp_dir("open-term");
    // Only the stubs are on PATH: no common terminal.
    ScopedEnv path_env("PATH", stubs.bin.string());
    // The value is a command line, not just a program name: it must be split into my-term and
    // --hold for the stub to be found.
    ScopedEnv terminal_env("TERMINAL", "my-term --hold");
    ASSERT_TRUE(open_in_terminal(folder.string()).ok());
    auto terminal = stubs.record_of("my-term");
    ASSERT_EQ(terminal.size(), 2u);
    EXPECT_EQ(terminal[0], fs::canonical(folder).string());
    EXPECT_EQ(terminal[1], "--hold");
    // The system's choice was not started as well (the stub above has
    // finished writing its record, and both are started the same way).
    EXPECT_FALSE(fs::exists(stubs.records / "x-terminal-emulator.rec"));

    // Without a usable TERMINAL the system's choice is taken.
    ScopedEnv blank_env("TERMINAL", " ");
    // The blank TERMINAL set above hides the earlier one until the test ends. The
    // x-terminal-emulator record was absent until now, so finding it proves that this call started
    // the stub.
    ASSERT_TRUE(open_in_terminal(folder.string()).ok());
    EXPECT_EQ(stubs.record_of("x-terminal-emulator").size(), 1u);
}

TEST(ExternalTools, FailuresSayWhatCouldNotStart) {
    Stubs stubs;
    fs::path folder = test::make_temp_dir("open-fail");
    test::write_file(folder / "file.txt", "x");
    // No stub was added, so PATH names an empty folder and looking up any program by its bare name
    // fails, whatever is installed on the machine.
    ScopedEnv path_env("PATH", stubs.bin.string());
    // Unset so that a TERMINAL from the developer's own environment cannot be started or change
    // the message.
    ScopedEnv terminal_env("TERMINAL", std::nullopt);
    struct Case {
        Status status;
        std::string text;
        // How to choose another program, when the program was what failed.
        std::string hint;
    };
    const std::string editor_hint = "Set \"External editor command\" in Settings → General";
    const std::string terminal_hint = "Set the TERMINAL environment variable";
    // The calls run while this array is being filled, so both environment changes above must
    // already be in place.
    const Case cases[] = {
        {open_in_editor("no-such-editor --wait", folder.string()),
         "Failed to launch no-such-editor --wait: No such file or directory (os error 2)", editor_hint},
        {open_in_editor(std::nullopt, folder.string()), "Failed to launch code: No such file or directory (os error 2)",
         editor_hint},
        {open_in_editor("ed 'unclosed", folder.string()), "Failed to launch ed 'unclosed: ", editor_hint},
        {open_in_terminal(folder.string()), "Failed to open terminal: No such file or directory (os error 2)",
         terminal_hint},
        {open_in_terminal((folder / "file.txt").string()), "Failed to open terminal: Not a directory (os error 20)", ""},
        {open_in_terminal((folder / "gone").string()), "Failed to open terminal: No such file or directory (os error 2)",
         ""},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.status.ok()) << c.text;
        const std::string text = c.status.error().display();
        // Compared as a prefix because more text may follow, such as the hint. For the unclosed
        // quote the expected text stops after the colon, leaving the wording of the reason open.
        EXPECT_EQ(text.substr(0, c.text.size()), c.text);
        // A bad folder gets no hint, since choosing another terminal would not help. The two "No
        // such file or directory" cases for the terminal differ in just this: one lacks a program,
        // the other lacks the folder.
        if (c.hint.empty()) {
            EXPECT_EQ(text.find(". Set "), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find(c.hint), std::string::npos) << text;
        }
    }
}

// A FileManager1 service on a private session bus, answering from a thread of
// its own and recording the URIs it is asked to show.
class FakeFileManager {
public:
    // g_test_dbus_up also points DBUS_SESSION_BUS_ADDRESS at the private bus, which is how code
    // asking for the session bus reaches this service. The constructor returns once the name is
    // owned, so a call made right after it finds a receiver.
    FakeFileManager() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) {
        g_test_dbus_up(bus_);
        thread_ = std::thread([this] { serve(); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ready_; });
    }
    ~FakeFileManager() {
        // The loop is certain to be running here: ready_ is set by a callback that the loop itself
        // dispatches, and the constructor waited for that. The join then lets serve() close its
        // connection before the bus is taken down.
        g_main_loop_quit(loop_);
        thread_.join();
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }

    // Returns a copy made under the lock, because on_call may append from the service thread.
    std::vector<std::string> shown() {
        std::lock_guard lock(mutex_);
        return uris_;
    }

private:
    static constexpr const char* kInterface =
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' name='URIs' direction='in'/><arg type='s' name='StartupId' direction='in'/>"
        "</method></interface></node>";

    // Runs on the service thread. The URIs are stored before the reply is sent, so a caller that
    // waits for the reply can read them from shown() at once.
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                        GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeFileManager*>(data);
        GVariantIter* iter = nullptr;
        const char* startup = nullptr;
        // The format "as" hands over an iterator that must be freed below, while "&s" borrows the
        // string from params without a copy.
        g_variant_get(params, "(as&s)", &iter, &startup);
        const char* uri = nullptr;
        {
            std::lock_guard lock(self->mutex_);
            while (g_variant_iter_next(iter, "&s", &uri)) self->uris_.emplace_back(uri);
        }
        g_variant_iter_free(iter);
        // A null value sends an empty reply, which matches a method declared without out
        // arguments.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Called from the service loop once the bus grants the name; this is what releases the waiting
    // constructor.
    static void on_name(GDBusConnection*, const char*, gpointer data) {
        auto* self = static_cast<FakeFileManager*>(data);
        std::lock_guard lock(self->mutex_);
        self->ready_ = true;
        self->changed_.notify_all();
    }

    void serve() {
        GMainContext* context = g_main_context_new();
        // Must come before the object is registered and the name requested: GLib delivers their
        // callbacks to the context that is the thread default at that moment. Otherwise they would
        // go to the global context, which this loop does not run.
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        // Opens a connection of its own instead of the process-wide shared one, so closing it
        // below affects nobody else. The message bus flag makes it introduce itself to the bus,
        // which owning a name requires.
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            g_test_dbus_get_bus_address(bus_),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        // Registered before the name is requested, so a client that sees the name also finds the
        // object behind it.
        g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable,
                                          this, nullptr, nullptr);
        guint owner = g_bus_own_name_on_connection(connection, "org.freedesktop.FileManager1",
                                                   G_BUS_NAME_OWNER_FLAGS_NONE, on_name, nullptr, this, nullptr);
        // Blocks until the destructor quits the loop. The name and connection are released
        // afterwards, on the same thread.
        g_main_loop_run(loop_);
        g_bus_unown_name(owner);
        g_dbus_node_info_unref(node);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    GTestDBus* bus_;
    std::thread thread_;
    // Written by the service thread and read by the destructor. The handover of ready_ under
    // mutex_ makes the write visible, so it must be set before the name is requested.
    GMainLoop* loop_ = nullptr;
    // Guards ready_ and uris_, which both threads use.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false;
    std::vector<std::string> uris_;
};

TEST(ExternalTools, FileManagerIsAskedToShowTheAwkwardPath) {
    FakeFileManager manager;
    fs::path folder = test::make_temp_dir("show") / kAwkwardName;
    fs::create_directories(folder);
    ASSERT_TRUE(open_in_file_manager(folder.string()).ok());
    auto shown = manager.shown();
    ASSERT_EQ(shown.size(), 1u);
    // Decoding the URI checks the path itself and not one particular way of escaping its spaces,
    // quotes and backslash. The result is null for a malformed URI and otherwise has to be freed
    // with g_free.
    char* back = g_filename_from_uri(shown[0].c_str(), nullptr, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back), folder.string());
    g_free(back);
}

}  // namespace
}  // namespace tw
