/*
 * Finds or opens the session behind a repository path. get_session asks the map, which turns the
 * path into a key, looks it up under its lock and calls the opener only on a miss. The file check
 * follows once that lock is released, and it runs for sessions found in the map too.
 */
#include "app/state.hpp"

#include <climits>
#include <cstdlib>
#include <exception>

#include "core/base/path.hpp"

namespace tw {

std::string session_key(const std::string& path) {
    // realpath reads a C string, so text with a null byte inside would resolve as the shorter path
    // before it.
    if (path.empty() || path.find('\0') != std::string::npos) return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string key = normalize_repo_path(resolved);
    std::free(resolved);
    return key;
}

Result<SharedSession> SessionMap::get(const std::string& path, const Opener& open) {
    // Resolving touches the file system and can be slow: done before locking.
    std::string key = session_key(path);

    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = map_.find(key); it != map_.end()) return it->second;

    std::string failure;
    try {
        Result<Session> opened = open(path);
        // An opener's own error passes through unchanged; only exceptions get the text built at
        // the end.
        if (!opened) return std::move(opened).error();
        auto [it, inserted] = map_.emplace(std::move(key), SharedSession(std::move(opened).value()));
        return it->second;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    return CoreError::message("failed to open the repository " + path + ": " + failure);
}

size_t SessionMap::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return map_.size();
}

Result<SharedSession> get_session(AppState& state, const std::string& path) {
    auto shared = state.sessions.get(path, [](const std::string& p) { return Session::open(p); });
    if (!shared) return shared;
    if (Status files = shared->check_files(); !files) return std::move(files).error();
    return shared;
}

}  // namespace tw
