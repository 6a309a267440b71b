// Handing a file to the diff or merge tool the user configured in git, through
// git's own difftool and mergetool. The run lasts as long as the tool is open;
// its standard output is thrown away and a failure is told in the tool's words.
#pragma once

#include <git2.h>

#include <optional>
#include <string>

#include "core/base/error.hpp"
#include "core/base/process.hpp"

namespace tw {

// The difftool process for `file`: two commits compare the old with the new;
// a new commit alone compares it with its first parent; else `cached` compares
// the index with HEAD; else the working tree with the index.
Result<ProcessSpec> difftool_command(git_repository* repo, const std::string& file, bool cached,
                                     const std::optional<std::string>& old_commit,
                                     const std::optional<std::string>& new_commit);
// The mergetool process for `file`, or for every conflicted file without one.
Result<ProcessSpec> mergetool_command(git_repository* repo, const std::optional<std::string>& file);

// Runs a prepared tool process to its end; `tool` names it in the messages
// ("external diff tool", "external merge tool").
Status run_external_tool(const ProcessSpec& spec, const std::string& tool);

Status run_difftool(git_repository* repo, const std::string& file, bool cached,
                    const std::optional<std::string>& old_commit, const std::optional<std::string>& new_commit);
Status run_mergetool(git_repository* repo, const std::optional<std::string>& file);

}  // namespace tw
