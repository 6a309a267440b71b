// Stash adapters: saving with the page's optional settings, and an entry's
// file diff.
#include "app/commands.hpp"
#include "core/references/stash.hpp"

namespace tw {

Status stash_save_with(git_repository* repo, const std::optional<std::string>& message,
                       std::optional<bool> include_untracked, std::optional<bool> keep_index,
                       const std::optional<std::vector<std::string>>& paths) {
    StashSaveOptions options;
    options.message = message;
    options.include_untracked = include_untracked.value_or(true);
    options.keep_index = keep_index.value_or(false);
    // An empty list saves everything, like no list at all.
    if (!paths || paths->empty()) return stash_save_all(repo, options);
    return stash_push_paths(repo, options, *paths);
}

Result<FileDiff> stash_file_diff(git_repository* repo, uint32_t index, std::string_view file,
                                 std::optional<bool> ignore_whitespace) {
    return stash_entry_file_diff(repo, index, file, ignore_whitespace.value_or(false));
}

}  // namespace tw
