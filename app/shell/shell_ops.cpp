// The window operations granted to the page: pickers and the save dialog,
// message boxes, opening URLs and paths, revealing a path, the window title,
// the zoom factor, the version and a mark in the start-up trace. Nothing else exists.
//
// Under --automation, TARNWICK_AUTOMATION_DIALOGS may name a JSON file that
// answers native dialogs instead of showing them ({"pick_folder": path,
// "pick_file": path or [paths], "save_file": path, "confirm": bool}; a missing
// key cancels), and each dialog is recorded as one JSON line in "<file>.log".
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "app/app_info.hpp"
#include "app/opener.hpp"
#include "app/shell/shell_internal.hpp"
#include "app/trace.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"

namespace tw::shell {

namespace {

using Json = nlohmann::json;
using Responder = std::shared_ptr<PageResponder>;

// For example, "set_zoom", "factor" and "a number from 0.1 to 10" give: invalid args `factor` for
// window operation `set_zoom`: expected a number from 0.1 to 10.
std::string arg_error(const std::string& op, const char* key, const char* expected) {
    return std::string("invalid args `") + key + "` for window operation `" + op + "`: expected " + expected;
}

// Reads an optional string argument; false (after answering) on a wrong type.
bool optional_string(const std::string& op, const Json& args, const char* key, std::string& out, bool& present,
                     const Responder& r) {
    present = false;
    auto it = args.find(key);
    // An absent key and an explicit null are treated alike, and `out` is left untouched, so a
    // default the caller put there survives. Arguments that are not a JSON object behave as if
    // every key were absent.
    if (it == args.end() || it->is_null()) return true;
    if (!it->is_string()) {
        r->reject(arg_error(op, key, "a string"));
        return false;
    }
    out = it->get<std::string>();
    present = true;
    return true;
}

// optional_string has already answered when it returns false, so only the absent case is rejected
// here. After false the caller must return without answering again.
bool required_string(const std::string& op, const Json& args, const char* key, std::string& out, const Responder& r) {
    bool present = false;
    if (!optional_string(op, args, key, out, present, r)) return false;
    if (!present) {
        r->reject(arg_error(op, key, "a string"));
        return false;
    }
    return true;
}

// The automation answer file, when the program runs under automation.
const char* dialog_answers_file() {
    // Outside automation the variable is ignored, so setting it cannot suppress dialogs in a
    // normal run.
    if (!window_state().options.automation) return nullptr;
    const char* file = std::getenv("TARNWICK_AUTOMATION_DIALOGS");
    return file && *file ? file : nullptr;
}

// Answers a dialog from the automation file; records what was asked.
Json automated_answer(const char* file, const std::string& op, const Json& request) {
    // The temporary stream is closed at the end of the statement, so the request is in the log
    // before the answer reaches the page. Append mode keeps the earlier lines.
    std::ofstream(std::string(file) + ".log", std::ios::app) << Json{{"op", op}, {"args", request}}.dump() << "\n";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The last argument turns exceptions off: an unreadable file gives empty text, which parses to
    // a discarded value, and the check below makes that a cancel. The file is read anew for each
    // dialog, so a test can change it in between.
    Json answers = Json::parse(text.str(), nullptr, false);
    if (!answers.is_object()) return nullptr;
    // The message operation is looked up by its kind, so a confirm box reads the key "confirm";
    // pickers use the operation name itself.
    std::string key = op == "message" ? request.value("kind", "alert") : op;
    return answers.value(key, Json());
}

// Carries the request from file_dialog to on_file_response, which deletes it. The shared responder
// keeps the answer channel alive while the user chooses.
struct PickRequest {
    std::string op;
    Responder responder;
    bool multiple = false;
};

void on_file_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* req = static_cast<PickRequest*>(data);
    // Null is the answer for cancelling, for closing the dialog and for an accepted choice that
    // has no local file name.
    Json result = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        // With `multiple` an accepted choice is an array even for one file, so the page gets the
        // same shape whatever the number of files.
        if (req->multiple) {
            result = Json::array();
            GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            for (GSList* n = names; n; n = n->next) {
                // File names on Linux need not be UTF-8, and dump() throws on invalid text, so
                // each name is converted first. The list and its strings belong to the caller,
                // hence the two kinds of free.
                result.push_back(utf8_lossy(static_cast<char*>(n->data)));
                g_free(n->data);
            }
            g_slist_free(names);
        } else if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            result = utf8_lossy(name);
            g_free(name);
        }
    }
    req->responder->resolve(result.dump());
    delete req;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Returns as soon as the dialog is shown; the page's call stays open until on_file_response
// answers it. Under automation the answer is given before returning.
void file_dialog(Window& w, const std::string& op, const Json& args, const Responder& r) {
    std::string title, default_path;
    bool has_title = false, has_default = false;
    if (!optional_string(op, args, "title", title, has_title, r)) return;
    if (!optional_string(op, args, "defaultPath", default_path, has_default, r)) return;
    // A value that is not a boolean counts as false here, whereas a title or default path of the
    // wrong type is rejected.
    bool multiple = args.contains("multiple") && args["multiple"].is_boolean() && args["multiple"].get<bool>();
    // This flag also decides the shape of the answer, so a save request yields a single path even
    // if the page asked for several.
    if (op == "save_file") multiple = false;

    if (const char* file = dialog_answers_file()) {
        Json answer = automated_answer(file, op, args);
        // An answer of the wrong shape becomes a cancel: a number, for instance, or an array when
        // one path was asked for. The next line turns "/a" into ["/a"] for a multiple pick, as the
        // real dialog would.
        if (!answer.is_null() && !answer.is_string() && !(answer.is_array() && multiple)) answer = nullptr;
        if (multiple && answer.is_string()) answer = Json::array({answer});
        r->resolve(answer.dump());
        return;
    }

    GtkFileChooserAction action = op == "pick_folder" ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                  : op == "save_file" ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* accept = op == "save_file" ? "_Save" : op == "pick_folder" ? "_Select" : "_Open";
    GtkWidget* dialog = gtk_file_chooser_dialog_new(has_title ? title.c_str() : nullptr, GTK_WINDOW(w.window), action,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT,
                                                    nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    // GTK asks about replacing a file before it sends the accept response, so on_file_response
    // sees only a confirmed name.
    if (op == "save_file") gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (has_default && !default_path.empty()) {
        struct stat st {};
        // A path that cannot be examined counts as not a directory. For a save that is the usual
        // case, since the file need not exist yet.
        bool is_dir = ::stat(default_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (is_dir) {
            gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
        } else if (op == "save_file") {
            auto slash = default_path.rfind('/');
            if (slash != std::string::npos) {
                // "/a/b.txt" splits into the folder "/a" and the name "b.txt". For "/b.txt" the
                // slash is at 0, and taking one character gives "/" instead of an empty folder.
                gtk_file_chooser_set_current_folder(chooser, default_path.substr(0, slash ? slash : 1).c_str());
                gtk_file_chooser_set_current_name(chooser, default_path.substr(slash + 1).c_str());
            } else {
                // Without a slash there is just a name to suggest, and the starting folder is left
                // to GTK.
                gtk_file_chooser_set_current_name(chooser, default_path.c_str());
            }
        } else {
            gtk_file_chooser_set_filename(chooser, default_path.c_str());
        }
    }
    if (auto filters = args.find("filters"); filters != args.end() && filters->is_array()) {
        for (const auto& f : *filters) {
            // Entries of the wrong type are skipped without an error, and so are extensions that
            // are not strings. The extensions ["png", "jpg"] become the patterns *.png and *.jpg.
            if (!f.is_object()) continue;
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
            if (auto exts = f.find("extensions"); exts != f.end() && exts->is_array())
                for (const auto& e : *exts)
                    if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
            // The chooser takes over the new filter's floating reference, so it is not released
            // here.
            gtk_file_chooser_add_filter(chooser, filter);
        }
    }
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // The parentheses around the new expression are needed: g_signal_connect is a macro, and the
    // commas inside the braces would otherwise split its arguments.
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), (new PickRequest{op, r, multiple}));
    // Showing the dialog, instead of running it in a nested loop, lets the main loop continue and
    // keeps the page's events flowing.
    gtk_widget_show(dialog);
}

// Lives from message_box until on_message_response deletes it; `confirm` settles whether the
// answer is a boolean or null.
struct MessageBox {
    Responder responder;
    bool confirm;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* box = static_cast<MessageBox*>(data);
    // The strings are JSON text. For a confirm box anything but OK counts as false, including
    // Escape and the close button; an alert answers null however it was closed.
    box->responder->resolve(box->confirm ? (response == GTK_RESPONSE_OK ? "true" : "false") : "null");
    delete box;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// `kind` starts as "alert" and keeps that value when the page names none. Every argument is
// checked before a box appears, so a bad call is rejected without showing anything.
void message_box(Window& w, const std::string& op, const Json& args, const Responder& r) {
    std::string kind = "alert", text, title, ok_label;
    bool has_kind = false, has_text = false, has_title = false, has_ok_label = false;
    if (!optional_string(op, args, "kind", kind, has_kind, r)) return;
    if (!optional_string(op, args, "message", text, has_text, r)) return;
    if (!optional_string(op, args, "title", title, has_title, r)) return;
    if (!optional_string(op, args, "okLabel", ok_label, has_ok_label, r)) return;
    if (kind != "alert" && kind != "confirm") {
        r->reject(arg_error(op, "kind", "\"alert\" or \"confirm\""));
        return;
    }
    bool confirm = kind == "confirm";
    if (const char* file = dialog_answers_file()) {
        Json answer = automated_answer(file, op, args);
        // Only a literal true in the answer file confirms; an absent key or another type gives
        // false. An alert answers null whatever the file says.
        r->resolve(confirm ? (answer.is_boolean() && answer.get<bool>() ? "true" : "false") : "null");
        return;
    }
    // A named OK button is a dangerous choice: it is marked so, and Cancel
    // is what Enter picks.
    const bool named_ok = confirm && has_ok_label && !ok_label.empty();
    // The text is passed as the argument of "%s", so a percent sign in a message such as "100%
    // done" is not read as a format directive.
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_WINDOW(w.window), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        confirm ? (named_ok ? GTK_MESSAGE_WARNING : GTK_MESSAGE_QUESTION) : GTK_MESSAGE_INFO,
        named_ok ? GTK_BUTTONS_NONE : (confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK), "%s", text.c_str());
    if (named_ok) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
        GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label.c_str(), GTK_RESPONSE_OK);
        gtk_style_context_add_class(gtk_widget_get_style_context(ok), "destructive-action");
        // Set after both buttons were added, because GTK applies the default to the buttons
        // already present with that response.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    }
    gtk_window_set_title(GTK_WINDOW(dialog), has_title ? title.c_str() : "Tarnwick");
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), (new MessageBox{r, confirm}));
    gtk_widget_show(dialog);
}

Status launch_uri(const char* uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return {};
    // The text is copied out before the GError that owns it is freed. An empty Status, as returned
    // above, means success.
    std::string text = error->message;
    g_error_free(error);
    return CoreError::message(text);
}

// A directory is opened itself and a file is replaced by its parent. A path that can no longer be
// examined is passed on unchanged.
Status open_folder_of(const std::string& path) {
    struct stat st {};
    std::string folder = path;
    if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        auto slash = path.rfind('/');
        // "/a/b.txt" gives "/a", while "/notes" has its slash at 0 and gives "/". A slash is there
        // to find because reveal_path admits only absolute paths.
        folder = slash == 0 ? "/" : path.substr(0, slash);
    }
    char* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    if (!uri) return CoreError::message("cannot open the folder of " + path);
    Status st_open = launch_uri(uri);
    g_free(uri);
    return st_open;
}

// One object travels from reveal_path through the bus callbacks. Whichever function gives the
// answer also deletes it, so after handing it on a callback must not touch it again.
struct Reveal {
    std::string path;
    Responder responder;
};

// Takes ownership of `reveal`: it answers on both outcomes and then deletes it.
void reveal_fallback(Reveal* reveal) {
    Status st = open_folder_of(reveal->path);
    if (st) {
        reveal->responder->resolve("null");
    } else {
        reveal->responder->reject(st.error().display());
    }
    delete reveal;
}

void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
    auto* reveal = static_cast<Reveal*>(data);
    // The error is not collected because its reason makes no difference: with no file manager on
    // the bus, a refusal or a timeout, the folder is opened instead.
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (!answer) {
        reveal_fallback(reveal);
        return;
    }
    g_variant_unref(answer);
    reveal->responder->resolve("null");
    delete reveal;
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
    auto* reveal = static_cast<Reveal*>(data);
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    // No bus and a path that cannot become a URI take the same way out. The bus reference is
    // released only if there is one.
    char* uri = bus ? g_filename_to_uri(reveal->path.c_str(), nullptr, nullptr) : nullptr;
    if (!uri) {
        if (bus) g_object_unref(bus);
        reveal_fallback(reveal);
        return;
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri);
    g_free(uri);
    // The arguments are an array of URIs and an empty start-up id. g_variant_new consumes the
    // builder, which holds its own copy of the URI freed above. After 5000 ms without a reply the
    // call fails and on_show_items falls back.
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_show_items, reveal);
    // The pending call holds its own reference to the connection, so the local one can be dropped
    // before the reply comes.
    g_object_unref(bus);
}

// Asks the file manager to show the item selected; without one on the
// session bus the item's folder opens instead.
void reveal_path(const std::string& path, const Responder& r) {
    struct stat st {};
    // The empty test comes first because front() may not be called on an empty string.
    if (path.empty() || path.front() != '/') {
        r->reject("not an absolute path: " + path);
        return;
    }
    if (::stat(path.c_str(), &st) != 0) {
        // errno is read directly after the failed stat, before another call can overwrite it. stat
        // follows links, so a link whose target is gone is rejected too.
        r->reject(os_error_text(errno));
        return;
    }
    // The connection is obtained asynchronously so that a slow session bus does not freeze the
    // window. The answer comes from a later callback.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, new Reveal{path, r});
}

}  // namespace

// Runs on the main thread, as it touches the window and GTK. Each branch either answers or passes
// the responder on; pickers, message boxes and reveal_path may answer after this returns. resolve
// takes JSON text, so "null" means done without a result.
void run_shell_op(Window& w, const std::string& op, const Json& args, const Responder& r) {
    if (op == "app_version") {
        r->resolve(to_json(app_version()));
    } else if (op == "set_title") {
        std::string title;
        if (!required_string(op, args, "title", title, r)) return;
        // Without a window the title is dropped and the call still succeeds.
        if (w.window) gtk_window_set_title(GTK_WINDOW(w.window), title.c_str());
        r->resolve("null");
    } else if (op == "set_zoom") {
        auto it = args.find("factor");
        // The type is checked first because get<double> throws on anything but a number. NaN needs
        // the isfinite test, since it would pass both comparisons. The limits 0.1 and 10 are
        // themselves accepted.
        if (it == args.end() || !it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < 0.1 ||
            it->get<double>() > 10) {
            r->reject(arg_error(op, "factor", "a number from 0.1 to 10"));
            return;
        }
        if (w.view) webkit_web_view_set_zoom_level(w.view, it->get<double>());
        r->resolve("null");
    } else if (op == "pick_folder" || op == "pick_file" || op == "save_file") {
        file_dialog(w, op, args, r);
    } else if (op == "message") {
        message_box(w, op, args, r);
    } else if (op == "open_url") {
        std::string url;
        if (!required_string(op, args, "url", url, r)) return;
        // The URL itself stays out of the text: it may carry credentials.
        if (!url_open_allowed(url)) {
            r->reject("not allowed to open this URL: only http, https, mailto and tel links are opened");
            return;
        }
        Status st = launch_uri(url.c_str());
        // The launcher's own error text is left out for the same reason, as it could repeat the
        // URL; the page gets a fixed sentence.
        st ? r->resolve("null") : r->reject("no program opened the link");
    } else if (op == "open_path") {
        std::string path;
        if (!required_string(op, args, "path", path, r)) return;
        // The check comes before the path is turned into a URI, so a refused path never reaches
        // the launcher and its reason goes back to the page.
        Status allowed = check_open_path(path);
        if (!allowed) {
            r->reject(allowed.error().display());
            return;
        }
        char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        // A path that cannot be expressed as a URI becomes an ordinary failure here. The g_free
        // below accepts the null pointer of that case.
        Status st = uri ? launch_uri(uri) : Status(CoreError::message("cannot open " + path));
        g_free(uri);
        st ? r->resolve("null") : r->reject(st.error().display());
    } else if (op == "trace") {
        std::string stage;
        if (!required_string(op, args, "stage", stage, r)) return;
        // The page's text goes through stage_text first, and the "page " prefix tells its marks
        // from the program's own.
        trace::mark("page " + trace::stage_text(stage));
        r->resolve("null");
    } else if (op == "reveal_path") {
        std::string path;
        if (!required_string(op, args, "path", path, r)) return;
        reveal_path(path, r);
    } else {
        // An unknown name is still answered, so a call with a misspelt operation fails at once
        // instead of waiting for ever.
        r->reject("window operation " + op + " is not available");
    }
}

}  // namespace tw::shell
