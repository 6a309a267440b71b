// References' adapters: the reflog answers a hundred entries unless told.
#include "app/commands.hpp"
#include "core/history/reflog.hpp"

namespace tw {

namespace {

// Entries answered when the page names no limit.
constexpr uint64_t kDefaultReflogLimit = 100;

}  // namespace

Result<std::vector<ReflogEntry>> reflog_entries(git_repository* repo, const std::optional<std::string>& reference,
                                                std::optional<uint64_t> limit) {
    return refs::reflog(repo, reference, limit.value_or(kDefaultReflogLimit));
}

}  // namespace tw
