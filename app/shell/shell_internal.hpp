// What the parts of the window share: the one window state (main thread only),
// main-thread hand-over, and the responder that answers a page's message.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/ipc.hpp"
#include "app/shell/shell.hpp"

namespace tw::shell {

struct Window {
    ShellOptions options;
    std::string page_policy;  // the entry page's policy with its hashes
    GtkApplication* app = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    WebKitWebView* view = nullptr;
};

// The window state; touched on the main thread only.
Window& window_state();

// Runs `fn` on the main thread (at once when called there).
void run_on_main(std::function<void()> fn);

// True when the view shows a page of the program's own origin.
bool page_is_own(WebKitWebView* view);

// Answers one message of the page once, from any thread. Every answer is an
// object: {"ok": <result>} or {"error": "<text>"}.
class PageResponder : public IpcResponder {
public:
    PageResponder(WebKitScriptMessageReply* reply, JSCContext* context);
    ~PageResponder() override;
    void resolve(std::string json) override;
    void reject(std::string error) override;
    // Names the call in the start-up trace: its answer is traced as
    // "ipc <name> end" when it reaches the page.
    void trace_as(std::string name) { trace_name_ = std::move(name); }

    // Results at least this long reach the page as {okJson: text}.
    static constexpr size_t kLargeAnswerBytes = 64 * 1024;

private:
    void answer(std::string envelope);
    void answer_text(std::string json);
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::string trace_name_;
    std::atomic<bool> answered_{false};
};

// The names of the two message handlers the page posts to.
inline constexpr const char* kCommandBridge = "tarnwick";
inline constexpr const char* kShellBridge = "tarnwickShell";

// Registers both message handlers and the script that turns the page's
// alert and confirm into native boxes.
void install_bridge(Window& w);

// Runs one window operation of the page.
void run_shell_op(Window& w, const std::string& op, const nlohmann::json& args,
                  const std::shared_ptr<PageResponder>& responder);

// Builds the menu bar from the menu model.
GtkWidget* build_menu_bar(Window& w);

// Delivers queued events once the view exists.
void attach_events(WebKitWebView* view);

}  // namespace tw::shell
