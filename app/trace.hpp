// The start-up trace: named moments of the program's start (the window and
// web view ready, the page loaded, each call of the page with its start and
// end, the page's own marks such as its first graph rows painted), each with
// its time since the process started. Kept in memory (a bounded list: the
// trace is about the start, not the whole session) and, with TARNWICK_TRACE=1
// in the environment, printed to standard error as each moment happens, as
// "trace <ms> <stage>", which the start-up benchmark reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw::trace {

struct Stage {
    double ms = 0;  // since the process started
    std::string name;
};

// Records a moment now; from any thread. Past the bound, nothing more is kept
// (nor printed).
void mark(std::string_view name);

// A stage name the page sent, made safe to print on one line: printable ASCII
// only (anything else becomes "?"), at most kMaxStageText characters.
std::string stage_text(std::string_view text);
inline constexpr size_t kMaxStageText = 80;

// The moments recorded so far, in the order they were recorded.
std::vector<Stage> stages();

// Milliseconds since the process started (the kernel's start time of the
// process, so the loading of the program and its libraries counts too).
double since_start_ms();

// True when TARNWICK_TRACE=1: the moments are printed as they happen.
bool printing();

// How many moments are kept at most.
inline constexpr size_t kMaxStages = 2000;

}  // namespace tw::trace
