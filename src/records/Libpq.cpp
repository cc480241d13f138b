#include "records/Libpq.h"

#include <dlfcn.h>

#include <mutex>

namespace quor {

namespace {

// The name of the runtime library (Debian's libpq5), not the development link.
constexpr const char* kLibraryName = "libpq.so.5";

struct Loaded {
    Libpq functions{};
    std::string problem;
};

template <typename Function> bool resolve(void* handle, const char* name, Function& into, std::string& problem)
{
    into = reinterpret_cast<Function>(dlsym(handle, name));
    if (!into && problem.empty())
        problem = std::string(kLibraryName) + " has no " + name;
    return into != nullptr;
}

Loaded load()
{
    Loaded loaded;
    // Never closed: a connection's library must outlive every connection, and closing it at
    // exit would race the handlers it registered.
    void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        loaded.problem = "PostgreSQL records need " + std::string(kLibraryName) + " (package libpq5): " +
                         (why ? why : "it cannot be loaded");
        return loaded;
    }
    Libpq& f = loaded.functions;
    std::string& problem = loaded.problem;
    const bool all = resolve(handle, "PQclear", f.clear, problem) &
                     resolve(handle, "PQconnectdbParams", f.connectdbParams, problem) &
                     resolve(handle, "PQconninfoFree", f.conninfoFree, problem) &
                     resolve(handle, "PQconninfoParse", f.conninfoParse, problem) &
                     resolve(handle, "PQerrorMessage", f.errorMessage, problem) &
                     resolve(handle, "PQexec", f.exec, problem) &
                     resolve(handle, "PQexecParams", f.execParams, problem) &
                     resolve(handle, "PQfinish", f.finish, problem) &
                     resolve(handle, "PQfreemem", f.freemem, problem) &
                     resolve(handle, "PQgetisnull", f.getisnull, problem) &
                     resolve(handle, "PQgetlength", f.getlength, problem) &
                     resolve(handle, "PQgetvalue", f.getvalue, problem) &
                     resolve(handle, "PQntuples", f.ntuples, problem) &
                     resolve(handle, "PQresultErrorMessage", f.resultErrorMessage, problem) &
                     resolve(handle, "PQresultStatus", f.resultStatus, problem) &
                     resolve(handle, "PQstatus", f.status, problem);
    if (!all)
        loaded.functions = {};
    return loaded;
}

} // namespace

const Libpq* loadLibpq(std::string& problem)
{
    static const Loaded loaded = load();
    if (!loaded.problem.empty()) {
        problem = loaded.problem;
        return nullptr;
    }
    return &loaded.functions;
}

} // namespace quor
