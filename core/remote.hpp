// Exchanging commits with remotes through the git program.
#pragma once

#include <string>

#include "core/error.hpp"
#include "core/git_runner.hpp"

namespace tw::remote {

// Clones `url` into `dest`, which must not exist and whose parent must exist;
// progress lines go to `sink`. Touches no session.
Result<std::string> clone_repo(const std::string& url, const std::string& dest, const ProgressSink& sink);

}  // namespace tw::remote
