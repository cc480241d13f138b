#pragma once
// A shared library loaded when a feature first needs it rather than linked: what only some runs
// use (a record server, a USB capture) then costs nothing to the runs that do not. Loaded, it
// stays for the process's life: what it registered while loading may run until exit.

#include <string>

namespace quor {

class SharedLibrary {
public:
    // Loads `soname` (the runtime name, "libpq.so.5"); problem() says why when it cannot.
    explicit SharedLibrary(std::string soname);

    bool loaded() const { return handle_ != nullptr; }
    // Why loading or the last lookup failed; empty while nothing did.
    const std::string& problem() const { return problem_; }

    // Looks `symbol` up into `function`; false, with the problem kept, when the library lacks
    // it (or is not loaded).
    template <typename Function> bool resolve(const char* symbol, Function& function)
    {
        function = reinterpret_cast<Function>(lookUp(symbol));
        return function != nullptr;
    }

private:
    void* lookUp(const char* symbol);

    std::string soname_;
    void* handle_ = nullptr;
    std::string problem_;
};

// The functions of the library `soname`, looked up by `resolveAll(library, functions)` (false
// when one is missing) on the first call, once per process and table type, from any thread. Null
// afterwards, with `problem` set to `need` and the loader's reason, when they cannot be had.
template <typename Functions, typename ResolveAll>
const Functions* loadFunctionsOnce(const char* soname, const char* need, ResolveAll resolveAll, std::string& problem)
{
    struct Loaded {
        Functions functions{};
        std::string problem;
    };
    static const Loaded loaded = [&] {
        Loaded made;
        SharedLibrary library(soname);
        if (!resolveAll(library, made.functions)) {
            made.functions = {};
            made.problem = std::string(need) + ": " + library.problem();
        }
        return made;
    }();
    if (!loaded.problem.empty()) {
        problem = loaded.problem;
        return nullptr;
    }
    return &loaded.functions;
}

} // namespace quor
