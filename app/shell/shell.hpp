// The window: a GTK application with one window holding the menu bar and the
// web view that shows the page from app://localhost, the IPC bridge between
// the page and the command handler, and the window operations the page may use.
#pragma once

#include <functional>

#include "app/ipc.hpp"

namespace tw {

struct ShellOptions {
    // Allow a WebDriver client to drive the window (only with --automation).
    bool automation = false;
    // Runs or starts one command; false when the name is unknown (the shell
    // then answers with not_found_text).
    std::function<bool(IpcRequest)> commands;
};

// Picks WebKit's rasteriser for this machine. It changes the environment, so
// it is called before any other thread starts.
void choose_rasterizer();

// Runs the window until the application ends; returns the exit status
// (0, or 101 when the window cannot be created, e.g. without a display).
int run_shell(ShellOptions options);

// Delivers events to the page of the window; usable from any thread, before
// and after the window exists (events without a page are dropped).
EventEmitter& page_events();

}  // namespace tw
