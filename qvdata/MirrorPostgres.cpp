// MirrorPostgres: the mirror's tables and bookkeeping in a PostgreSQL database.
#include "qvdata/MirrorPostgres.h"

#include <libpq-fe.h>

#include <cstring>
#include <memory>

namespace qv {

namespace {

// Writes a sync's changes to PostgreSQL through libpq, with rows sent as binary COPY and the
// remaining work done by SQL statements. For each table, Digests must come before BeginTable,
// because it fills the blocks that Put and Remove then change and EndTable writes back. The first
// Put picks a route: straight into the table when the branch is fresh, otherwise into a temporary
// stage that EndTable merges. While a COPY is open the connection takes no other statement, so
// removals are queued until EndTable. Errors leave through Fail, and Abandon ends whatever COPY or
// transaction is still open.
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
    // The user part ends before the first slash or question mark, so an @ further on in the path
    // or query is not taken for its end.
    const std::size_t end = out.find_first_of("/?", start);
    const std::size_t at = out.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at != std::string::npos && at >= start) {
      const std::size_t colon = out.find(':', start);
      // Erases from the colon up to the @, so ann:pw@host becomes ann@host.
      if (colon != std::string::npos && colon < at) out.erase(colon, at - colon);
    }
  }
  for (std::size_t p = out.find("password="); p != std::string::npos; p = out.find("password=", p + 1)) {
    // Counts only where a parameter begins, not where a longer name ends in the same letters.
    if (p > 0 && out[p - 1] != '?' && out[p - 1] != '&') continue;
    const std::size_t end = out.find('&', p);
    // The 9 is the length of "password=", which stays in place before the stars.
    out.erase(p + 9, (end == std::string::npos ? out.size() : end) - (p + 9));
    out.insert(p + 9, "***");
  }
  return out;
}

// Despite its name it keeps the whole message: trailing breaks and blanks go, inner breaks become
// blanks. A null message gives an empty text.
std::string FirstLine(const char* message) {
  std::string s = message != nullptr ? message : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

// COPY's binary form: the server parses it much faster than text, and it
// needs no escapes at all.
enum class WireType { Text, Int4, Int8, Date, Float8 };

// Compares only the beginning, so "INTEGER NOT NULL" is still Int4. Any type not listed travels as
// text.
WireType WireTypeOf(const std::string& sqlType) {
  if (sqlType.rfind("INTEGER", 0) == 0) return WireType::Int4;
  if (sqlType.rfind("BIGINT", 0) == 0) return WireType::Int8;
  if (sqlType.rfind("DATE", 0) == 0) return WireType::Date;
  if (sqlType.rfind("DOUBLE PRECISION", 0) == 0) return WireType::Float8;
  return WireType::Text;
}

// Writes the low bytes of v, highest first, as COPY's binary form wants them: 40 in 2 bytes is 00
// 28.
void PutBigEndian(std::string& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

constexpr char kCopyHeader[] = "PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0";  // signature, flags, extension length
// 11 bytes of signature, 4 of flags and 4 of extension length. The size is given by hand because
// the header contains zero bytes, at which strlen would stop.
constexpr std::size_t kCopyHeaderSize = 19;

void StartTuple(std::string& out, std::size_t fields) { PutBigEndian(out, fields, 2); }

// The length goes first, in 4 bytes, so the content may hold any byte. EndTable uses this for the
// digest blobs too, since bytea has the same binary form as text.
void PutText(std::string& out, std::string_view text) {
  PutBigEndian(out, text.size(), 4);
  out += text;
}

void PutInteger(std::string& out, std::int64_t v, WireType type) {
  // The width sent must be exactly that of the column, or the server refuses the row. Int4 keeps
  // the low 32 bits, so the value has to fit them.
  if (type == WireType::Int4) {
    PutBigEndian(out, 4, 4);
    PutBigEndian(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)), 4);
  } else {
    PutBigEndian(out, 8, 4);
    PutBigEndian(out, static_cast<std::uint64_t>(v), 8);
  }
}

// Days from 2000-01-01 (PostgreSQL's epoch of dates) to yyyy-mm-dd.
std::int32_t DaysFrom2000(std::string_view iso) {
  const int y0 = std::stoi(std::string(iso.substr(0, 4)));
  const unsigned m = static_cast<unsigned>(std::stoi(std::string(iso.substr(5, 2))));
  const unsigned d = static_cast<unsigned>(std::stoi(std::string(iso.substr(8, 2))));
  // The civil-from-days algorithm run backwards (proleptic Gregorian calendar).
  const int y = y0 - (m <= 2 ? 1 : 0);
  // An era is 400 years, or 146097 days. The year is counted from March, so that a leap day falls
  // at its end; January and February belong to the year before.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 2000-03-01, era is 5 and doe
  // is 0, which gives 730485 - 719468 = 11017.
  const std::int64_t days1970 = std::int64_t{era} * 146097 + static_cast<std::int64_t>(doe) - 719468;
  // 10957 days lie between 1970-01-01 and 2000-01-01, so 2000-03-01 ends as 60: 31 days of January
  // and 29 of February.
  return static_cast<std::int32_t>(days1970 - 10957);
}

void PutValue(std::string& out, const FieldValue& v, WireType type) {
  switch (v.kind) {
    // A length of -1 with no bytes after it is COPY's null, distinct from an empty text of length
    // 0.
    case FieldValue::Kind::Null: PutBigEndian(out, 0xFFFFFFFFu, 4); return;
    case FieldValue::Kind::Integer:
      // A number bound for a text column, as the configuration's value can be, has to go as its
      // digits.
      if (type == WireType::Text) PutText(out, std::to_string(v.number));
      else PutInteger(out, v.number, type);
      return;
    case FieldValue::Kind::Real:
      if (type == WireType::Float8) {
        std::uint64_t bits = 0;
        static_assert(sizeof bits == sizeof v.real);
        // Copies the bit pattern of the double, which is sent high byte first like an integer.
        std::memcpy(&bits, &v.real, sizeof bits);
        PutBigEndian(out, 8, 4);
        PutBigEndian(out, bits, 8);
      } else {
        std::string text;
        AppendRealText(text, v.real);
        PutText(out, text);
      }
      return;
    case FieldValue::Kind::Date:
      if (type == WireType::Date) {
        PutBigEndian(out, 4, 4);
        PutBigEndian(out, static_cast<std::uint32_t>(DaysFrom2000(v.text)), 4);
        return;
      }
      // A date whose column is not a DATE goes out as its text, below the switch.
      break;
    case FieldValue::Kind::Text: break;
  }
  PutText(out, v.text);
}

// Builds an array literal such as {3,7}, so that a whole list of keys fits into one statement
// parameter.
std::string IntArray(const std::vector<std::int64_t>& values) {
  std::string s = "{";
  for (std::size_t i = 0; i < values.size(); ++i) s += (i == 0 ? "" : ",") + std::to_string(values[i]);
  return s + "}";
}

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

}  // namespace

MirrorPostgres::MirrorPostgres(const std::string& uri) : name_(RedactUri(uri)) {
  char* error = nullptr;
  // The URI is parsed before connecting to learn the password, which Scrub then takes out of the
  // server's messages.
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
  // Order decides here: dbname is expanded to the whole URI, and a later entry overrides an
  // earlier one. So connect_timeout stands before it as a default, while client_encoding and
  // application_name stand after it and win.
  const char* values[] = {"10", uri.c_str(), "UTF8", "qvdata sync", nullptr};
  conn_ = PQconnectdbParams(keywords, values, 1);
  if (conn_ == nullptr) throw std::bad_alloc();
  if (PQstatus(conn_) != CONNECTION_OK) {
    // The destructor does not run for a constructor that throws.
    const std::string why = Scrub(FirstLine(PQerrorMessage(conn_)));
    PQfinish(conn_);
    conn_ = nullptr;
    throw MirrorUnreachable(name_ + ": the server cannot be reached: " + why);
  }
}

MirrorPostgres::~MirrorPostgres() {
  try {
    Abandon();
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

// A lost connection clears both flags, so that Abandon sends nothing more over it. After any other
// error they stay as they are, and the caller still has a transaction to roll back.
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
  // The parameters go as text and the server infers their types; the last 0 asks for results as
  // text. The extended protocol takes one statement a call, so statements cannot be joined with
  // semicolons.
  Result r(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(), nullptr,
                        nullptr, 0),
           PQclear);
  const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  // Only the first word of the statement goes into the message, such as INSERT.
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(sql.substr(0, sql.find(' ')));
  if (rows == nullptr) return;
  const int n = PQntuples(r.get()), fields = PQnfields(r.get());
  for (int i = 0; i < n; ++i) {
    std::vector<std::string> row;
    row.reserve(static_cast<std::size_t>(fields));
    // An SQL null arrives as an empty text and cannot be told from one here.
    for (int f = 0; f < fields; ++f) row.emplace_back(PQgetvalue(r.get(), i, f));
    rows->push_back(std::move(row));
  }
}

// Looks, then creates or checks, all in one transaction. A mismatch throws with the transaction
// still open, and Rollback or the destructor ends it.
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
  // The catalogue itself: information_schema's views take many times longer.
  Exec("SELECT c.relname::text, a.attname::text FROM pg_catalog.pg_class c JOIN pg_catalog.pg_attribute a ON "
       "a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped WHERE c.relnamespace = "
       "to_regnamespace(current_schema())::oid AND c.relkind IN ('r', 'p', 'v', 'm', 'f') AND c.relname = "
       "ANY($1::text[]) ORDER BY c.relname, a.attnum",
       {list}, &rows);
  // The query sorts by attnum, so each list holds a table's columns in their defined order.
  std::map<std::string, std::vector<std::string>> found;
  for (const auto& r : rows) found[r[0]].push_back(r[1]);
  // Tables are created only if none of the seven names is taken. If even one exists, all of them
  // must be there and match.
  if (found.empty()) {
    for (const MirrorTable t : kMirrorTables) Exec(CreateMirrorTable(t, SqlDialect::Postgres));
    for (const DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales})
      Exec(CreatePropertyIndex(db));
    for (const std::string& sql : CreateMirrorBookkeeping(SqlDialect::Postgres)) Exec(sql);
  } else {
    const auto check = [&](const std::string& table, const std::vector<std::string>& expected) {
      // A table that is absent gets an empty list from found[table] and so fails as well. Names
      // and order are compared, not types.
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
    check(kMirrorRowsTable, {"branch", "source", "block", "digests"});
  }
  Exec("COMMIT");
  open_ = false;
}

void MirrorPostgres::Begin(const std::string& branch) {
  branch_ = branch;
  Exec("BEGIN");
  open_ = true;
  MirrorStep();
  // Two syncs of the same branch run one after the other, since the lock is held until the
  // transaction ends. Branches with different hashes do not wait for each other.
  Exec("SELECT pg_advisory_xact_lock(" + std::to_string(kLockSpace) + ", hashtext($1))", {branch_});
  MirrorStep();
}

MirrorDigests MirrorPostgres::Digests(MirrorTable table) {
  std::vector<std::vector<std::string>> rows;
  // Exec reads a value only up to its first zero byte, so the digests are fetched as hex. No order
  // is asked for, because the blocks sort themselves.
  Exec(std::string("SELECT block, encode(digests, 'hex') FROM ") + kMirrorRowsTable +
           " WHERE branch = $1 AND source = $2",
       {branch_, std::string(MirrorTableName(table))}, &rows);
  blocks_.Clear();
  bool sound = true;
  for (const auto& r : rows) {
    const std::string& hex = r.at(1);
    const auto nibble = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::string blob;
    blob.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      const int high = nibble(hex[i]), low = nibble(hex[i + 1]);
      sound = sound && high >= 0 && low >= 0;
      // Two digits make one byte: "4f" gives 4 * 16 + 15 = 79.
      blob += static_cast<char>((high << 4) | (low & 0xF));
    }
    // After the first bad block nothing more is loaded, and the error follows once the loop is
    // done.
    sound = sound && hex.size() % 2 == 0 && blocks_.Load(std::stoll(r.at(0)), blob);
  }
  if (!sound) throw MirrorMismatch(name_ + ": " + kMirrorRowsTable + " holds digests that are not of this program's form");
  return blocks_.Digests();
}

// Sends nothing yet: a COPY starts with the first Put, so a table without new rows costs none.
// blocks_ is left alone, as it holds what Digests has loaded.
void MirrorPostgres::BeginTable(MirrorTable table, bool fresh) {
  table_ = table;
  fresh_ = fresh;
  staged_ = false;
  rebuild_ = false;
  wire_.clear();
  for (const MirrorColumn& c : MirrorColumns(table, SqlDialect::Postgres)) wire_.push_back(static_cast<int>(WireTypeOf(c.Type)));
  buffer_.clear();
  removed_.clear();
}

void MirrorPostgres::StartCopy(const std::string& sql) {
  Result r(PQexec(conn_, (sql + " (FORMAT binary)").c_str()), PQclear);
  if (!r || PQresultStatus(r.get()) != PGRES_COPY_IN) Fail("COPY");
  copying_ = true;
  // The header goes into the buffer and leaves with the first rows. The buffer must be empty at
  // this point, or the stream would not begin with the signature.
  buffer_.append(kCopyHeader, kCopyHeaderSize);
}

void MirrorPostgres::SendCopy(bool all) {
  // Without `all`, rows gather until there are 262,144 bytes, which spares a call to libpq for
  // each row.
  if (buffer_.empty() || (!all && buffer_.size() < kCopyChunk)) return;
  if (PQputCopyData(conn_, buffer_.data(), static_cast<int>(buffer_.size())) != 1) Fail("COPY");
  buffer_.clear();
  MirrorStep();
}

void MirrorPostgres::EndCopy() {
  // A field count of -1 where the next row would begin marks the end of the data.
  PutBigEndian(buffer_, 0xFFFF, 2);  // the trailer
  SendCopy(true);
  if (PQputCopyEnd(conn_, nullptr) != 1) Fail("COPY");
  copying_ = false;
  bool failed = false;
  // libpq accepts a new command only after PQgetResult has returned null. This is also where
  // errors in the rows sent show up, since the server reports them when the COPY ends.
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
      std::vector<std::vector<std::string>> empty;
      Exec("SELECT NOT EXISTS (SELECT 1 FROM " + name + ")", {}, &empty);
      // Fresh means that this branch has no rows; the query asks whether any other branch has. A
      // boolean comes back as the text "t" or "f".
      if (empty.at(0).at(0) == "t") {
        // A table that holds no branch yet is loaded without its indexes,
        // which are built once over the whole load: much faster than kept up
        // row by row, and as much one transaction as the rest.
        DropIndexes();
      } else {
        // Rows of the branch that no bookkeeping names cannot be there, as
        // both change together; a table edited by hand is put right here.
        Exec("DELETE FROM " + name + " WHERE branch = $1", {branch_});
      }
      StartCopy("COPY " + name + " FROM STDIN");
    } else {
      // COPY cannot replace existing rows, so they go to a stage without indexes first. The stage
      // is emptied because an earlier use in the same transaction may have left rows in it.
      Exec("CREATE TEMPORARY TABLE IF NOT EXISTS qvdata_stage_" + name + " (LIKE " + name + ") ON COMMIT DROP");
      Exec("TRUNCATE qvdata_stage_" + name);
      StartCopy("COPY qvdata_stage_" + name + " FROM STDIN");
      staged_ = true;
    }
  }
  // One field more than the row has, for the branch in front.
  StartTuple(buffer_, row.size() + 1);
  PutText(buffer_, branch_);
  // wire_[0] belongs to branch, so the row's first value uses wire_[1].
  for (std::size_t i = 0; i < row.size(); ++i) PutValue(buffer_, row[i], static_cast<WireType>(wire_[i + 1]));
  blocks_.Put(key, digest);
  SendCopy(false);
}

void MirrorPostgres::DropIndexes() {
  const std::string name(MirrorTableName(table_));
  std::vector<std::vector<std::string>> constraints, indexes;
  // The primary key has to go as a constraint, because PostgreSQL refuses DROP INDEX on an index
  // that a constraint needs. The second query leaves it out for that reason.
  Exec("SELECT conname::text FROM pg_constraint WHERE conrelid = $1::regclass AND contype = 'p'", {name}, &constraints);
  Exec("SELECT indexrelid::regclass::text FROM pg_index WHERE indrelid = $1::regclass AND NOT indisprimary", {name},
       &indexes);
  // The names come from the catalogue: quoted as identifiers all the same.
  const auto quoted = [this](const std::string& identifier) {
    char* q = PQescapeIdentifier(conn_, identifier.c_str(), identifier.size());
    if (q == nullptr) Fail("ALTER TABLE");
    std::string out(q);
    PQfreemem(q);
    return out;
  };
  for (const auto& c : constraints) Exec("ALTER TABLE " + name + " DROP CONSTRAINT " + quoted(c.at(0)));
  // regclass text is already quoted where it needs to be (and may carry a schema).
  for (const auto& i : indexes) Exec("DROP INDEX " + i.at(0));
  // Tells EndTable to build the key and the indexes again before the table's other work.
  rebuild_ = true;
}

// The DELETE has to wait for EndTable, since a COPY may be running. The digest is dropped at once.
void MirrorPostgres::Remove(std::int64_t key) {
  removed_.push_back(key);
  blocks_.Remove(key);
}

void MirrorPostgres::EndTable() {
  const std::string name(MirrorTableName(table_));
  const std::string& source = name;  // the bookkeeping names a table by its name
  const std::string keyColumn(MirrorKeyColumn(table_));
  // Must come first, as none of the statements below can run during a COPY.
  if (copying_) EndCopy();
  if (rebuild_) {
    // Tables of at most 32,767 rows a branch: workers in parallel cost more to
    // start than the build they would share.
    Exec("SET LOCAL max_parallel_maintenance_workers = 0");
    // Follows the load, so duplicate keys among the copied rows make this statement fail and not
    // the COPY.
    Exec("ALTER TABLE " + name + " ADD PRIMARY KEY (branch, " + keyColumn + ")");
    for (const DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales})
      if (MirrorTableOf(db) == table_) Exec(CreatePropertyIndex(db));
    rebuild_ = false;
    MirrorStep();
  }
  if (staged_) {
    std::string set;
    for (const MirrorColumn& c : MirrorColumns(table_, SqlDialect::Postgres)) {
      // The key columns are what the conflict is found by, so they need no update. For districts
      // only name = EXCLUDED.name remains.
      if (c.Name == "branch" || c.Name == keyColumn) continue;
      set += (set.empty() ? "" : ", ") + c.Name + " = EXCLUDED." + c.Name;
    }
    // SELECT * relies on the stage having the table's columns in the same order, which LIKE
    // provides.
    Exec("INSERT INTO " + name + " SELECT * FROM qvdata_stage_" + name + " ON CONFLICT (branch, " + keyColumn +
         ") DO UPDATE SET " + set);
    MirrorStep();
  }
  if (!removed_.empty()) {
    // The configuration's key column holds text while the queue holds indexes, so each is
    // translated and deleted by itself. The other tables take the whole list in one statement.
    if (table_ == MirrorTable::Config) {
      for (const std::int64_t k : removed_)
        Exec("DELETE FROM config WHERE branch = $1 AND key = $2", {branch_, MirrorKeyValue(table_, k).text});
    } else {
      Exec("DELETE FROM " + name + " WHERE branch = $1 AND " + keyColumn + " = ANY($2::bigint[])",
           {branch_, IntArray(removed_)});
    }
    MirrorStep();
  }
  // Taken after the rows are written; this also clears the list of changes for the next table.
  const auto changed = blocks_.TakeChanged();
  std::vector<std::int64_t> emptied;
  for (const auto& [block, blob] : changed)
    if (blob.empty()) emptied.push_back(block);
  if (!emptied.empty()) {
    Exec(std::string("DELETE FROM ") + kMirrorRowsTable + " WHERE branch = $1 AND source = $2 AND block = ANY($3::bigint[])",
         {branch_, source, IntArray(emptied)});
    MirrorStep();
  }
  // Holds when nothing changed at all (0 and 0) or when every changed block became empty.
  if (changed.size() == emptied.size()) return;
  const std::string stage = std::string("qvdata_stage_") + kMirrorRowsTable;
  // A fresh branch can take its blocks by a direct COPY once leftovers for this table are deleted,
  // as no key can then collide. Otherwise they are staged and merged like the rows.
  if (fresh_) {
    Exec(std::string("DELETE FROM ") + kMirrorRowsTable + " WHERE branch = $1 AND source = $2", {branch_, source});
    StartCopy(std::string("COPY ") + kMirrorRowsTable + " FROM STDIN");
  } else {
    Exec("CREATE TEMPORARY TABLE IF NOT EXISTS " + stage + " (LIKE " + kMirrorRowsTable + ") ON COMMIT DROP");
    Exec("TRUNCATE " + stage);
    StartCopy("COPY " + stage + " FROM STDIN");
  }
  for (const auto& [block, blob] : changed) {
    if (blob.empty()) continue;
    StartTuple(buffer_, 4);
    PutText(buffer_, branch_);
    PutText(buffer_, source);
    // Int8 matches the BIGINT that CreateMirrorBookkeeping gives the block column.
    PutInteger(buffer_, block, WireType::Int8);
    PutText(buffer_, blob);
    SendCopy(false);
  }
  EndCopy();
  if (!fresh_) {
    Exec(std::string("INSERT INTO ") + kMirrorRowsTable + " SELECT * FROM " + stage +
         " ON CONFLICT (branch, source, block) DO UPDATE SET digests = EXCLUDED.digests");
    MirrorStep();
  }
}

void MirrorPostgres::Commit() {
  // One step on each side of the COMMIT lets a kill test stop just before it and just after it.
  MirrorStep();
  Exec("COMMIT");
  open_ = false;
  MirrorStep();
}

void MirrorPostgres::Rollback() { Abandon(); }

void MirrorPostgres::Abandon() {
  if (copying_) {
    // The message makes the server fail the COPY instead of keeping its rows. The results must
    // then be read to the end, or the ROLLBACK could not be sent.
    PQputCopyEnd(conn_, "the sync was stopped");
    while (PGresult* r = PQgetResult(conn_)) PQclear(r);
    copying_ = false;
  }
  // Over a broken connection nothing is sent and only the flag is cleared. A second call finds
  // both flags false and does nothing.
  if (open_ && PQstatus(conn_) == CONNECTION_OK) {
    open_ = false;
    Result r(PQexec(conn_, "ROLLBACK"), PQclear);
  }
  open_ = false;
}

}  // namespace qv
