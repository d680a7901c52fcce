// Mirror: the tables of a sync's target, built from the export's column table.
#include "qvdata/Mirror.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "common/ConfigKeys.h"

namespace qv {

// Turns the export's column table into the tables of a sync's target and keeps the digests of
// their rows in blocks. CreateMirrorTable takes its columns and their order from MirrorColumns, so
// a change there reaches the SQL as well. MirrorDigestBlocks is filled by Load, changed by Put and
// Remove, and read out by TakeChanged, which hands over the touched blocks as blobs in the same
// layout that Load reads. MirrorStep stands apart and counts its own calls across the whole
// process.
MirrorTable MirrorTableOf(DatabaseNo db) {
  switch (db) {
    case DatabaseNo::Rentals: return MirrorTable::Rentals;
    case DatabaseNo::Recalls: return MirrorTable::Recalls;
    case DatabaseNo::Sales: break;
  }
  return MirrorTable::Sales;
}

std::string_view MirrorTableName(MirrorTable table) {
  switch (table) {
    case MirrorTable::Rentals: return DatabaseKey(DatabaseNo::Rentals);
    case MirrorTable::Recalls: return DatabaseKey(DatabaseNo::Recalls);
    case MirrorTable::Sales: return DatabaseKey(DatabaseNo::Sales);
    case MirrorTable::Districts: return DistrictsTable();
    case MirrorTable::Config: break;
  }
  return ConfigTable();
}

std::vector<MirrorColumn> MirrorColumns(MirrorTable table, SqlDialect dialect) {
  std::vector<MirrorColumn> columns{{"branch", "TEXT NOT NULL"}};
  if (table == MirrorTable::Districts) {
    columns.push_back({"code", "INTEGER NOT NULL"});
    columns.push_back({"name", "TEXT"});
  } else if (table == MirrorTable::Config) {
    columns.push_back({"key", "TEXT NOT NULL"});
    columns.push_back({"value", ConfigValueIsText(dialect) ? "TEXT" : ""});
    columns.push_back({"section", "TEXT"});
  } else {
    for (const PropertyColumn& c : PropertyColumns()) {
      std::string type(SqlType(c, dialect));
      // The record number is part of the primary key, so the export's type gets the constraint
      // added here.
      if (c.Name == "record_no") type += " NOT NULL";
      columns.push_back({c.Name, type});
    }
  }
  return columns;
}

std::string_view MirrorKeyColumn(MirrorTable table) {
  if (table == MirrorTable::Districts) return "code";
  if (table == MirrorTable::Config) return "key";
  return "record_no";
}

// Each column ends in a comma because the key clause always follows. Districts give (branch TEXT
// NOT NULL, code INTEGER NOT NULL, name TEXT, PRIMARY KEY (branch, code)).
std::string CreateMirrorTable(MirrorTable table, SqlDialect dialect) {
  std::string sql = "CREATE TABLE " + std::string(MirrorTableName(table)) + " (";
  for (const MirrorColumn& c : MirrorColumns(table, dialect)) {
    sql += c.Name;
    if (!c.Type.empty()) sql += " " + c.Type;
    sql += ", ";
  }
  return sql + "PRIMARY KEY (branch, " + std::string(MirrorKeyColumn(table)) + "))";
}

std::vector<std::string> CreateMirrorBookkeeping(SqlDialect dialect) {
  // Block numbers are 64-bit here. PostgreSQL's INTEGER holds only 32 bits, while SQLite's takes
  // all 64.
  const std::string big = dialect == SqlDialect::Postgres ? "BIGINT" : "INTEGER";
  return {std::string("CREATE TABLE ") + kMirrorFormTable + " (form INTEGER NOT NULL)",
          std::string("INSERT INTO ") + kMirrorFormTable + " VALUES (" + std::to_string(kMirrorForm) + ")",
          std::string("CREATE TABLE ") + kMirrorRowsTable + " (branch TEXT NOT NULL, source TEXT NOT NULL, block " +
              big + " NOT NULL, digests " + (dialect == SqlDialect::Postgres ? "BYTEA" : "BLOB") +
              " NOT NULL, PRIMARY KEY (branch, source, block))"};
}

FieldValue MirrorKeyValue(MirrorTable table, std::int64_t key) {
  if (table == MirrorTable::Config) {
    const auto& keys = ConfigKeys();
    // A configuration key is kept as its index in ConfigKeys, so reordering that list would change
    // what stored keys mean. An index out of range gives an empty text instead of reading past the
    // end.
    const std::string text = key >= 0 && static_cast<std::size_t>(key) < keys.size()
                                 ? keys[static_cast<std::size_t>(key)].Key
                                 : std::string();
    return {FieldValue::Kind::Text, 0, text};
  }
  return {FieldValue::Kind::Integer, key, ""};
}

namespace {

void PutLittleEndian(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint64_t GetLittleEndian(std::string_view in) {
  std::uint64_t v = 0;
  // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
  // higher bytes.
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{static_cast<unsigned char>(in[static_cast<std::size_t>(i)])} << (8 * i);
  return v;
}

}  // namespace

void MirrorDigestBlocks::Clear() {
  blocks_.clear();
  changed_.clear();
}

// A blob is the block's rows in order, each its key and its digest, 8 bytes
// each, little-endian.
bool MirrorDigestBlocks::Load(std::int64_t block, std::string_view blob) {
  // A row takes 16 bytes, so 32 bytes are two rows and 40 are refused.
  if (blob.size() % 16 != 0) return false;
  auto& rows = blocks_[block];
  for (std::size_t at = 0; at < blob.size(); at += 16) {
    const auto key = static_cast<std::int64_t>(GetLittleEndian(blob.substr(at, 8)));
    // Key 130 belongs to block 2 (130 / 64), which holds 128 to 191; under another block number
    // the blob is refused. Rows read before the refusal stay in the block.
    if (key / kRowsPerBlock != block) return false;
    rows.emplace_back(key, GetLittleEndian(blob.substr(at + 8, 8)));
  }
  return true;
}

MirrorDigests MirrorDigestBlocks::Digests() const {
  MirrorDigests digests;
  // The map yields its blocks in ascending order and each block's keys lie within its own range,
  // so joining them keeps the keys ascending.
  for (const auto& [block, rows] : blocks_) digests.insert(digests.end(), rows.begin(), rows.end());
  return digests;
}

void MirrorDigestBlocks::Put(std::int64_t key, std::uint64_t digest) {
  const std::int64_t block = key / kRowsPerBlock;
  auto& rows = blocks_[block];
  // The search needs the block's rows in ascending keys; inserting at the place found keeps them
  // so.
  const auto at = std::lower_bound(rows.begin(), rows.end(), std::pair{key, std::uint64_t{0}},
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (at != rows.end() && at->first == key) at->second = digest;
  else rows.insert(at, {key, digest});
  // Only a repeat of the last block is skipped here, which is enough to keep the list short for
  // keys that come in order. TakeChanged removes the other duplicates.
  if (changed_.empty() || changed_.back() != block) changed_.push_back(block);
}

void MirrorDigestBlocks::Remove(std::int64_t key) {
  const std::int64_t block = key / kRowsPerBlock;
  auto& rows = blocks_[block];
  const auto at = std::find_if(rows.begin(), rows.end(), [key](const auto& r) { return r.first == key; });
  if (at != rows.end()) rows.erase(at);
  // The block is marked even if the key was not in it.
  if (changed_.empty() || changed_.back() != block) changed_.push_back(block);
}

std::vector<std::pair<std::int64_t, std::string>> MirrorDigestBlocks::TakeChanged() {
  std::sort(changed_.begin(), changed_.end());
  changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
  std::vector<std::pair<std::int64_t, std::string>> out;
  for (const std::int64_t block : changed_) {
    std::string blob;
    // A block whose last row was removed yields an empty blob, the sign that its bookkeeping row
    // is to be deleted.
    for (const auto& [key, digest] : blocks_[block]) {
      PutLittleEndian(blob, static_cast<std::uint64_t>(key));
      PutLittleEndian(blob, digest);
    }
    out.emplace_back(block, std::move(blob));
  }
  changed_.clear();
  return out;
}

void MirrorStep() {
  // The environment is read once, at the first call. An unset variable or a text that is no number
  // gives 0, which turns the counting off.
  static const long killAt = [] {
    const char* v = std::getenv("QVDATA_SYNC_KILL_AT_STEP");
    return v != nullptr ? std::strtol(v, nullptr, 10) : 0L;
  }();
  static long step = 0;
  if (killAt > 0 && ++step == killAt) ::kill(::getpid(), SIGKILL);
}

}  // namespace qv
