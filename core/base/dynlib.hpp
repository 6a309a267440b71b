// Libraries that only a few commands need (the desktop keyring, the file
// manager's bus, the HTTP client) are loaded at their first use instead of at
// start: every library loaded eagerly costs each run of the program its
// mapping and symbol binding, however short the run.
#pragma once

#include <string>

namespace tw {

// A shared library opened with dlopen (its symbols kept to itself) and the
// functions taken from it. It stays loaded for the rest of the process.
class DynamicLibrary {
public:
    explicit DynamicLibrary(const char* soname);

    bool ok() const { return error_.empty(); }
    // Why the library or one of the functions asked for is missing; empty
    // when nothing is.
    const std::string& error() const { return error_; }

    // Sets `out` to the function `name` of the library (or of a library it
    // loaded). After the first missing one nothing more is looked up.
    template <class F>
    DynamicLibrary& bind(const char* name, F& out) {
        out = reinterpret_cast<F>(find(name));
        return *this;
    }

private:
    void* find(const char* name);

    void* handle_ = nullptr;
    std::string soname_;
    std::string error_;
};

}  // namespace tw
