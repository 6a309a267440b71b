/*
 * Decides what the desktop may be asked to open. A URL is judged by its text alone and passes only
 * with a listed scheme, while a path is looked up on disk and passes unless something refuses it.
 * The two checks share no state.
 */
#include "app/opener.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "core/base/text.hpp"

namespace tw {

bool url_open_allowed(std::string_view url) {
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string scheme;
    for (char c : url.substr(0, colon)) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https") return rest.size() > 2 && rest.substr(0, 2) == "//";
    if (scheme == "mailto" || scheme == "tel") return !rest.empty();
    return false;
}

Status check_open_path(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        return CoreError::message("not an absolute path: " + path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return CoreError::message(os_error_text(errno));
    // The name of the link and of what it points at both count.
    auto is_launcher = [](std::string_view p) {
        std::string tail;
        // Takes the last eight characters, the length of ".desktop"; a shorter path is compared
        // whole.
        for (char c : p.substr(p.size() >= 8 ? p.size() - 8 : 0))
            tail += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return tail == ".desktop";
    };
    // Stays the given path when realpath fails, so the name check still runs.
    std::string target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    if (S_ISREG(st.st_mode)) {
        if (is_launcher(path) || is_launcher(target)) return CoreError::message("not allowed to open a desktop launcher: " + path);
        // One execute bit is enough, whoever it is for.
        if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
            return CoreError::message("not allowed to open a program: " + path);
    }
    return {};
}

}  // namespace tw
