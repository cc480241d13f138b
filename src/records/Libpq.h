#pragma once
// libpq, loaded the first time a record server is named rather than linked: with its Kerberos,
// LDAP and TLS libraries it took two thirds of the program's start (about 14 ms of every job
// and every quordl command here), and most stations never send to a server.

#include <libpq-fe.h>

#include <string>

namespace quor {

// The functions of libpq the record server calls, under their own names less the prefix.
struct Libpq {
    decltype(&::PQclear) clear;
    decltype(&::PQconnectdbParams) connectdbParams;
    decltype(&::PQconninfoFree) conninfoFree;
    decltype(&::PQconninfoParse) conninfoParse;
    decltype(&::PQerrorMessage) errorMessage;
    decltype(&::PQexec) exec;
    decltype(&::PQexecParams) execParams;
    decltype(&::PQfinish) finish;
    decltype(&::PQfreemem) freemem;
    decltype(&::PQgetisnull) getisnull;
    decltype(&::PQgetlength) getlength;
    decltype(&::PQgetvalue) getvalue;
    decltype(&::PQntuples) ntuples;
    decltype(&::PQresultErrorMessage) resultErrorMessage;
    decltype(&::PQresultStatus) resultStatus;
    decltype(&::PQstatus) status;
};

// Loads libpq once per process (any thread); null, with `problem` saying why, when it cannot
// be loaded or lacks a function. Loaded, it stays for the process's life.
const Libpq* loadLibpq(std::string& problem);

} // namespace quor
