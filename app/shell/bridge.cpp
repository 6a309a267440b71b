// The IPC bridge: the page posts {command, args} to "tarnwick" and {op, args}
// to "tarnwickShell" and gets a promise of {ok} or {error}. Only the program's
// own page is answered.
#include <cstdio>

#include "app/shell/shell_internal.hpp"
#include "app/trace.hpp"
#include "app/registry.hpp"
#include "core/base/json.hpp"
#include "core/base/json_parse.hpp"

namespace tw::shell {

PageResponder::PageResponder(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

PageResponder::~PageResponder() {
    // The last reference may go on any thread; WebKit objects are released on
    // the main thread. An unanswered call stays unanswered (restart_app).
    auto* reply = reply_;
    auto* context = context_;
    run_on_main([reply, context] {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    });
}

void PageResponder::resolve(std::string json) {
    // A large result crosses to the page as one string that the page parses:
    // turning megabytes of JSON into a tree of script objects here, and copying
    // that tree to the page's process, costs many times more.
    if (json.size() >= kLargeAnswerBytes) return answer_text(std::move(json));
    answer("{\"ok\":" + json + "}");
}

void PageResponder::answer_text(std::string json) {
    if (answered_.exchange(true)) return;
    auto* reply = webkit_script_message_reply_ref(reply_);
    auto* context = JSC_CONTEXT(g_object_ref(context_));
    run_on_main([reply, context, json = std::move(json), traced = trace_name_] {
        JSCValue* envelope = jsc_value_new_object(context, nullptr, nullptr);
        JSCValue* text = jsc_value_new_string(context, json.c_str());
        jsc_value_object_set_property(envelope, "okJson", text);
        webkit_script_message_reply_return_value(reply, envelope);
        g_object_unref(text);
        g_object_unref(envelope);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
        if (!traced.empty()) trace::mark("ipc " + traced + " end");
    });
}

void PageResponder::reject(std::string error) { answer("{\"error\":" + to_json(error) + "}"); }

void PageResponder::answer(std::string envelope) {
    if (answered_.exchange(true)) return;
    auto* reply = webkit_script_message_reply_ref(reply_);
    auto* context = JSC_CONTEXT(g_object_ref(context_));
    run_on_main([reply, context, envelope = std::move(envelope), traced = trace_name_] {
        JSCValue* value = jsc_value_new_from_json(context, envelope.c_str());
        if (value) {
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
        } else {
            webkit_script_message_reply_return_error_message(reply, "the program gave an unreadable answer");
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
        if (!traced.empty()) trace::mark("ipc " + traced + " end");
    });
}

namespace {

// The page's message as JSON, or null when it is not an object (or nested
// deeper than the parser allows: copying and printing the value below recurse
// once per level, and a message nested without bound would end the program).
nlohmann::json read_message(JSCValue* value) {
    char* text = jsc_value_to_json(value, 0);
    if (text == nullptr) return nullptr;
    auto parsed = parse_json_document(text, DuplicateKeys::KeepLast);
    g_free(text);
    if (!parsed || !parsed->value().is_object()) return nullptr;
    return nlohmann::json(parsed->take());
}

// Refuses messages unless the view shows the program's own page: a page of
// another origin must never reach the commands.
bool refuse_foreign(WebKitScriptMessageReply* reply) {
    if (page_is_own(window_state().view)) return false;
    std::fprintf(stderr, "refused a bridge message from a page that is not the program's own\n");
    webkit_script_message_reply_return_error_message(reply, "not allowed");
    return true;
}

gboolean on_command(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    if (refuse_foreign(reply)) return TRUE;
    auto responder = std::make_shared<PageResponder>(reply, jsc_value_get_context(value));
    nlohmann::json message = read_message(value);
    if (message.is_null() || !message.contains("command") || !message["command"].is_string()) {
        responder->reject("invalid message: expected {command, args}");
        return TRUE;
    }
    std::string command = message["command"].get<std::string>();
    // Only the names of the command table are traced: another text from the
    // page could hold anything.
    if (find_command(command) != nullptr) {
        trace::mark("ipc " + command + " start");
        responder->trace_as(command);
    }
    nlohmann::json args = message.value("args", nlohmann::json::object());
    if (args.is_null()) args = nlohmann::json::object();
    IpcRequest request{command, args.dump(), responder};
    auto& commands = window_state().options.commands;
    if (!commands || !commands(std::move(request))) responder->reject(not_found_text(command));
    return TRUE;
}

gboolean on_shell_op(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    if (refuse_foreign(reply)) return TRUE;
    auto responder = std::make_shared<PageResponder>(reply, jsc_value_get_context(value));
    nlohmann::json message = read_message(value);
    if (message.is_null() || !message.contains("op") || !message["op"].is_string()) {
        responder->reject("invalid message: expected {op, args}");
        return TRUE;
    }
    nlohmann::json args = message.value("args", nlohmann::json::object());
    if (!args.is_object()) args = nlohmann::json::object();
    run_shell_op(window_state(), message["op"].get<std::string>(), args, responder);
    return TRUE;
}

// The page's alert and confirm become native boxes; confirm answers a promise.
constexpr const char* kDialogScript = R"JS((() => {
  const bridge = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarnwickShell;
  if (!bridge) return;
  const box = (kind, message) =>
    bridge.postMessage({ op: 'message', args: { kind, message: message === undefined ? '' : String(message) } })
      .then((reply) => (reply && 'ok' in reply ? reply.ok : null));
  window.alert = (message) => box('alert', message).then(() => undefined);
  window.confirm = (message) => box('confirm', message).then((answer) => answer === true);
})();)JS";

}  // namespace

void install_bridge(Window& w) {
    webkit_user_content_manager_register_script_message_handler_with_reply(w.content, kCommandBridge, nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(w.content, kShellBridge, nullptr);
    g_signal_connect(w.content, (std::string("script-message-with-reply-received::") + kCommandBridge).c_str(),
                     G_CALLBACK(on_command), nullptr);
    g_signal_connect(w.content, (std::string("script-message-with-reply-received::") + kShellBridge).c_str(),
                     G_CALLBACK(on_shell_op), nullptr);
    WebKitUserScript* script = webkit_user_script_new(kDialogScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w.content, script);
    webkit_user_script_unref(script);
}

}  // namespace tw::shell
