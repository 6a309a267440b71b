#include "app/trace.hpp"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace tw::trace {

namespace {

double boot_clock_ms() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The process's start on the boot clock, from the kernel's record of it (in
// clock ticks); the first reading of the clock when that cannot be read.
double start_ms() {
    static const double start = [] {
        std::ifstream in("/proc/self/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The command name in parentheses may hold spaces: fields count
        // from after its closing parenthesis, where field 3 begins.
        size_t close = text.rfind(')');
        long ticks_per_second = sysconf(_SC_CLK_TCK);
        if (close != std::string::npos && ticks_per_second > 0) {
            std::istringstream fields(text.substr(close + 2));
            std::string field;
            for (int i = 3; i <= 22 && fields >> field; ++i) {
                if (i == 22) return double(std::strtoull(field.c_str(), nullptr, 10)) * 1e3 / double(ticks_per_second);
            }
        }
        return boot_clock_ms();
    }();
    return start;
}

struct Log {
    std::mutex mutex;
    std::vector<Stage> stages;
};

Log& log() {
    static Log instance;
    return instance;
}

}  // namespace

double since_start_ms() { return boot_clock_ms() - start_ms(); }

bool printing() {
    static const bool on = [] {
        const char* v = std::getenv("TARNWICK_TRACE");
        return v != nullptr && std::string_view(v) == "1";
    }();
    return on;
}

void mark(std::string_view name) {
    double ms = since_start_ms();
    Log& l = log();
    std::lock_guard lock(l.mutex);
    if (l.stages.size() >= kMaxStages) return;
    l.stages.push_back(Stage{ms, std::string(name)});
    // Under the lock, so that the printed lines keep the recorded order.
    if (printing()) std::fprintf(stderr, "trace %.1f %.*s\n", ms, int(name.size()), name.data());
}

std::string stage_text(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, kMaxStageText)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out;
}

std::vector<Stage> stages() {
    Log& l = log();
    std::lock_guard lock(l.mutex);
    return l.stages;
}

}  // namespace tw::trace
