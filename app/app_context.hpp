// The fixed configuration of the window and its page: who the application is,
// the one window, and the page's content security policy.
#pragma once

#include <string_view>

namespace tw {

struct WindowSpec {
    std::string_view label;
    std::string_view title;
    int width;
    int height;
    std::string_view page;  // loaded at start, from the page's origin
};

struct AppContext {
    std::string_view product_name;
    std::string_view identifier;
    std::string_view description;
    WindowSpec window;
    // The page's policy before the hashes of its scripts are added. Scripts
    // and styles come only from the page itself; plugins, base changes and
    // frames are refused outright.
    std::string_view policy;
};

const AppContext& app_context();

}  // namespace tw
