/*
 * Puts up the program's one window and feeds its web view from the packed page. run_shell prepares
 * the shared Window (options, policy, web context) and then enters the GTK main loop, which calls
 * on_activate to build the widgets; that order matters because the view takes the context and the
 * policy at construction. From then on WebKit calls back: on_app_request supplies the assets and
 * on_decide_policy rules on navigations. The state belongs to the main thread, so work from other
 * threads comes in through run_on_main. choose_rasterizer is separate and only sets an environment
 * variable that WebKit reads.
 */
#include "app/shell/shell.hpp"

#include <dirent.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "app/app_context.hpp"
#include "app/app_info.hpp"
#include "app/assets.hpp"
#include "app/opener.hpp"
#include "app/restart.hpp"
#include "app/shell/embedded_assets.hpp"
#include "app/shell/shell_internal.hpp"
#include "app/trace.hpp"

namespace tw {

namespace shell {

// The state is built at the first call and lives until the process exits, so the reference stays
// valid in callbacks that run long after run_shell set it up.
Window& window_state() {
    static Window w;
    return w;
}

namespace {
// Static initialisation runs on the thread that runs main.
const std::thread::id g_main_thread = std::this_thread::get_id();
}  // namespace

// Called on the main thread, `fn` has finished when this returns; called elsewhere, it may not
// even have started. `fn` must therefore own what it captures, and a caller must not hold a lock
// that `fn` takes.
void run_on_main(std::function<void()> fn) {
    if (std::this_thread::get_id() == g_main_thread) {
        fn();
        return;
    }
    // Always queued, never run here: once the event loop has ended, the
    // default context is free and GLib would otherwise run `fn` on this thread.
    GSource* source = g_idle_source_new();
    // An idle source starts with a lower priority and would wait behind input and redraws; the
    // default priority puts handed-over work level with ordinary events.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // The source owns the heap copy of `fn`. GLib calls the last lambda when the source is
    // destroyed, so the copy is freed after its single run and also if the source goes without
    // having run.
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    // The null context is the default one, which the GTK loop serves. Attaching takes a reference
    // of its own, so the unref below leaves the context as the only owner.
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

bool page_is_own(WebKitWebView* view) {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    if (uri == nullptr) return false;
    std::string prefix = std::string(kPageOrigin) + "/";
    return std::string_view(uri).substr(0, prefix.size()) == prefix;
}

namespace {

// Answers the web view's requests of app://localhost from the packed page.
void on_app_request(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto served = serve_asset(embedded_assets(), uri, app_context().policy);
    // A failed lookup still has to finish the request, or the load would stay pending in the view.
    // The same text goes to stderr and to WebKit.
    if (!served) {
        std::string text = served.error().display();
        std::fprintf(stderr, "page request %s failed: %s\n", uri, text.c_str());
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // WebKit reads the body after this function has returned, so the bytes move into a heap
    // string. The GBytes free function deletes that string once the last reference to the bytes is
    // gone.
    auto* body = new std::string(std::move(served->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kPageOrigin).c_str());
    // The header is sent just for assets that come with a policy; the others go out without one.
    if (served->policy) soup_message_headers_append(headers, "Content-Security-Policy", served->policy->c_str());
    // The response takes ownership of the headers, which is why they are not released below with
    // the other objects.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // These drop the local references. The request keeps the response, which keeps the stream,
    // which keeps the bytes until they have been read.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The page never leaves its own origin. A link the user wants outside (a
// new-window target, or a primary click with Ctrl or Shift) to an allowed
// scheme goes to the default program; every other navigation elsewhere and
// every new window is refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // FALSE hands the remaining kind of decision, what to do with a response, to WebKit's default
    // handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    std::string own = std::string(kPageOrigin) + "/";
    // The type is tested as well as the address, so a new window is refused even when it points at
    // the page's own origin.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && target.substr(0, own.size()) == own) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    guint mods = webkit_navigation_action_get_modifiers(action);
    bool wants_outside = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                         (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    // Alt, Meta or Super rule a click out. Ctrl with the primary button on an https link opens it
    // outside, while Ctrl and Alt together, or the middle button, end in the refusal below.
    bool plain_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                       webkit_navigation_action_get_mouse_button(action) == 1 &&
                       (mods & (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK)) == 0;
    if (wants_outside && plain_click && url_open_allowed(target)) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
            std::fprintf(stderr, "no program opened a link: %s\n", error->message);
            g_error_free(error);
        }
    }
    // Also reached after a link was handed to another program: the page itself stays where it is
    // in either case.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_COMMITTED) trace::mark("page committed");
    if (event == WEBKIT_LOAD_FINISHED) trace::mark("page loaded");
}

// Destroying the window runs on_window_destroy, and a GtkApplication ends its loop when its last
// window is gone.
void on_view_close(WebKitWebView*, gpointer) {
    if (window_state().window) gtk_widget_destroy(window_state().window);
}

// Clears the pointer so that later checks of `window` see that it is gone instead of using a
// destroyed widget.
void on_window_destroy(GtkWidget*, gpointer) { window_state().window = nullptr; }

// Both on_activate and the automation session ask for the view. Whichever comes first builds it
// and the other gets the same one, so a WebDriver client drives the view that the window shows.
GtkWidget* create_view(Window& w) {
    if (w.view) return GTK_WIDGET(w.view);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Under automation the page's console lines belong in the test output.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, w.options.automation);
    // The context, content manager, automation flag and policy can be set only while the view is
    // constructed, so they are passed here and cannot be changed by a later setter.
    w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                                      //
                                          "web-context", w.context,                                   //
                                          "user-content-manager", w.content,                          //
                                          "settings", settings,                                       //
                                          "is-controlled-by-automation", gboolean(w.options.automation),  //
                                          "default-content-security-policy", w.page_policy.c_str(),   //
                                          nullptr));
    g_object_unref(settings);
    g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    // A WebDriver client closing its window ends the program.
    g_signal_connect(w.view, "close", G_CALLBACK(on_view_close), nullptr);
    attach_events(w.view);
    return GTK_WIDGET(w.view);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
    return WEBKIT_WEB_VIEW(create_view(window_state()));
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "tarnwick");
    unsigned major = 0, minor = 0, micro = 0;
    // Parts that do not parse keep their zero: "1.4" gives 1, 4, 0, and a suffix as in "2.3.1-rc"
    // is ignored.
    std::sscanf(app_version().c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

void create_context(Window& w) {
    std::string data = std::string(g_get_user_data_dir()) + "/tarnwick";
    std::string cache = std::string(g_get_user_cache_dir()) + "/tarnwick";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    w.context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(w.context, "app", on_app_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(w.context);
    // Pages of a custom scheme do not count as a secure context by default; the next call lets the
    // scheme take part in cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    if (w.options.automation) {
        webkit_web_context_set_automation_allowed(w.context, TRUE);
        g_signal_connect(w.context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }
    // The manager has to exist before install_bridge can register its handlers on it, and
    // create_view later gives the same manager to the view.
    w.content = webkit_user_content_manager_new();
    install_bridge(w);
}

// The window icon, 32 x 32: the page icon's branch mark drawn in place.
GdkPixbuf* window_icon() {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t* cr = cairo_create(surface);
    const double r = 7;
    cairo_new_sub_path(cr);
    // With r = 7 the corner centres lie at 7 and 25. Cairo's y axis points down, so -90 to 0
    // degrees is the top right corner, and each arc is joined to the one before by a straight
    // edge.
    cairo_arc(cr, 32 - r, r, r, -G_PI / 2, 0);
    cairo_arc(cr, 32 - r, 32 - r, r, 0, G_PI / 2);
    cairo_arc(cr, r, 32 - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0x2b / 255.0, 0x4a / 255.0, 0x8b / 255.0);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 2.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, 10, 8);
    cairo_line_to(cr, 10, 24);
    cairo_move_to(cr, 10, 14);
    cairo_curve_to(cr, 10, 18, 22, 16, 22, 22);
    cairo_move_to(cr, 22, 8);
    cairo_line_to(cr, 22, 14);
    cairo_stroke(cr);
    // Dots of radius 2.5 cap three of the line ends. The stroke and each fill clear the path, so
    // no line connects one dot to the next.
    for (auto [x, y] : {std::pair{10.0, 8.0}, {10.0, 24.0}, {22.0, 8.0}}) {
        cairo_arc(cr, x, y, 2.5, 0, 2 * G_PI);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    // The pixbuf holds its own copy of the pixels, so the surface can go. The result may be null,
    // and on_activate then leaves the icon unset.
    GdkPixbuf* icon = gdk_pixbuf_get_from_surface(surface, 0, 0, 32, 32);
    cairo_surface_destroy(surface);
    return icon;
}

void on_activate(GtkApplication* app, gpointer) {
    Window& w = window_state();
    // A repeated activation brings the existing window forward instead of building a second one.
    if (w.window) {
        gtk_window_present(GTK_WINDOW(w.window));
        return;
    }
    const AppContext& ctx = app_context();
    w.window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(w.window), std::string(ctx.window.title).c_str());
    gtk_window_set_default_size(GTK_WINDOW(w.window), ctx.window.width, ctx.window.height);
    if (GdkPixbuf* icon = window_icon()) {
        gtk_window_set_icon(GTK_WINDOW(w.window), icon);
        g_object_unref(icon);
    }
    g_signal_connect(w.window, "destroy", G_CALLBACK(on_window_destroy), nullptr);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), build_menu_bar(w), FALSE, FALSE, 0);
    GtkWidget* view = create_view(w);
    // The view expands and fills while the menu bar keeps its natural height, so resizing the
    // window changes just the view.
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w.window), box);
    gtk_widget_show_all(w.window);
    trace::mark("window shown");
    // Loading comes after create_view has connected the policy and load handlers, so they see the
    // first page too.
    webkit_web_view_load_uri(w.view, std::string(ctx.window.page).c_str());
    gtk_widget_grab_focus(view);
}

}  // namespace

}  // namespace shell

namespace {

// Whether the machine has a GPU the web view can render with: a DRM render
// node this user may open.
bool has_render_node() {
    DIR* dir = opendir("/dev/dri");
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // The rfind from position 0 is a prefix test: "renderD128" passes and "card0" does not. A
        // node without both read and write access is passed over and the search goes on.
        if (name.rfind("renderD", 0) == 0 && access(("/dev/dri/" + name).c_str(), R_OK | W_OK) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

void choose_rasterizer() {
    // Without a GPU (a virtual machine, a remote or virtual display) WebKit's
    // GPU rasteriser runs on the software OpenGL driver, which is much slower
    // than its CPU rasteriser: the first frame holding a repository's views
    // took 100-200 ms there against about 10. With a render node WebKit keeps
    // its default; a value the user set wins either way.
    if (std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING") || has_render_node()) return;
    setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    trace::mark("cpu rasteriser chosen");
}

int run_shell(ShellOptions options) {
    using namespace shell;
    // Unlike gtk_init, this reports failure instead of ending the process, so the caller gets a
    // status. Nothing has been built yet that would need undoing.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "error while running the Tarnwick application: cannot open a display\n");
        return 101;
    }
    trace::mark("gtk ready");
    Window& w = window_state();
    // Stored before create_context and create_view, which both read the automation flag.
    w.options = std::move(options);
    if (w.options.automation) {
        // Die with the WebDriver that started us rather than linger.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
    }
    w.page_policy = extend_policy(app_context().policy, embedded_assets().policy_sources("/index.html"));
    // The page owns the keys: the menu bar takes no key of its own (not F10).
    g_object_set(gtk_settings_get_default(), "gtk-menu-bar-accel", "", nullptr);
    g_set_prgname("tarnwick");
    g_set_application_name(std::string(app_context().product_name).c_str());

    create_context(w);
    trace::mark("web context ready");
    // With the non-unique flag each start is a process with its own window, and activation is not
    // passed on to an instance that is already running.
    w.app = gtk_application_new(std::string(app_context().identifier).c_str(), G_APPLICATION_NON_UNIQUE);
    g_signal_connect(w.app, "activate", G_CALLBACK(on_activate), nullptr);
    // The handler goes through run_on_main because a quit may be asked for on another thread. The
    // application pointer is read when the inner function runs, not when the handler is installed.
    set_quit_handler([] { run_on_main([] { g_application_quit(G_APPLICATION(window_state().app)); }); });
    int status = g_application_run(G_APPLICATION(w.app), 0, nullptr);
    // Removed before the application is released, since the handler works on that application.
    set_quit_handler(nullptr);
    g_object_unref(w.app);
    w.app = nullptr;
    // Any non-zero status of the loop is reported as 101, the same value as for a display that
    // cannot be opened.
    return status == 0 ? 0 : 101;
}

}  // namespace tw
