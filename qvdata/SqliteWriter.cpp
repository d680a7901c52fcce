// SqliteWriter: the export as one SQLite database, filled through prepared statements in one transaction.
#include "qvdata/SqliteWriter.h"

#include <sqlite3.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/ConfigKeys.h"
#include "platform/DosError.h"
#include "qvdata/SqlTables.h"

namespace qv {

namespace {

void Bind(sqlite3_stmt* s, int at, const FieldValue& v) {
  switch (v.kind) {
    case FieldValue::Kind::Null: sqlite3_bind_null(s, at); break;
    case FieldValue::Kind::Integer: sqlite3_bind_int64(s, at, v.number); break;
    case FieldValue::Kind::Real: sqlite3_bind_double(s, at, v.real); break;
    case FieldValue::Kind::Text:
    case FieldValue::Kind::Date:
      // The row outlives the statement's step, so SQLite need not copy it.
      sqlite3_bind_text(s, at, v.text.data(), static_cast<int>(v.text.size()), SQLITE_STATIC);
      break;
  }
}

// Whether two texts are the same; a third are one character (the flags),
// compared without a call.
bool SameText(const std::string& a, const std::string& b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n == 1) return a[0] == b[0];
  return std::memcmp(a.data(), b.data(), n) == 0;
}

}  // namespace

SqliteWriter::SqliteWriter(const std::string& path, std::string name) : name_(std::move(name)) {
  // No count of SQLite's memory is kept (a mutex around every allocation);
  // possible only before SQLite's first use in the process.
  static const int kMemoryCount = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  static_cast<void>(kMemoryCount);
  // The temporary output is opened by its name, which must not have become
  // a link since it was made. One thread uses the connection: no mutex
  // around every call.
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK)
    Fail();
  Execute("PRAGMA journal_mode = OFF");
  Execute("PRAGMA synchronous = OFF");
  Execute("BEGIN");
  Execute(CreateDistrictsTable());
  Execute(CreateConfigTable());
}

SqliteWriter::~SqliteWriter() {
  sqlite3_finalize(insert_);
  sqlite3_close(db_);
}

[[noreturn]] void SqliteWriter::Fail() {
  const int code = db_ == nullptr ? SQLITE_CANTOPEN : sqlite3_errcode(db_);
  switch (code & 0xFF) {
    case SQLITE_FULL: throw DosError(kDiskWriteError, name_);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY: throw DosError(kAccessDenied, name_);
    default: throw DosError(kDiskWriteError, name_);
  }
}

void SqliteWriter::Execute(const std::string& sql) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
}

sqlite3_stmt* SqliteWriter::Prepare(const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) Fail();
  return s;
}

// A parameter keeps its value from one row to the next: none is cleared.
void SqliteWriter::Step(sqlite3_stmt* statement) {
  if (sqlite3_step(statement) != SQLITE_DONE) Fail();
  sqlite3_reset(statement);
}

void SqliteWriter::BeginTable(DatabaseNo db) {
  table_ = db;
  Execute(CreatePropertyTable(db));
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  insert_ = Prepare(InsertProperty(db));
  bound_.clear();  // a new statement holds no value yet
}

void SqliteWriter::WriteRow(const std::vector<FieldValue>& row) {
  if (bound_.size() != row.size()) bound_.assign(row.size(), Bound{});
  for (std::size_t i = 0; i < row.size(); ++i) {
    const FieldValue& v = row[i];
    Bound& b = bound_[i];
    const int at = static_cast<int>(i + 1);
    switch (v.kind) {
      case FieldValue::Kind::Null:
        if (b.Set && b.Kind == v.kind) continue;
        sqlite3_bind_null(insert_, at);
        break;
      case FieldValue::Kind::Integer:
        if (b.Set && b.Kind == v.kind && b.Number == v.number) continue;
        sqlite3_bind_int64(insert_, at, v.number);
        b.Number = v.number;
        break;
      case FieldValue::Kind::Real:
        // The same bits: -0 is not 0.
        if (b.Set && b.Kind == v.kind && std::bit_cast<std::uint64_t>(b.Real) == std::bit_cast<std::uint64_t>(v.real))
          continue;
        sqlite3_bind_double(insert_, at, v.real);
        b.Real = v.real;
        break;
      case FieldValue::Kind::Text:
      case FieldValue::Kind::Date:
        // A text and a date are bound alike.
        if (b.Set && (b.Kind == FieldValue::Kind::Text || b.Kind == FieldValue::Kind::Date) && SameText(b.Text, v.text))
          continue;
        b.Text.assign(v.text);
        // Held unchanged until bound anew, so SQLite need not copy it.
        sqlite3_bind_text(insert_, at, b.Text.data(), static_cast<int>(b.Text.size()), SQLITE_STATIC);
        break;
    }
    b.Set = true;
    b.Kind = v.kind;
  }
  Step(insert_);
}

void SqliteWriter::EndTable() {
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  // Built once over the whole table, faster than kept up row by row.
  Execute(CreatePropertyIndex(table_));
}

void SqliteWriter::WriteDistricts(const std::optional<DistrictNameList>& names) {
  if (!names) return;
  sqlite3_stmt* s = Prepare(InsertDistrict());
  for (int d = 1; d <= 28; ++d) {
    if (!(*names)[d]) continue;
    const std::string& name = *(*names)[d];
    sqlite3_bind_int(s, 1, d);
    sqlite3_bind_text(s, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(s) != SQLITE_DONE) {
      sqlite3_finalize(s);
      Fail();
    }
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
}

void SqliteWriter::WriteConfig(const ConfigRecord& config) {
  sqlite3_stmt* s = Prepare(InsertConfig());
  for (const ConfigEntry& e : ConfigEntries(config)) {
    sqlite3_bind_text(s, 1, e.Key->Key.data(), static_cast<int>(e.Key->Key.size()), SQLITE_TRANSIENT);
    Bind(s, 2, e.Value);
    sqlite3_bind_text(s, 3, e.Key->Group.data(), static_cast<int>(e.Key->Group.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(s) != SQLITE_DONE) {
      sqlite3_finalize(s);
      Fail();
    }
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
}

void SqliteWriter::Finish() {
  Execute("COMMIT");
  if (sqlite3_close(db_) != SQLITE_OK) Fail();
  db_ = nullptr;
}

}  // namespace qv
