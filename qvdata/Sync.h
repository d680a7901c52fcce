// Sync: `qvdata sync`, a mirror of a directory's three databases, district
// names and configuration in a SQLite file or a PostgreSQL database, kept up
// change by change. Each sync reads the files under the directory's run lock
// shared (never during a conversion, an import or a qvtest run; never over a
// journal of unfinished work), takes the digest of every property's stored
// bytes, and writes only the rows whose digest differs from the mirror's
// bookkeeping, with the new bookkeeping, in one transaction. The main program
// writes without the lock: a read during which the files changed is thrown
// away and made again, so every row comes from one steady state of the files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "qvdata/Mirror.h"

namespace qv {

// The mirror when --to is not given: a SQLite file in the directory.
inline constexpr const char* kDefaultMirror = "quorvel-mirror.sqlite";

struct SyncOptions {
  std::string Target = kDefaultMirror;
  std::string Branch;
  bool Watch = false;
};

// What one sync changed in a table.
struct SyncCounts {
  std::uint64_t Changed = 0, Added = 0, Removed = 0;
  bool operator==(const SyncCounts&) const = default;
};
struct SyncResult {
  SyncCounts Tables[5];  // in the order of kMirrorTables
};

// The target a TARGET names: a PostgreSQL URI (postgresql:// or postgres://)
// or a SQLite file path; std::invalid_argument for another URI scheme.
std::unique_ptr<MirrorTarget> OpenMirrorTarget(const std::string& target);
// Whether `branch` is a plain name: letters, digits, '.', '_' and '-', not
// beginning with '.' or '-', at most 63 characters (empty: no branch given).
bool IsPlainBranchName(const std::string& branch);

// One sync of the files of `directory` into `target`; one line per database
// (and per other table that changed) on `report`. Throws DosError (a file
// that cannot be read, another run writing the directory, a journal),
// MirrorMismatch, MirrorUnreachable, SignalArrived (the transaction rolled
// back).
SyncResult SyncOnce(const std::string& directory, MirrorTarget& target, const std::string& branch,
                    std::FILE* report, bool showProgress);

// The whole command: checks the options, syncs once, and with Watch follows
// the directory until a signal ends it. Returns the exit code of a normal end.
int RunSync(const std::string& directory, const SyncOptions& options, std::FILE* report, bool showProgress);

}  // namespace qv
