// MirrorSqlite: the mirror's tables and bookkeeping in one SQLite file.
#include "qvdata/MirrorSqlite.h"

#include <sqlite3.h>

#include <cerrno>

#include "platform/DosError.h"

namespace qv {

namespace {

// Parameters are numbered from 1, as SQLite counts them. A date is bound as its text, just like a
// string.
void Bind(sqlite3_stmt* s, int at, const FieldValue& v) {
  switch (v.kind) {
    case FieldValue::Kind::Null: sqlite3_bind_null(s, at); break;
    case FieldValue::Kind::Integer: sqlite3_bind_int64(s, at, v.number); break;
    case FieldValue::Kind::Real: sqlite3_bind_double(s, at, v.real); break;
    case FieldValue::Kind::Text:
    case FieldValue::Kind::Date:
      // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the value may change or
      // go away before the statement is stepped.
      sqlite3_bind_text(s, at, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
      break;
  }
}

void BindText(sqlite3_stmt* s, int at, std::string_view text) {
  sqlite3_bind_text(s, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Builds the list for a VALUES clause: 3 gives "?, ?, ?", and 0 gives an empty string.
std::string Placeholders(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += i == 0 ? "?" : ", ?";
  return s;
}

}  // namespace

MirrorSqlite::MirrorSqlite(std::string path) : path_(std::move(path)) {}

void MirrorSqlite::Open() {
  if (db_ != nullptr) return;
  // Opened only once the sync may go ahead, so that a refused one makes no file.
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when the open fails. The system's error number has
    // to be read from it before the close, which is needed all the same to free it.
    const int err = db_ != nullptr ? sqlite3_system_errno(db_) : 0;
    sqlite3_close(db_);
    db_ = nullptr;
    // A folder that is not there is a path not found, as the other outputs report it.
    if (err == ENOENT) throw DosError(kPathNotFound, path_);
    // With db_ null again, Fail takes the code for a file that cannot be opened and reports access
    // denied.
    Fail();
  }
  // A lock held by another connection is waited for up to 10 seconds; after that the call fails as
  // busy, which Fail reports as access denied.
  sqlite3_busy_timeout(db_, 10000);
}

// The statements go first, because sqlite3_close refuses a connection that still has some. The
// rollback bypasses Execute, whose exception must not leave a destructor.
MirrorSqlite::~MirrorSqlite() {
  FinalizeTable();
  if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db_);
}

// Turns the connection's latest error into an exception, so it has to be called before another
// SQLite call replaces that error.
[[noreturn]] void MirrorSqlite::Fail() {
  const int code = db_ == nullptr ? SQLITE_CANTOPEN : sqlite3_errcode(db_);
  // The low byte of an extended code is its primary code: 517 (busy, snapshot) becomes 5,
  // SQLITE_BUSY.
  switch (code & 0xFF) {
    case SQLITE_NOTADB:
      throw MirrorMismatch(path_ + ": not a SQLite database, so not a mirror of qvdata sync");
    case SQLITE_FULL: throw DosError(kDiskWriteError, path_);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_READONLY: throw DosError(kAccessDenied, path_);
    default: throw DosError(kDiskWriteError, path_);
  }
}

void MirrorSqlite::Execute(const std::string& sql) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
}

sqlite3_stmt* MirrorSqlite::Prepare(const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) Fail();
  return s;
}

// Runs a statement that returns no rows; a row counts as a failure here. The reset makes the
// statement usable again but keeps its values, so they are cleared separately and none carries
// over into the next row.
void MirrorSqlite::Step(sqlite3_stmt* s) {
  if (sqlite3_step(s) != SQLITE_DONE) Fail();
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
}

void MirrorSqlite::Prepare() {
  Open();
  // SQLite does not change this setting inside a transaction, so it comes before BEGIN.
  Execute("PRAGMA synchronous = FULL");
  // The write lock is held from the look at the tables to their creation, so two first syncs
  // cannot both find the file empty. A mismatch thrown below leaves open_ set, and Rollback or the
  // destructor then ends the transaction.
  Execute("BEGIN IMMEDIATE");
  open_ = true;
  // The columns of each table as they stand, in their order.
  const auto columnsOf = [this](std::string_view table) {
    std::vector<std::string> names;
    // A table that does not exist gives no rows, so an empty list means that it is absent.
    sqlite3_stmt* s = Prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid");
    BindText(s, 1, table);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) Fail();
    return names;
  };
  bool any = false;
  for (const MirrorTable t : kMirrorTables) any = any || !columnsOf(MirrorTableName(t)).empty();
  const std::vector<std::string> form = columnsOf(kMirrorFormTable);
  // Tables are created only when none of the mirror's names is taken. If just some exist, the
  // checks below run instead, and an absent table fails them because its column list is empty.
  if (!any && form.empty() && columnsOf(kMirrorRowsTable).empty()) {
    for (const MirrorTable t : kMirrorTables) Execute(CreateMirrorTable(t, SqlDialect::Sqlite));
    for (const DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales})
      Execute(CreatePropertyIndex(db));
    for (const std::string& sql : CreateMirrorBookkeeping(SqlDialect::Sqlite)) Execute(sql);
  } else {
    // Tables of another kind (an export, another program's) are never written.
    const auto mismatch = [this](std::string_view what) {
      return MirrorMismatch(path_ + ": " + std::string(what) + " is not a table of a qvdata sync mirror; nothing was changed");
    };
    for (const MirrorTable t : kMirrorTables) {
      std::vector<std::string> expected;
      for (const MirrorColumn& c : MirrorColumns(t, SqlDialect::Sqlite)) expected.push_back(c.Name);
      // The order counts as well as the names, since Put inserts by position without naming
      // columns.
      if (columnsOf(MirrorTableName(t)) != expected) throw mismatch(MirrorTableName(t));
    }
    if (form != std::vector<std::string>{"form"}) throw mismatch(kMirrorFormTable);
    sqlite3_stmt* s = Prepare(std::string("SELECT form FROM ") + kMirrorFormTable);
    const bool known = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) == kMirrorForm;
    sqlite3_finalize(s);
    if (!known) throw mismatch(kMirrorFormTable);
    if (columnsOf(kMirrorRowsTable) != std::vector<std::string>{"branch", "source", "block", "digests"})
      throw mismatch(kMirrorRowsTable);
  }
  // The commit has to come before the change to WAL, which SQLite refuses inside a transaction.
  Execute("COMMIT");
  open_ = false;
  // Only a mirror is switched to WAL, which changes the file's header.
  Execute("PRAGMA journal_mode = WAL");
}

// Taking the write lock at once keeps other writers out between reading the digests and writing
// the changes that follow from them.
void MirrorSqlite::Begin(const std::string& branch) {
  branch_ = branch;
  Execute("BEGIN IMMEDIATE");
  open_ = true;
  MirrorStep();
}

// Fills blocks_, which Put and Remove then update and EndTable writes back. BeginTable does not
// clear it, so a table's digests are to be loaded before its rows are changed.
MirrorDigests MirrorSqlite::Digests(MirrorTable table) {
  blocks_.Clear();
  sqlite3_stmt* s =
      Prepare(std::string("SELECT block, digests FROM ") + kMirrorRowsTable + " WHERE branch = ? AND source = ?");
  BindText(s, 1, branch_);
  BindText(s, 2, MirrorTableName(table));
  int rc;
  bool sound = true;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const auto* blob = static_cast<const char*>(sqlite3_column_blob(s, 1));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, 1));
    // After the first bad block no more are loaded, but the rows are still read to the end, so
    // that a read error is reported ahead of a mismatch. SQLite gives a null pointer for an empty
    // blob.
    sound = sound && blocks_.Load(sqlite3_column_int64(s, 0), std::string_view(blob != nullptr ? blob : "", size));
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) Fail();
  if (!sound) throw MirrorMismatch(path_ + ": " + kMirrorRowsTable + " holds digests that are not of this program's form");
  return blocks_.Digests();
}

// Finalizing a null statement does nothing, so this may be called repeatedly and with no table
// begun.
void MirrorSqlite::FinalizeTable() {
  for (sqlite3_stmt** s : {&put_, &putDigest_, &remove_, &removeDigest_}) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
}

// `fresh` makes no difference here: the same four statements, prepared once per table, serve a
// first load and later changes.
void MirrorSqlite::BeginTable(MirrorTable table, bool /*fresh*/) {
  FinalizeTable();
  table_ = table;
  const std::string name(MirrorTableName(table));
  put_ = Prepare("INSERT OR REPLACE INTO " + name + " VALUES (" +
                 Placeholders(MirrorColumns(table, SqlDialect::Sqlite).size()) + ")");
  remove_ = Prepare("DELETE FROM " + name + " WHERE branch = ? AND " + std::string(MirrorKeyColumn(table)) + " = ?");
  putDigest_ = Prepare(std::string("INSERT OR REPLACE INTO ") + kMirrorRowsTable + " VALUES (?, ?, ?, ?)");
  removeDigest_ =
      Prepare(std::string("DELETE FROM ") + kMirrorRowsTable + " WHERE branch = ? AND source = ? AND block = ?");
}

void MirrorSqlite::Put(std::int64_t key, std::uint64_t digest, const std::vector<FieldValue>& row) {
  BindText(put_, 1, branch_);
  // The branch holds parameter 1, so row[0] goes to 2; a row of three values fills 2 to 4.
  for (std::size_t i = 0; i < row.size(); ++i) Bind(put_, static_cast<int>(i + 2), row[i]);
  Step(put_);
  // The digest is noted only after the row is stored, and reaches the file in EndTable.
  blocks_.Put(key, digest);
  MirrorStep();
}

void MirrorSqlite::Remove(std::int64_t key) {
  BindText(remove_, 1, branch_);
  Bind(remove_, 2, MirrorKeyValue(table_, key));
  Step(remove_);
  blocks_.Remove(key);
  MirrorStep();
}

void MirrorSqlite::EndTable() {
  for (const auto& [block, blob] : blocks_.TakeChanged()) {
    // An empty blob means that the block's row is to be deleted. Both statements take branch,
    // source and block as their first three parameters, so the binding is shared and only the
    // insert needs a fourth.
    sqlite3_stmt* s = blob.empty() ? removeDigest_ : putDigest_;
    BindText(s, 1, branch_);
    BindText(s, 2, MirrorTableName(table_));
    sqlite3_bind_int64(s, 3, block);
    if (!blob.empty()) sqlite3_bind_blob(s, 4, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    Step(s);
    MirrorStep();
  }
  FinalizeTable();
}

void MirrorSqlite::Commit() {
  FinalizeTable();
  MirrorStep();
  Execute("COMMIT");
  // Cleared only after COMMIT succeeds, so a failed commit can still be rolled back.
  open_ = false;
  MirrorStep();
}

void MirrorSqlite::Rollback() {
  FinalizeTable();
  // The result is ignored: after some errors, such as a full disk, SQLite may have rolled back by
  // itself and then answers ROLLBACK with an error.
  if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  open_ = false;
}

}  // namespace qv
