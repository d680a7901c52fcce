// MirrorSqlite: the mirror in a SQLite database file (WAL, so that reports
// read it while a sync writes; synchronous FULL, so that a commit is on disk).
// A transaction is BEGIN IMMEDIATE: two syncs into one file take turns.
#pragma once

#include <string>

#include "qvdata/Mirror.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qv {

class MirrorSqlite final : public MirrorTarget {
 public:
  // The file is opened (or created) by Prepare; DosError when it cannot be.
  explicit MirrorSqlite(std::string path);
  ~MirrorSqlite() override;
  MirrorSqlite(const MirrorSqlite&) = delete;
  MirrorSqlite& operator=(const MirrorSqlite&) = delete;

  std::string Name() const override { return path_; }
  void Prepare() override;
  void Begin(const std::string& branch) override;
  MirrorDigests Digests(MirrorTable table) override;
  void BeginTable(MirrorTable table, bool fresh) override;
  void Put(std::int64_t key, std::uint64_t digest, const std::vector<FieldValue>& row) override;
  void Remove(std::int64_t key) override;
  void EndTable() override;
  void Commit() override;
  void Rollback() override;

 private:
  void Open();
  void Execute(const std::string& sql);
  sqlite3_stmt* Prepare(const std::string& sql);
  void Step(sqlite3_stmt* s);
  void FinalizeTable();
  [[noreturn]] void Fail();

  std::string path_;
  sqlite3* db_ = nullptr;
  std::string branch_;
  bool open_ = false;  // a transaction is open
  MirrorTable table_ = MirrorTable::Rentals;
  MirrorDigestBlocks blocks_;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* putDigest_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  sqlite3_stmt* removeDigest_ = nullptr;
};

}  // namespace qv
