/*
 * Relaunches the program by reading its own path and arguments back from /proc, starting a second
 * process with them and then ending this one. Path and arguments are gathered separately, so the
 * new process runs the resolved file yet still sees the original argv[0]. The quit handler is
 * shared state, guarded by a mutex.
 */
#include "app/restart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "core/base/process.hpp"
#include "core/base/text.hpp"

namespace tw {

Result<std::string> current_executable() {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return CoreError::message(os_error_text(errno));
    // readlink writes no terminating NUL, so the returned count alone sets the length.
    buf.resize(static_cast<size_t>(n));
    // Once an update has renamed a new program over this one, the link names
    // the old file as "<path> (deleted)"; the program to start is at <path>.
    constexpr std::string_view kDeleted = " (deleted)";
    // The access check keeps a file whose real name ends in " (deleted)"; only when nothing exists
    // there does "/opt/tw (deleted)" become "/opt/tw".
    if (buf.size() > kDeleted.size() && buf.ends_with(kDeleted) && ::access(buf.c_str(), F_OK) != 0) {
        buf.resize(buf.size() - kDeleted.size());
    }
    return buf;
}

std::vector<std::string> current_command_line() {
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    // Each argument ends in a NUL, so "a\0\0b\0" gives "a", "" and "b": empty arguments survive,
    // and the last NUL adds none.
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

Result<int> start_detached(const std::string& program, const std::vector<std::string>& argv) {
    ProcessSpec spec;
    spec.program = program;
    if (!argv.empty()) {
        spec.arg0 = argv.front();
        spec.args.assign(argv.begin() + 1, argv.end());
    }
    StartedProcess started = start_process(spec);
    if (started.error != 0) return CoreError::message(os_error_text(started.error));
    return started.pid;
}

Status start_new_instance() {
    auto exe = current_executable();
    if (!exe) return std::move(exe).error();
    auto argv = current_command_line();
    // An unreadable or empty command line still leaves the new process an argv[0].
    if (argv.empty()) argv.push_back(*exe);
    auto pid = start_detached(*exe, argv);
    if (!pid) return std::move(pid).error();
    return {};
}

namespace {
std::mutex g_quit_mutex;
std::function<void()> g_quit;
}  // namespace

void set_quit_handler(std::function<void()> quit) {
    std::lock_guard lock(g_quit_mutex);
    g_quit = std::move(quit);
}

void restart_app() {
    Status started = start_new_instance();
    if (!started) std::fprintf(stderr, "restart: cannot start a new instance: %s\n", started.error().display().c_str());
    std::function<void()> quit;
    {
        std::lock_guard lock(g_quit_mutex);
        // Copied so the handler runs with the mutex released; it could otherwise deadlock by
        // calling set_quit_handler.
        quit = g_quit;
    }
    if (quit) {
        quit();
    } else {
        std::exit(0);
    }
}

}  // namespace tw
