/*
 * Starts other programs on a file or folder and turns failures into text for the user. Editor and
 * terminal commands are split into words by GLib's shell parser, with no shell run, and the words
 * go through start to start_detached. The file manager takes another road: a D-Bus request first,
 * then the default program for the folder's URI. Every GLib or GIO call goes through one shared
 * table of function pointers, so gio_api() must have succeeded before any of them.
 */
#include "app/external_tools.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "core/base/dynlib.hpp"
#include "core/base/process.hpp"
#include "core/base/text.hpp"

namespace tw {
namespace {

// GIO (and GLib with it) is loaded at the first command that needs it: a run
// that never opens a tool does not pay for loading it.
struct GioApi {
    // decltype only takes the type from the GIO header, so naming a function here creates no
    // link-time need for the library.
    decltype(&::g_shell_parse_argv) shell_parse_argv;
    decltype(&::g_strfreev) strfreev;
    decltype(&::g_free) free;
    decltype(&::g_error_free) error_free;
    decltype(&::g_filename_to_uri) filename_to_uri;
    decltype(&::g_bus_get_sync) bus_get_sync;
    decltype(&::g_dbus_connection_call_sync) dbus_connection_call_sync;
    decltype(&::g_variant_new) variant_new;
    decltype(&::g_variant_unref) variant_unref;
    decltype(&::g_object_unref) object_unref;
    decltype(&::g_app_info_launch_default_for_uri) app_info_launch_default_for_uri;
};

// The table, or why GIO cannot be loaded.
Result<const GioApi*> gio_api() {
    // Both statics are initialised once, even with several threads calling. The lambda fills the
    // table before `failure` has its value, so a caller that gets past that line sees the finished
    // table. A failed load is remembered and not tried again.
    static GioApi api;
    static const std::string failure = [] {
        DynamicLibrary lib("libgio-2.0.so.0");
        lib.bind("g_shell_parse_argv", api.shell_parse_argv)
            .bind("g_strfreev", api.strfreev)
            .bind("g_free", api.free)
            .bind("g_error_free", api.error_free)
            .bind("g_filename_to_uri", api.filename_to_uri)
            .bind("g_bus_get_sync", api.bus_get_sync)
            .bind("g_dbus_connection_call_sync", api.dbus_connection_call_sync)
            .bind("g_variant_new", api.variant_new)
            .bind("g_variant_unref", api.variant_unref)
            .bind("g_object_unref", api.object_unref)
            .bind("g_app_info_launch_default_for_uri", api.app_info_launch_default_for_uri);
        return lib.error();
    }();
    if (!failure.empty()) return CoreError::message(failure);
    return &api;
}

// True for the empty string as well, since nothing in it differs from white space.
bool blank(const std::string& s) {
    return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

// The words of `command` as a shell would split them, or the reason why not.
Result<std::vector<std::string>> shell_words(const std::string& command) {
    auto gio = gio_api();
    if (!gio) return gio.error();
    const GioApi& api = **gio;
    int argc = 0;
    char** argv = nullptr;
    GError* error = nullptr;
    // Quotes group words: "my editor" --wait gives two words, the first with its space. An
    // unclosed quote or an empty command fails here and leaves argv unset, so only the error needs
    // freeing.
    if (!api.shell_parse_argv(command.c_str(), &argc, &argv, &error)) {
        // The message belongs to the GError, so it is copied before the error is freed.
        std::string reason = error ? error->message : "cannot split the command into words";
        if (error) api.error_free(error);
        return CoreError::message(reason);
    }
    // The strings are copied first, because strfreev releases the array together with its strings.
    std::vector<std::string> words(argv, argv + argc);
    api.strfreev(argv);
    return words;
}

// `words` must hold at least one entry, the program; the rest become its arguments. Both callers
// keep this: editor_argv ends with the path, and terminal_candidates adds no empty list.
Status start(const std::vector<std::string>& words, std::optional<std::string> cwd = std::nullopt) {
    ProcessSpec spec;
    spec.program = words.front();
    spec.args.assign(words.begin() + 1, words.end());
    spec.cwd = std::move(cwd);
    return start_detached(spec);
}

// The folder a path names, or the folder holding it when it names something else.
std::string folder_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
    // Reached for files and for paths that cannot be read. "/a/b.txt" gives "/a", "/b.txt" gives
    // "/" and "b.txt" gives ".".
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// False means the caller should try another way. The errors met here are freed and dropped, since
// that second way reports its own.
bool show_items(const GioApi& api, const std::string& path) {
    GError* error = nullptr;
    GDBusConnection* bus = api.bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error) api.error_free(error);
        return false;
    }
    // Null for a relative path; the request is then skipped and the result stays false.
    char* uri = api.filename_to_uri(path.c_str(), nullptr, nullptr);
    bool shown = false;
    if (uri) {
        const char* const uris[] = {uri, nullptr};
        // The format takes a null-ended string array and one string, here empty. The call takes
        // over the floating variant made by variant_new, so only the answer is released below. It
        // blocks for at most 5000 milliseconds.
        GVariant* answer = api.dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", api.variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        api.free(uri);
        if (answer) {
            api.variant_unref(answer);
            shown = true;
        } else if (error) {
            api.error_free(error);
        }
    }
    api.object_unref(bus);
    return shown;
}

}  // namespace

// The path is added after splitting, so its spaces and quotes need no escaping: "code --wait" with
// "/tmp/my dir" gives three words.
Result<std::vector<std::string>> editor_argv(const std::optional<std::string>& editor, const std::string& path) {
    std::string command = editor && !blank(*editor) ? *editor : kDefaultEditor;
    auto words = shell_words(command);
    if (!words) return words.error();
    // Without a first word the path itself would be run as the program.
    if (words->empty()) return CoreError::message("the editor command is empty");
    words->push_back(path);
    return words;
}

std::vector<std::vector<std::string>> terminal_candidates(const char* terminal_env) {
    // The user's own choice comes before the system's.
    std::vector<std::vector<std::string>> out;
    if (terminal_env && !blank(terminal_env)) {
        auto words = shell_words(terminal_env);
        if (words && !words->empty()) out.push_back(std::move(*words));
    }
    // Plain names with no check that they are installed; open_in_terminal finds that out by
    // starting them. They carry no folder argument because the folder is passed as the working
    // directory.
    for (const char* name : {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "xterm"})
        out.push_back({name});
    return out;
}

// What a user can do when the chosen program does not start: the field of
// the settings dialog that holds the editor command, and the environment
// variable these functions read.
constexpr const char* kEditorHint =
    ". Set \"External editor command\" in Settings → General to the command that starts your editor "
    "(the folder is added at its end)";
// Repeats the names listed in terminal_candidates, so the two lists have to change together.
constexpr const char* kTerminalHint =
    ". Set the TERMINAL environment variable to the command that starts your terminal, or install "
    "x-terminal-emulator, gnome-terminal, konsole, xfce4-terminal or xterm";

Status open_in_editor(const std::optional<std::string>& editor, const std::string& path) {
    // Chosen by the same rule as in editor_argv, so the message names the command that was really
    // used.
    std::string shown = editor && !blank(*editor) ? *editor : kDefaultEditor;
    auto argv = editor_argv(editor, path);
    if (!argv) return CoreError::message("Failed to launch " + shown + ": " + argv.error().display() + kEditorHint);
    Status started = start(*argv);
    if (!started)
        return CoreError::message("Failed to launch " + shown + ": " + started.error().display() + kEditorHint);
    return {};
}

Status open_in_terminal(const std::string& path) {
    // A terminal opens in its working directory; one that cannot be entered
    // would make every candidate fail with the same text.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return CoreError::message("Failed to open terminal: " + os_error_text(errno));
    // stat succeeded here, so errno says nothing and the reason is given directly.
    if (!S_ISDIR(st.st_mode)) return CoreError::message("Failed to open terminal: " + os_error_text(ENOTDIR));
    Status last;
    for (const auto& words : terminal_candidates(std::getenv("TERMINAL"))) {
        // Each failure replaces the one before, so the final message carries the reason of the
        // last candidate. The fixed names guarantee at least one attempt, hence an error to read
        // after the loop.
        last = start(words, path);
        if (last) return {};
    }
    // The folder was checked above: what failed is starting every candidate.
    return CoreError::message("Failed to open terminal: " + last.error().display() + kTerminalHint);
}

Status open_in_file_manager(const std::string& path) {
    auto gio = gio_api();
    if (!gio) return CoreError::message("Failed to open file manager: " + gio.error().display());
    const GioApi& api = **gio;
    if (show_items(api, path)) return {};
    // Only the folder is opened now, with nothing selected: for "/home/a/x.txt" this is the URI of
    // "/home/a".
    char* uri = api.filename_to_uri(folder_of(path).c_str(), nullptr, nullptr);
    // folder_of keeps a relative path relative, and such a path has no file URI.
    if (!uri) return CoreError::message("Failed to open file manager: not an absolute path: " + path);
    GError* error = nullptr;
    bool launched = api.app_info_launch_default_for_uri(uri, nullptr, &error);
    // Freed before the result is looked at, so both outcomes release it.
    api.free(uri);
    if (launched) return {};
    std::string reason = error ? error->message : "no program opens folders";
    if (error) api.error_free(error);
    return CoreError::message("Failed to open file manager: " + reason);
}

}  // namespace tw
