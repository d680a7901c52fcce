// Mirror: what `qvdata sync` keeps in its target, whatever the target is. The
// tables are the sqlite export's (SqlTables), each with the column `branch`
// first and a primary key that begins with it, so that several directories
// share one database; the mirror's own bookkeeping is two tables beside them:
// `qvdata_mirror` (the form of the mirror) and `qvdata_mirror_digests` (per
// branch, table and row, the digest of what the row was made from). A target
// (SQLite file, PostgreSQL server) writes a sync's changes and the new
// bookkeeping in one transaction.
//
// The bookkeeping keeps the digests in blocks of 64 rows (`qvdata_mirror_digests`:
// branch, source table, block, and the block's digests as one blob), so that a
// first load writes 512 bookkeeping rows for 32,767 properties rather than
// 32,767, and one changed property still rewrites one bookkeeping row.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/Database.h"
#include "common/PropertyFields.h"
#include "qvdata/SqlTables.h"

namespace qv {

// The tables of the mirror, in the order a sync writes them.
enum class MirrorTable { Rentals, Recalls, Sales, Districts, Config };
inline constexpr MirrorTable kMirrorTables[] = {MirrorTable::Rentals, MirrorTable::Recalls, MirrorTable::Sales,
                                                 MirrorTable::Districts, MirrorTable::Config};
MirrorTable MirrorTableOf(DatabaseNo db);

std::string_view MirrorTableName(MirrorTable table);

struct MirrorColumn {
  std::string Name;
  std::string Type;  // empty: untyped (SQLite's config value)
};
// The columns of a table: `branch`, then the export's columns in their order.
std::vector<MirrorColumn> MirrorColumns(MirrorTable table, SqlDialect dialect);
// The column after `branch` in the key: record_no, code or key.
std::string_view MirrorKeyColumn(MirrorTable table);
// CREATE TABLE of the table, and of the bookkeeping (without semicolons).
std::string CreateMirrorTable(MirrorTable table, SqlDialect dialect);
std::vector<std::string> CreateMirrorBookkeeping(SqlDialect dialect);
inline constexpr const char* kMirrorFormTable = "qvdata_mirror";
inline constexpr const char* kMirrorRowsTable = "qvdata_mirror_digests";
// The form of the mirror this program writes, kept in qvdata_mirror.
inline constexpr int kMirrorForm = 1;

// The key value of bookkeeping key `key` in the table's key column: the
// record number or district code itself, the configuration's key text.
FieldValue MirrorKeyValue(MirrorTable table, std::int64_t key);

// The digests of one table of one branch, (key, digest) in ascending keys.
using MirrorDigests = std::vector<std::pair<std::int64_t, std::uint64_t>>;

// The digests of one table of one branch, in blocks, as a target keeps them:
// loaded from the blocks' blobs, changed row by row, and the blocks that
// changed written back (an empty block is removed).
class MirrorDigestBlocks {
 public:
  static constexpr std::int64_t kRowsPerBlock = 64;
  void Clear();
  // A block as stored; false for a blob that is not one.
  bool Load(std::int64_t block, std::string_view blob);
  MirrorDigests Digests() const;
  void Put(std::int64_t key, std::uint64_t digest);
  void Remove(std::int64_t key);
  // The blocks changed since the load: (block, blob), an empty blob for a
  // block to remove; the changes are forgotten.
  std::vector<std::pair<std::int64_t, std::string>> TakeChanged();

 private:
  std::map<std::int64_t, std::vector<std::pair<std::int64_t, std::uint64_t>>> blocks_;
  std::vector<std::int64_t> changed_;
};

// A target whose tables are there but are not a mirror of this form (exit 65).
class MirrorMismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A server that cannot be reached, or a connection lost (exit 75).
class MirrorUnreachable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
inline constexpr int kExitMirrorMismatch = 65;
inline constexpr int kExitServerUnreachable = 75;  // EX_TEMPFAIL: try again later

// The target of a sync. Begin opens the transaction (and takes the branch's
// lock where the target has one); every Put and Remove of the tables and the
// bookkeeping then belong to it until Commit. Rollback (or the destructor)
// drops what it holds.
class MirrorTarget {
 public:
  virtual ~MirrorTarget() = default;
  // The target as it may be shown: a PostgreSQL URI without its password.
  virtual std::string Name() const = 0;
  // Creates the mirror's tables where there are none; MirrorMismatch when
  // tables are there but not in the mirror's form.
  virtual void Prepare() = 0;
  virtual void Begin(const std::string& branch) = 0;
  // The bookkeeping of the branch's rows of `table`, in ascending keys.
  virtual MirrorDigests Digests(MirrorTable table) = 0;
  // A table's changes: BeginTable, the rows to insert or replace (`row`
  // holds the export's columns, without the branch) and the keys to remove,
  // then EndTable. `fresh`: the branch has no row of the table yet.
  virtual void BeginTable(MirrorTable table, bool fresh) = 0;
  virtual void Put(std::int64_t key, std::uint64_t digest, const std::vector<FieldValue>& row) = 0;
  virtual void Remove(std::int64_t key) = 0;
  virtual void EndTable() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
};

// A step of a sync's transaction. For the kill tests: when the environment
// names a step in QVDATA_SYNC_KILL_AT_STEP, the process kills itself there
// (SIGKILL, nothing cleaned up), as a power loss or an OOM kill would end it.
void MirrorStep();

}  // namespace qv
