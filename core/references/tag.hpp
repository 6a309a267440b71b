// Tags, and the pushes that change references on a remote: making and
// deleting a tag in-process, sending one tag or every tag, and deleting a
// branch on a remote. The pushes run the git program in the working
// directory, so credentials and transports are git's own.
#pragma once

#include <git2.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/git_args.hpp"

namespace tw::refs {

// Tags the commit `target` names (a full hexadecimal id; an abbreviation names
// no commit) or, without a target, HEAD's commit. A message that is not blank
// makes an annotated tag holding the message trimmed, signed by the
// configured identity; otherwise the tag is lightweight. `name` is the short
// name below "refs/tags/", used as given. An existing tag is never replaced.
Status create_tag(git_repository* repo, std::string_view name, const std::optional<std::string>& target,
                  const std::optional<std::string>& message);

// Deletes the tag `name` (short name, as given).
Status delete_tag(git_repository* repo, std::string_view name);

// The argument lists of the pushes below (see core/base/git_args.hpp): `ref` is
// the tag's full reference name.
Result<GitArgList> push_tag_args(std::string_view ref);
Result<GitArgList> delete_remote_branch_args(std::string_view remote, std::string_view name);

// Sends the tag `name` (one leading "refs/tags/" removed) to "origin";
// answers git's output.
Result<std::string> push_tag(std::string_view workdir, std::string_view name);

// Sends every tag to the remote git picks by its own configuration.
Result<std::string> push_tags(std::string_view workdir);

// Deletes the branch `name` on `remote`; both reach git as given.
Result<std::string> delete_remote_branch(std::string_view workdir, std::string_view remote, std::string_view name);

// The same in the working directory of `repo`; NoWorkdir for a bare one.
Result<std::string> push_tag_from(git_repository* repo, std::string_view name);
Result<std::string> push_tags_from(git_repository* repo);
Result<std::string> delete_remote_branch_from(git_repository* repo, std::string_view remote, std::string_view name);

}  // namespace tw::refs
