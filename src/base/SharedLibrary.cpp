/*
 * Opens a library with dlopen and looks symbols up in it with dlsym, keeping the reason for the
 * first failure in problem_.
 */
#include "base/SharedLibrary.h"

#include <dlfcn.h>
#include <utility>

namespace quor {

SharedLibrary::SharedLibrary(std::string soname) : soname_(std::move(soname))
{
    handle_ = dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        problem_ = why ? why : soname_ + " cannot be loaded";
    }
}

void* SharedLibrary::lookUp(const char* symbol)
{
    if (!handle_)
        return nullptr;
    void* found = dlsym(handle_, symbol);
    // A later missing symbol never overwrites a reason that is already kept.
    if (!found && problem_.empty())
        problem_ = soname_ + " has no " + symbol;
    return found;
}

} // namespace quor
