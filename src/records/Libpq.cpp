/*
 * Gets the libpq functions at run time through loadFunctionsOnce. It passes the library's soname,
 * a message naming the package that provides it, and a lambda that fills one Libpq member per
 * function. The sixteen names looked up match the sixteen members of Libpq one for one.
 */
#include "records/Libpq.h"

#include "base/SharedLibrary.h"

namespace quor {

const Libpq* loadLibpq(std::string& problem)
{
    // Every lookup runs (no short cut), so that the problem names the first one missing.
    return loadFunctionsOnce<Libpq>(
        "libpq.so.5", "PostgreSQL records need libpq.so.5 (package libpq5)",
        [](SharedLibrary& library, Libpq& f) {
            // Each resolve fills one member of f; the single & combines their results without
            // stopping early.
            return library.resolve("PQclear", f.clear) & library.resolve("PQconnectdbParams", f.connectdbParams) &
                   library.resolve("PQconninfoFree", f.conninfoFree) &
                   library.resolve("PQconninfoParse", f.conninfoParse) &
                   library.resolve("PQerrorMessage", f.errorMessage) & library.resolve("PQexec", f.exec) &
                   library.resolve("PQexecParams", f.execParams) & library.resolve("PQfinish", f.finish) &
                   library.resolve("PQfreemem", f.freemem) & library.resolve("PQgetisnull", f.getisnull) &
                   library.resolve("PQgetlength", f.getlength) & library.resolve("PQgetvalue", f.getvalue) &
                   library.resolve("PQntuples", f.ntuples) &
                   library.resolve("PQresultErrorMessage", f.resultErrorMessage) &
                   library.resolve("PQresultStatus", f.resultStatus) & library.resolve("PQstatus", f.status);
        },
        problem);
}

} // namespace quor
