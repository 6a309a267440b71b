// The switch that turns the own readers of git's on-disk formats off, so that
// everything they read (packs, the index file, the commit-graph file, commit
// and tree bytes) is read through libgit2 instead. Every reader already falls
// back to libgit2 where it is not sure; with the switch on it is never sure.
// The test suites run once with it and once without, so that both routes
// stay right; it also rules the readers out when something reads wrong.
#pragma once

namespace tw {

// The environment variable that turns the switch on ("1"); read once, at the
// first reader that asks.
inline constexpr const char* kLibgit2RoutesVariable = "TW_LIBGIT2_ROUTES";

// True when the own readers are off.
bool libgit2_routes_only();

}  // namespace tw
