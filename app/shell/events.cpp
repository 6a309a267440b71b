// Events to the page: queued from any thread, delivered in order on the main
// thread as a DOM event whose name and payload are passed to a fixed function
// as values (never spliced into script text).
#include <deque>
#include <mutex>
#include <utility>

#include "app/shell/shell_internal.hpp"

namespace tw {

namespace {

constexpr const char* kDeliver =
    "window.dispatchEvent(new CustomEvent('tarnwick:event', { detail: { event: name, payload: JSON.parse(payload) } }));";

class PageEvents : public EventEmitter {
public:
    void emit(std::string_view event, std::string payload_json) override {
        {
            std::lock_guard lock(mutex_);
            queue_.emplace_back(std::string(event), std::move(payload_json));
            if (scheduled_) return;
            scheduled_ = true;
        }
        shell::run_on_main([this] { flush(); });
    }

    void attach(WebKitWebView* view) { view_ = view; }

private:
    void flush() {
        std::deque<std::pair<std::string, std::string>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(queue_);
            scheduled_ = false;
        }
        // Without the program's own page there is nobody to tell.
        if (!shell::page_is_own(view_)) return;
        for (auto& [event, payload] : batch) {
            GVariantDict args;
            g_variant_dict_init(&args, nullptr);
            g_variant_dict_insert(&args, "name", "s", event.c_str());
            g_variant_dict_insert(&args, "payload", "s", payload.c_str());
            webkit_web_view_call_async_javascript_function(view_, kDeliver, -1, g_variant_dict_end(&args), nullptr,
                                                           "app://localhost/", nullptr, nullptr, nullptr);
        }
    }

    std::mutex mutex_;
    std::deque<std::pair<std::string, std::string>> queue_;
    bool scheduled_ = false;
    WebKitWebView* view_ = nullptr;  // main thread only
};

PageEvents& events() {
    static PageEvents instance;
    return instance;
}

}  // namespace

EventEmitter& page_events() { return events(); }

namespace shell {

void attach_events(WebKitWebView* view) { events().attach(view); }

}  // namespace shell

}  // namespace tw
