// PostgresLibrary: libpq loaded by the first call that needs it, so that only a sync pays for loading it.
//
// libpq brings some twenty libraries with it (TLS, Kerberos, LDAP), and the
// dynamic loader took about 4 ms to map and relocate them at every start of
// qvdata, whatever the command. The functions the program calls are defined
// here under libpq's own names (their declarations come from libpq-fe.h, so
// a signature that differs does not compile) and hand each call on to the
// library, opened by its soname once. A library that cannot be loaded is a
// std::runtime_error naming it, at the first call.
#include <dlfcn.h>
#include <libpq-fe.h>

#include <stdexcept>
#include <string>

namespace {

void* Library() {
  static void* const handle = [] {
    void* h = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
      const char* why = ::dlerror();
      throw std::runtime_error(std::string("PostgreSQL's client library cannot be loaded: ") +
                               (why != nullptr ? why : "libpq.so.5"));
    }
    return h;
  }();
  return handle;
}

template <class Function>
Function* Find(const char* name) {
  void* found = ::dlsym(Library(), name);
  if (found == nullptr) throw std::runtime_error(std::string("libpq.so.5 has no ") + name);
  return reinterpret_cast<Function*>(found);  // NOLINT: dlsym gives functions as void*
}

}  // namespace

// Each is looked up once, at its first call.
#define QV_LIBPQ(name) static auto* const call = Find<decltype(name)>(#name)

extern "C" {

PGconn* PQconnectdbParams(const char* const* keywords, const char* const* values, int expandDbname) {
  QV_LIBPQ(PQconnectdbParams);
  return call(keywords, values, expandDbname);
}

PGconn* PQconnectdb(const char* conninfo) {
  QV_LIBPQ(PQconnectdb);
  return call(conninfo);
}

void PQfinish(PGconn* conn) {
  QV_LIBPQ(PQfinish);
  call(conn);
}

ConnStatusType PQstatus(const PGconn* conn) {
  QV_LIBPQ(PQstatus);
  return call(conn);
}

char* PQerrorMessage(const PGconn* conn) {
  QV_LIBPQ(PQerrorMessage);
  return call(conn);
}

PGresult* PQexec(PGconn* conn, const char* query) {
  QV_LIBPQ(PQexec);
  return call(conn, query);
}

PGresult* PQexecParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                       const char* const* paramValues, const int* paramLengths, const int* paramFormats,
                       int resultFormat) {
  QV_LIBPQ(PQexecParams);
  return call(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat);
}

ExecStatusType PQresultStatus(const PGresult* res) {
  QV_LIBPQ(PQresultStatus);
  return call(res);
}

void PQclear(PGresult* res) {
  QV_LIBPQ(PQclear);
  call(res);
}

int PQntuples(const PGresult* res) {
  QV_LIBPQ(PQntuples);
  return call(res);
}

int PQnfields(const PGresult* res) {
  QV_LIBPQ(PQnfields);
  return call(res);
}

char* PQgetvalue(const PGresult* res, int tupNum, int fieldNum) {
  QV_LIBPQ(PQgetvalue);
  return call(res, tupNum, fieldNum);
}

PGresult* PQgetResult(PGconn* conn) {
  QV_LIBPQ(PQgetResult);
  return call(conn);
}

int PQputCopyData(PGconn* conn, const char* buffer, int nbytes) {
  QV_LIBPQ(PQputCopyData);
  return call(conn, buffer, nbytes);
}

int PQputCopyEnd(PGconn* conn, const char* errormsg) {
  QV_LIBPQ(PQputCopyEnd);
  return call(conn, errormsg);
}

void PQfreemem(void* ptr) {
  QV_LIBPQ(PQfreemem);
  call(ptr);
}

char* PQescapeIdentifier(PGconn* conn, const char* str, size_t len) {
  QV_LIBPQ(PQescapeIdentifier);
  return call(conn, str, len);
}

PQconninfoOption* PQconninfoParse(const char* conninfo, char** errmsg) {
  QV_LIBPQ(PQconninfoParse);
  return call(conninfo, errmsg);
}

void PQconninfoFree(PQconninfoOption* connOptions) {
  QV_LIBPQ(PQconninfoFree);
  call(connOptions);
}

}  // extern "C"
