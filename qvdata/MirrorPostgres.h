// MirrorPostgres: the mirror in a PostgreSQL database, through libpq. The
// connection follows libpq's rules (a URI, a Unix socket through ?host=/dir,
// the PG* environment variables, ~/.pgpass); its password is never shown, not
// in the target's name and not in an error. A first load of a table is a COPY
// straight into it; later changes are COPYed into a temporary table and
// merged from there (INSERT ... ON CONFLICT, DELETE ... = ANY), so every value
// travels as data, never as SQL text. Each sync takes a transaction-scoped
// advisory lock on its branch, so two syncs of one branch take turns while
// other branches go on.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qvdata/Mirror.h"

struct pg_conn;
struct pg_result;

namespace qv {

class MirrorPostgres final : public MirrorTarget {
 public:
  // Connects; MirrorUnreachable when the server cannot be reached (or does
  // not let the user in).
  explicit MirrorPostgres(const std::string& uri);
  ~MirrorPostgres() override;
  MirrorPostgres(const MirrorPostgres&) = delete;
  MirrorPostgres& operator=(const MirrorPostgres&) = delete;

  std::string Name() const override { return name_; }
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
  // A statement with its values bound as text ($1, $2, ...); the result is
  // checked and cleared. `rows` receives the rows of a query, each field as
  // text.
  void Exec(const std::string& sql, const std::vector<std::string>& values = {},
            std::vector<std::vector<std::string>>* rows = nullptr);
  void StartCopy(const std::string& sql);
  // Drops the table's key and index before a load into an empty table.
  void DropIndexes();
  void SendCopy(bool all);
  void EndCopy();
  [[noreturn]] void Fail(const std::string& what);
  // Ends a COPY and the transaction under way without keeping anything.
  void Abandon();
  std::string Scrub(std::string text) const;

  pg_conn* conn_ = nullptr;
  std::string name_;
  std::string password_;
  std::string branch_;
  bool open_ = false;     // a transaction is open
  bool copying_ = false;  // a COPY is under way
  MirrorTable table_ = MirrorTable::Rentals;
  bool fresh_ = false;
  bool staged_ = false;  // the table's rows go through a temporary table
  bool rebuild_ = false;  // the key and index are to be built after the load
  std::string buffer_;   // COPY data not yet sent
  std::vector<int> wire_;  // the binary form of each column of the table
  MirrorDigestBlocks blocks_;
  std::vector<std::int64_t> removed_;
};

}  // namespace qv
