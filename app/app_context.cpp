/*
 * Builds the window and page configuration once, on the first call, and hands out that same
 * constant object afterwards.
 */
#include "app/app_context.hpp"

namespace tw {

const AppContext& app_context() {
    // The views point at string literals, so they stay valid until the program ends.
    static const AppContext context{
        "Tarnwick",
        "com.tarnwick.app",
        "Tarnwick \u2014 a fast, modern git GUI client",
        {"main", "Tarnwick", 1200, 800, "app://localhost/index.html"},
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
        "img-src 'self' https: data: blob:; font-src 'self' data:; connect-src 'self'; "
        "object-src 'none'; base-uri 'none'; frame-src 'none'",
    };
    return context;
}

}  // namespace tw
