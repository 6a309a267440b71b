#include "core/remote.hpp"

#include <filesystem>

#include "core/text.hpp"

namespace tw::remote {

namespace fs = std::filesystem;

Result<std::string> clone_repo(const std::string& url, const std::string& dest, const ProgressSink& sink) {
    // git reads a leading "-" as an option even where a URL is expected by some
    // transports; no real address starts with one.
    if (!url.empty() && url[0] == '-') return CoreError::message("invalid repository URL: " + url);
    if (!dest.empty() && dest[0] == '-') return CoreError::message("invalid destination: " + dest);
    std::error_code ec;
    fs::path dest_path(dest);
    // symlink_status: a dangling link is something that exists, too.
    if (fs::symlink_status(dest_path, ec).type() != fs::file_type::not_found && !ec)
        return CoreError::message("destination already exists: " + dest);
    fs::path parent = dest_path.parent_path();
    if (parent.empty() || !fs::is_directory(parent, ec))
        return CoreError::message("destination's parent directory does not exist");
    // "--" keeps a URL or destination that starts with "-" from being read as
    // an option (an option such as --upload-pack runs a program).
    return run_git_progress(parent.string(), {"clone", "--progress", "--", url, utf8_lossy(dest)}, {}, sink);
}

}  // namespace tw::remote
