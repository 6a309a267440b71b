// The start-up trace: moments are kept in order with rising times from the
// process's start, and a stage name from the page is made safe to print.
#include <gtest/gtest.h>

#include <string>

#include "app/trace.hpp"

namespace {

using namespace tw;

TEST(Trace, KeepsMomentsInOrderWithTimesSinceTheProcessStarted) {
    const size_t before = trace::stages().size();
    trace::mark("first");
    trace::mark("second");
    auto stages = trace::stages();
    ASSERT_EQ(stages.size(), before + 2);
    const trace::Stage& a = stages[before];
    const trace::Stage& b = stages[before + 1];
    EXPECT_EQ(a.name, "first");
    EXPECT_EQ(b.name, "second");
    // The process has run for a while before the test body: the start is the
    // kernel's record of it, not the first mark.
    EXPECT_GT(a.ms, 0.0);
    EXPECT_LE(a.ms, b.ms);
    EXPECT_LE(b.ms, trace::since_start_ms());
}

TEST(Trace, StopsKeepingPastItsBound) {
    for (size_t i = 0; i < trace::kMaxStages + 10; ++i) trace::mark("filler");
    EXPECT_EQ(trace::stages().size(), trace::kMaxStages);
}

TEST(Trace, StageTextFromThePageIsOnePrintableLine) {
    struct {
        std::string in, out;
    } cases[] = {
        {"graph rows painted", "graph rows painted"},
        {"two\nlines", "two?lines"},
        {std::string("nul\0byte", 8), "nul?byte"},
        {"caf\xc3\xa9", "caf??"},
        {std::string(200, 'x'), std::string(trace::kMaxStageText, 'x')},
    };
    for (const auto& c : cases) EXPECT_EQ(trace::stage_text(c.in), c.out) << c.in;
}

}  // namespace
