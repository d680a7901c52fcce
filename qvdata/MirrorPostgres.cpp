// MirrorPostgres: the mirror's tables and bookkeeping in a PostgreSQL database.
#include "qvdata/MirrorPostgres.h"

#include <libpq-fe.h>

#include <cstring>
#include <memory>

namespace qv {

namespace {

constexpr std::size_t kCopyChunk = 256 * 1024;
// The first key of the advisory locks: the branch's hash is the second.
constexpr int kLockSpace = 0x5176;

// The URI as it may be shown: the password of its user part and of its query
// left out.
std::string RedactUri(const std::string& uri) {
  std::string out = uri;
  const std::size_t scheme = out.find("://");
  if (scheme != std::string::npos) {
    const std::size_t start = scheme + 3;
    const std::size_t end = out.find_first_of("/?", start);
    const std::size_t at = out.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at != std::string::npos && at >= start) {
      const std::size_t colon = out.find(':', start);
      if (colon != std::string::npos && colon < at) out.erase(colon, at - colon);
    }
  }
  for (std::size_t p = out.find("password="); p != std::string::npos; p = out.find("password=", p + 1)) {
    if (p > 0 && out[p - 1] != '?' && out[p - 1] != '&') continue;
    const std::size_t end = out.find('&', p);
    out.erase(p + 9, (end == std::string::npos ? out.size() : end) - (p + 9));
    out.insert(p + 9, "***");
  }
  return out;
}

std::string FirstLine(const char* message) {
  std::string s = message != nullptr ? message : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

// One value in COPY's text form.
void AppendCopyValue(std::string& out, const FieldValue& v) {
  switch (v.kind) {
    case FieldValue::Kind::Null: out += "\\N"; return;
    case FieldValue::Kind::Integer: out += std::to_string(v.number); return;
    case FieldValue::Kind::Text:
    case FieldValue::Kind::Date: break;
  }
  for (const char c : v.text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
}

std::string IntArray(const std::vector<std::int64_t>& values) {
  std::string s = "{";
  for (std::size_t i = 0; i < values.size(); ++i) s += (i == 0 ? "" : ",") + std::to_string(values[i]);
  return s + "}";
}

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

}  // namespace

MirrorPostgres::MirrorPostgres(const std::string& uri) : name_(RedactUri(uri)) {
  char* error = nullptr;
  if (PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error)) {
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o)
      if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr) password_ = o->val;
    PQconninfoFree(options);
  } else {
    const std::string why = Scrub(FirstLine(error));
    PQfreemem(error);
    throw std::invalid_argument(name_ + ": not a PostgreSQL connection URI: " + why);
  }
  // The URI's own settings win over the waiting time; the encoding is always
  // UTF-8, which every text of the mirror is.
  const char* keywords[] = {"connect_timeout", "dbname", "client_encoding", "application_name", nullptr};
  const char* values[] = {"10", uri.c_str(), "UTF8", "qvdata sync", nullptr};
  conn_ = PQconnectdbParams(keywords, values, 1);
  if (conn_ == nullptr) throw std::bad_alloc();
  if (PQstatus(conn_) != CONNECTION_OK)
    throw MirrorUnreachable(name_ + ": the server cannot be reached: " + Scrub(FirstLine(PQerrorMessage(conn_))));
}

MirrorPostgres::~MirrorPostgres() {
  try {
    Rollback();
  } catch (...) {
    // The server rolls back what a lost connection leaves.
  }
  PQfinish(conn_);
}

std::string MirrorPostgres::Scrub(std::string text) const {
  if (password_.empty()) return text;
  for (std::size_t p = text.find(password_); p != std::string::npos; p = text.find(password_, p))
    text.replace(p, password_.size(), "***");
  return text;
}

[[noreturn]] void MirrorPostgres::Fail(const std::string& what) {
  const std::string why = Scrub(FirstLine(PQerrorMessage(conn_)));
  if (PQstatus(conn_) != CONNECTION_OK) {
    open_ = copying_ = false;
    throw MirrorUnreachable(name_ + ": the connection to the server was lost: " + why);
  }
  throw std::runtime_error(name_ + ": " + what + ": " + why);
}

void MirrorPostgres::Exec(const std::string& sql, const std::vector<std::string>& values,
                          std::vector<std::vector<std::string>>* rows) {
  std::vector<const char*> params;
  params.reserve(values.size());
  for (const std::string& v : values) params.push_back(v.c_str());
  Result r(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(), nullptr,
                        nullptr, 0),
           PQclear);
  const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(sql.substr(0, sql.find(' ')));
  if (rows == nullptr) return;
  const int n = PQntuples(r.get()), fields = PQnfields(r.get());
  for (int i = 0; i < n; ++i) {
    std::vector<std::string> row;
    for (int f = 0; f < fields; ++f) row.emplace_back(PQgetvalue(r.get(), i, f));
    rows->push_back(std::move(row));
  }
}

void MirrorPostgres::Prepare() {
  Exec("BEGIN");
  open_ = true;
  // One first sync creates the tables while the others wait for it.
  Exec("SELECT pg_advisory_xact_lock(" + std::to_string(kLockSpace) + ", 0)");
  std::vector<std::string> names;
  for (const MirrorTable t : kMirrorTables) names.emplace_back(MirrorTableName(t));
  names.emplace_back(kMirrorFormTable);
  names.emplace_back(kMirrorRowsTable);
  std::string list = "{";
  for (std::size_t i = 0; i < names.size(); ++i) list += (i == 0 ? "" : ",") + names[i];
  list += "}";
  std::vector<std::vector<std::string>> rows;
  Exec("SELECT table_name::text, column_name::text FROM information_schema.columns WHERE table_schema = "
       "current_schema() AND table_name = ANY($1::text[]) ORDER BY table_name, ordinal_position",
       {list}, &rows);
  std::map<std::string, std::vector<std::string>> found;
  for (const auto& r : rows) found[r[0]].push_back(r[1]);
  if (found.empty()) {
    for (const MirrorTable t : kMirrorTables) Exec(CreateMirrorTable(t, SqlDialect::Postgres));
    for (const DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales})
      Exec(CreatePropertyIndex(db));
    for (const std::string& sql : CreateMirrorBookkeeping(SqlDialect::Postgres)) Exec(sql);
  } else {
    const auto check = [&](const std::string& table, const std::vector<std::string>& expected) {
      if (found[table] != expected)
        throw MirrorMismatch(name_ + ": " + table + " is not a table of a qvdata sync mirror; nothing was changed");
    };
    for (const MirrorTable t : kMirrorTables) {
      std::vector<std::string> expected;
      for (const MirrorColumn& c : MirrorColumns(t, SqlDialect::Postgres)) expected.push_back(c.Name);
      check(std::string(MirrorTableName(t)), expected);
    }
    check(kMirrorFormTable, {"form"});
    std::vector<std::vector<std::string>> form;
    Exec(std::string("SELECT form FROM ") + kMirrorFormTable, {}, &form);
    if (form.size() != 1 || form[0][0] != std::to_string(kMirrorForm))
      throw MirrorMismatch(name_ + ": " + kMirrorFormTable + " is not of this program's form; nothing was changed");
    check(kMirrorRowsTable, {"branch", "source", "key", "digest"});
  }
  Exec("COMMIT");
  open_ = false;
}

void MirrorPostgres::Begin(const std::string& branch) {
  branch_ = branch;
  Exec("BEGIN");
  open_ = true;
  MirrorStep();
  Exec("SELECT pg_advisory_xact_lock(" + std::to_string(kLockSpace) + ", hashtext($1))", {branch_});
  MirrorStep();
}

std::map<std::int64_t, std::uint64_t> MirrorPostgres::Digests(MirrorTable table) {
  std::vector<std::vector<std::string>> rows;
  Exec(std::string("SELECT key, digest FROM ") + kMirrorRowsTable + " WHERE branch = $1 AND source = $2",
       {branch_, std::string(MirrorTableName(table))}, &rows);
  std::map<std::int64_t, std::uint64_t> digests;
  for (const auto& r : rows)
    digests[std::stoll(r[0])] = static_cast<std::uint64_t>(std::stoll(r[1]));
  return digests;
}

void MirrorPostgres::BeginTable(MirrorTable table, bool fresh) {
  table_ = table;
  fresh_ = fresh;
  staged_ = false;
  buffer_.clear();
  digests_.clear();
  removed_.clear();
}

void MirrorPostgres::StartCopy(const std::string& sql) {
  Result r(PQexec(conn_, sql.c_str()), PQclear);
  if (!r || PQresultStatus(r.get()) != PGRES_COPY_IN) Fail("COPY");
  copying_ = true;
}

void MirrorPostgres::SendCopy(bool all) {
  if (buffer_.empty() || (!all && buffer_.size() < kCopyChunk)) return;
  if (PQputCopyData(conn_, buffer_.data(), static_cast<int>(buffer_.size())) != 1) Fail("COPY");
  buffer_.clear();
  MirrorStep();
}

void MirrorPostgres::EndCopy() {
  SendCopy(true);
  if (PQputCopyEnd(conn_, nullptr) != 1) Fail("COPY");
  copying_ = false;
  bool failed = false;
  while (PGresult* r = PQgetResult(conn_)) {
    failed = failed || PQresultStatus(r) != PGRES_COMMAND_OK;
    PQclear(r);
  }
  if (failed) Fail("COPY");
  MirrorStep();
}

void MirrorPostgres::Put(std::int64_t key, std::uint64_t digest, const std::vector<FieldValue>& row) {
  const std::string name(MirrorTableName(table_));
  if (!copying_) {
    if (fresh_) {
      // Rows of the branch that no bookkeeping names cannot be there, as both
      // change together; a table edited by hand is put right here.
      Exec("DELETE FROM " + name + " WHERE branch = $1", {branch_});
      StartCopy("COPY " + name + " FROM STDIN");
    } else {
      Exec("CREATE TEMPORARY TABLE IF NOT EXISTS qvdata_stage_" + name + " (LIKE " + name + ") ON COMMIT DROP");
      Exec("TRUNCATE qvdata_stage_" + name);
      StartCopy("COPY qvdata_stage_" + name + " FROM STDIN");
      staged_ = true;
    }
  }
  AppendCopyValue(buffer_, {FieldValue::Kind::Text, 0, branch_});
  for (const FieldValue& v : row) {
    buffer_ += '\t';
    AppendCopyValue(buffer_, v);
  }
  buffer_ += '\n';
  digests_.emplace_back(key, digest);
  SendCopy(false);
}

void MirrorPostgres::Remove(std::int64_t key) { removed_.push_back(key); }

void MirrorPostgres::EndTable() {
  const std::string name(MirrorTableName(table_));
  const std::string source(name);
  const std::string keyColumn(MirrorKeyColumn(table_));
  if (copying_) EndCopy();
  if (staged_) {
    std::string set;
    for (const MirrorColumn& c : MirrorColumns(table_, SqlDialect::Postgres)) {
      if (c.Name == "branch" || c.Name == keyColumn) continue;
      set += (set.empty() ? "" : ", ") + c.Name + " = EXCLUDED." + c.Name;
    }
    Exec("INSERT INTO " + name + " SELECT * FROM qvdata_stage_" + name + " ON CONFLICT (branch, " + keyColumn +
         ") DO UPDATE SET " + set);
    MirrorStep();
  }
  if (!removed_.empty()) {
    if (table_ == MirrorTable::Config) {
      for (const std::int64_t k : removed_)
        Exec("DELETE FROM config WHERE branch = $1 AND key = $2", {branch_, MirrorKeyValue(table_, k).text});
    } else {
      Exec("DELETE FROM " + name + " WHERE branch = $1 AND " + keyColumn + " = ANY($2::bigint[])",
           {branch_, IntArray(removed_)});
    }
    MirrorStep();
    Exec(std::string("DELETE FROM ") + kMirrorRowsTable + " WHERE branch = $1 AND source = $2 AND key = ANY($3::bigint[])",
         {branch_, source, IntArray(removed_)});
    MirrorStep();
  }
  if (digests_.empty()) return;
  if (fresh_) {
    Exec(std::string("DELETE FROM ") + kMirrorRowsTable + " WHERE branch = $1 AND source = $2", {branch_, source});
    StartCopy(std::string("COPY ") + kMirrorRowsTable + " FROM STDIN");
    for (const auto& [key, digest] : digests_) {
      AppendCopyValue(buffer_, {FieldValue::Kind::Text, 0, branch_});
      buffer_ += '\t';
      AppendCopyValue(buffer_, {FieldValue::Kind::Text, 0, source});
      buffer_ += '\t' + std::to_string(key) + '\t' + std::to_string(static_cast<std::int64_t>(digest)) + '\n';
      SendCopy(false);
    }
    EndCopy();
  } else {
    std::vector<std::int64_t> keys, values;
    for (const auto& [key, digest] : digests_) {
      keys.push_back(key);
      values.push_back(static_cast<std::int64_t>(digest));
    }
    Exec(std::string("INSERT INTO ") + kMirrorRowsTable +
             " SELECT $1, $2, k, d FROM unnest($3::bigint[], $4::bigint[]) AS u(k, d)"
             " ON CONFLICT (branch, source, key) DO UPDATE SET digest = EXCLUDED.digest",
         {branch_, source, IntArray(keys), IntArray(values)});
    MirrorStep();
  }
  digests_.clear();
}

void MirrorPostgres::Commit() {
  MirrorStep();
  Exec("COMMIT");
  open_ = false;
  MirrorStep();
}

void MirrorPostgres::Rollback() {
  if (copying_) {
    PQputCopyEnd(conn_, "the sync was stopped");
    while (PGresult* r = PQgetResult(conn_)) PQclear(r);
    copying_ = false;
  }
  if (open_ && PQstatus(conn_) == CONNECTION_OK) {
    open_ = false;
    Result r(PQexec(conn_, "ROLLBACK"), PQclear);
  }
  open_ = false;
}

}  // namespace qv
