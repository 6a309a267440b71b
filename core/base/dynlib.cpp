/*
 * Opens a shared library and looks up its functions, keeping a failure as text in error_, after
 * which every lookup returns null without asking the loader.
 */
#include "core/base/dynlib.hpp"

#include <dlfcn.h>

namespace tw {

DynamicLibrary::DynamicLibrary(const char* soname) : soname_(soname) {
    // RTLD_NOW makes unresolved symbols fail here, not at a later call.
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        // The loader's text names the library and the reason.
        error_ = why != nullptr ? std::string(why) : "cannot load " + soname_;
    }
}

void* DynamicLibrary::find(const char* name) {
    if (!ok()) return nullptr;
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr) error_ = soname_ + " has no function " + name;
    return symbol;
}

}  // namespace tw
