// Sync: one sync of a directory into its mirror, and the command around it.
#include "qvdata/Sync.h"

#include <sys/stat.h>
#include <time.h>
// xxHash is compiled in from its header, as the journal's checksums are.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "common/ConfigKeys.h"
#include "common/DistrictFile.h"
#include "common/Journal.h"
#include "platform/DosError.h"
#include "platform/PosixFileSystem.h"
#include "platform/SignalDeferral.h"
#include "qvdata/DirectoryWatch.h"
#include "qvdata/MirrorPostgres.h"
#include "qvdata/MirrorSqlite.h"
#include "qvdata/Progress.h"
#include "qvdata/PropertyReader.h"
#include "qvdata/SourceFiles.h"

namespace qv {

namespace {

constexpr DatabaseNo kDatabases[] = {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales};

// What a file was like when the read began and when it ended: a write by the
// main program between the two changes its size or times, a replacement its
// inode.
struct FileState {
  bool exists = false;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0, changed = 0;  // nanoseconds
  bool operator==(const FileState&) const = default;
};

std::int64_t Nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

std::vector<std::string> WatchedNames() {
  std::vector<std::string> names{kConfigFileName, kDistrictFileName};
  for (const DatabaseNo db : kDatabases) {
    const DatabaseFiles f = GeneratorFileNames(db);
    names.insert(names.end(), {f.index, f.main, f.comment});
  }
  return names;
}

std::vector<FileState> States(const PosixFileSystem& fs) {
  std::vector<FileState> states;
  for (const std::string& name : WatchedNames()) {
    FileState s;
    struct stat st;
    if (::stat(fs.Resolve(name).c_str(), &st) == 0) {
      s = {true, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
    }
    states.push_back(s);
  }
  return states;
}

// Whether a file changed so lately that the main program may be in the
// middle of writing a property: file times are coarse (a few milliseconds),
// so a write in the same tick as the read's end would not show.
bool ChangedLately(const std::vector<FileState>& states) {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  for (const FileState& s : states) {
    // A time ahead of the clock (files copied from a machine whose clock was
    // ahead) says nothing about a write under way.
    const std::int64_t since = Nanoseconds(now) - std::max(s.modified, s.changed);
    if (s.exists && since >= 0 && since < 50'000'000) return true;
  }
  return false;
}

// The digest of a property: its stored bytes, and what else its row is made
// of (the date order, the unit of area, the name of its district).
std::uint64_t PropertyDigest(const PropertyReader::RawRecords& raw, const PropertyParts& parts,
                             const RowContext& context) {
  std::array<std::uint8_t, 4 + 32 + IndexRecord::kSize + MainRecord::kSize + CommentRecord::kSize> buffer{};
  std::size_t n = 0;
  buffer[n++] = static_cast<std::uint8_t>((raw.Index ? 1 : 0) | (raw.Main ? 2 : 0) | (raw.Comment ? 4 : 0));
  buffer[n++] = context.European ? 1 : 0;
  buffer[n++] = context.Metric ? 1 : 0;
  const std::string* name = nullptr;
  if (parts.Index != nullptr && context.DistrictNames != nullptr && parts.Index->District >= 1 &&
      parts.Index->District <= kDistrictCount && (*context.DistrictNames)[parts.Index->District])
    name = &*(*context.DistrictNames)[parts.Index->District];
  const std::size_t nameSize = name != nullptr ? std::min<std::size_t>(name->size(), 31) : 0;
  buffer[n++] = name != nullptr ? static_cast<std::uint8_t>(nameSize + 1) : 0;
  if (name != nullptr) {
    std::memcpy(buffer.data() + n, name->data(), nameSize);
    n += nameSize;
  }
  for (const auto& [bytes, size] : {std::pair{raw.Index, IndexRecord::kSize}, std::pair{raw.Main, MainRecord::kSize},
                                    std::pair{raw.Comment, CommentRecord::kSize}}) {
    if (bytes == nullptr) continue;
    std::memcpy(buffer.data() + n, bytes, size);
    n += size;
  }
  std::uint64_t digest = XXH3_64bits(buffer.data(), n);
  // A name longer than the buffer takes (none is: 28 characters of the PC
  // code page are at most 84 bytes of UTF-8) still counts whole.
  if (name != nullptr && name->size() > nameSize) digest = XXH3_64bits_withSeed(name->data(), name->size(), digest);
  return digest;
}

std::uint64_t RowDigest(const std::vector<FieldValue>& row) {
  std::string bytes;
  for (const FieldValue& v : row) {
    bytes += static_cast<char>(v.kind);
    bytes += std::to_string(v.number);
    bytes += '\0';
    bytes.append(reinterpret_cast<const char*>(&v.real), sizeof v.real);
    bytes += std::to_string(v.text.size());
    bytes += ':';
    bytes += v.text;
  }
  return XXH3_64bits(bytes.data(), bytes.size());
}

// The rows of a small table (districts, configuration) against the mirror's.
// The mirror's digests of a table, walked beside rows in ascending keys:
// what a key's row was, and at the end the rows that are gone.
class DigestWalk {
 public:
  explicit DigestWalk(MirrorDigests digests) : digests_(std::move(digests)) {}
  // The digest the mirror holds for `key` (keys asked for in ascending order).
  std::optional<std::uint64_t> At(std::int64_t key) {
    while (next_ < digests_.size() && digests_[next_].first < key) gone_.push_back(digests_[next_++].first);
    if (next_ < digests_.size() && digests_[next_].first == key) return digests_[next_++].second;
    return std::nullopt;
  }
  // The keys the walk passed without a row, and those after the last.
  std::vector<std::int64_t> Gone() {
    while (next_ < digests_.size()) gone_.push_back(digests_[next_++].first);
    return std::move(gone_);
  }
  bool Empty() const { return digests_.empty(); }

 private:
  MirrorDigests digests_;
  std::size_t next_ = 0;
  std::vector<std::int64_t> gone_;
};

// Whether a row is to be written, counted as changed or new.
bool Differs(const std::optional<std::uint64_t>& held, std::uint64_t digest, SyncCounts& counts) {
  if (!held) {
    ++counts.Added;
    return true;
  }
  if (*held == digest) return false;
  ++counts.Changed;
  return true;
}

// The rows of a small table (districts, configuration) against the mirror's.
void SyncRows(MirrorTarget& target, MirrorTable table, const std::vector<std::pair<std::int64_t, std::vector<FieldValue>>>& rows,
              SyncCounts& counts) {
  DigestWalk old(target.Digests(table));
  target.BeginTable(table, old.Empty());
  for (const auto& [key, row] : rows) {
    const std::uint64_t digest = RowDigest(row);
    if (Differs(old.At(key), digest, counts)) target.Put(key, digest, row);
  }
  for (const std::int64_t key : old.Gone()) {
    target.Remove(key);
    ++counts.Removed;
  }
  target.EndTable();
}

void SyncDatabase(PropertyReader& reader, const RowContext& context, MirrorTarget& target, SyncCounts& counts,
                  Progress& progress, std::uint64_t& done) {
  const MirrorTable table = MirrorTableOf(reader.Database());
  DigestWalk old(target.Digests(table));
  target.BeginTable(table, old.Empty());
  static const std::size_t recordNo = *ColumnIndex("record_no");
  const std::string label(DatabaseKey(reader.Database()));
  PropertyParts parts;
  std::vector<Finding> findings;
  std::vector<FieldValue> row;
  for (std::uint64_t k = 0; k < reader.PropertyCount(); ++k) {
    SignalWatch::EndIfArrived();
    reader.Read(k, parts, findings);
    findings.clear();  // damage is for qvdata check to report
    progress.Advance(++done, label);
    const std::uint64_t digest = PropertyDigest(reader.Raw(), parts, context);
    const auto key = static_cast<std::int64_t>(k);
    if (!Differs(old.At(key), digest, counts)) continue;
    FillPropertyRow(parts, context, row);
    // The row is the property at record k of the files, whatever a damaged
    // index record says of its number.
    row[recordNo] = {FieldValue::Kind::Integer, key, ""};
    target.Put(key, digest, row);
  }
  for (const std::int64_t key : old.Gone()) {
    SignalWatch::EndIfArrived();
    target.Remove(key);
    ++counts.Removed;
  }
  target.EndTable();
}

void Report(std::FILE* out, std::string_view table, const SyncCounts& c) {
  std::fprintf(out, "qvdata: %.*s: %llu changed, %llu new, %llu removed\n", static_cast<int>(table.size()),
               table.data(), static_cast<unsigned long long>(c.Changed), static_cast<unsigned long long>(c.Added),
               static_cast<unsigned long long>(c.Removed));
}

// One attempt: false when the files changed while they were read (the
// transaction rolled back).
bool TrySync(PosixFileSystem& fs, MirrorTarget& target, const std::string& branch, bool showProgress,
             SyncResult& result) {
  const std::vector<FileState> before = States(fs);
  if (ChangedLately(before)) return false;
  result = SyncResult{};
  // Every file is opened before the transaction: a missing one changes nothing.
  const ConfigRecord config = ReadConfig(fs);
  const std::optional<DistrictNameList> districts = ReadDistrictNames(fs);
  std::vector<std::unique_ptr<PropertyReader>> readers;
  std::uint64_t total = 0;
  for (const DatabaseNo db : kDatabases) {
    readers.push_back(std::make_unique<PropertyReader>(fs, db));
    total += readers.back()->PropertyCount();
  }
  RowContext context;
  context.European = config.IsEuropean();
  context.Metric = config.IsMetric();
  context.DistrictNames = districts ? &*districts : nullptr;

  Progress progress(stderr, showProgress, total);
  std::uint64_t done = 0;
  target.Begin(branch);
  try {
    for (std::size_t i = 0; i < readers.size(); ++i) {
      context.Database = readers[i]->Database();
      SyncDatabase(*readers[i], context, target, result.Tables[i], progress, done);
    }
    std::vector<std::pair<std::int64_t, std::vector<FieldValue>>> rows;
    if (districts) {
      for (int d = 1; d <= kDistrictCount; ++d)
        if ((*districts)[d])
          rows.push_back({d, {{FieldValue::Kind::Integer, d, ""}, {FieldValue::Kind::Text, 0, *(*districts)[d]}}});
    }
    SyncRows(target, MirrorTable::Districts, rows, result.Tables[3]);
    rows.clear();
    std::int64_t key = 0;
    for (const ConfigEntry& e : ConfigEntries(config))
      rows.push_back({key++,
                      {{FieldValue::Kind::Text, 0, e.Key->Key}, e.Value, {FieldValue::Kind::Text, 0, std::string(e.Key->Group)}}});
    SyncRows(target, MirrorTable::Config, rows, result.Tables[4]);
    SignalWatch::EndIfArrived();
    if (States(fs) != before) {
      target.Rollback();
      return false;
    }
    target.Commit();
  } catch (...) {
    target.Rollback();
    throw;
  }
  progress.Done();
  return true;
}

}  // namespace

std::unique_ptr<MirrorTarget> OpenMirrorTarget(const std::string& target) {
  if (target.empty()) throw std::invalid_argument("--to needs a SQLite file or a PostgreSQL URI");
  if (target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0)
    return std::make_unique<MirrorPostgres>(target);
  // Any other scheme is a mistake rather than a file name.
  const std::size_t colon = target.find(':');
  if (colon != std::string::npos && colon > 0 && target.find('/') > colon) {
    bool scheme = std::isalpha(static_cast<unsigned char>(target[0])) != 0;
    for (std::size_t i = 1; i < colon; ++i) {
      const char c = target[i];
      scheme = scheme && (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.');
    }
    if (scheme)
      throw std::invalid_argument("--to " + target.substr(0, colon + 1) +
                                  "...: not a target (a SQLite file, or postgresql://...)");
  }
  return std::make_unique<MirrorSqlite>(target);
}

bool IsPlainBranchName(const std::string& branch) {
  if (branch.size() > 63) return false;
  if (!branch.empty() && (branch[0] == '.' || branch[0] == '-')) return false;
  for (const char c : branch)
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '_' && c != '-') return false;
  return true;
}

SyncResult SyncOnce(const std::string& directory, MirrorTarget& target, const std::string& branch,
                    std::FILE* report, bool showProgress) {
  PosixFileSystem fs(directory);
  fs.LockForReading();
  if (fs.Exists(kJournalFileName)) {
    const std::string path = fs.Resolve(kJournalFileName);
    throw DosError(kAccessDenied, path.substr(path.rfind('/') + 1),
                   "an interrupted conversion or import must first be finished by starting qvsetup or qvtest");
  }
  target.Prepare();
  SyncResult result;
  // The main program may be writing: the read is made again until the files
  // stood still through it (for a few seconds at most).
  auto pause = std::chrono::milliseconds(20);
  for (int attempt = 0;; ++attempt) {
    if (TrySync(fs, target, branch, showProgress, result)) break;
    if (attempt == 40)
      throw DosError(kAccessDenied, directory, "the files kept changing while they were read; nothing was synced");
    for (auto waited = std::chrono::milliseconds(0); waited < pause; waited += std::chrono::milliseconds(10)) {
      SignalWatch::EndIfArrived();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pause = std::min(pause * 2, std::chrono::milliseconds(200));
  }
  for (std::size_t i = 0; i < 3; ++i) Report(report, DatabaseKey(kDatabases[i]), result.Tables[i]);
  for (std::size_t i = 3; i < 5; ++i)
    if (result.Tables[i] != SyncCounts{}) Report(report, MirrorTableName(kMirrorTables[i]), result.Tables[i]);
  std::fflush(report);
  return result;
}

int RunSync(const std::string& directory, const SyncOptions& options, std::FILE* report, bool showProgress) {
  if (!IsPlainBranchName(options.Branch))
    throw std::invalid_argument("--branch " + options.Branch +
                                ": not a plain name (letters, digits, '.', '_' and '-', at most 63)");
  // From here a signal ends the sync between two rows, its transaction rolled back.
  const SignalWatch watch;
  try {
    std::unique_ptr<MirrorTarget> target;
    if (!options.Watch) {
      target = OpenMirrorTarget(options.Target);
      SyncOnce(directory, *target, options.Branch, report, showProgress);
      SignalWatch::EndIfArrived();
      return 0;
    }
    DirectoryWatch changes(directory, WatchedNames());
    bool away = false;       // the server was said to be away
    std::string refused;     // the last refusal said (another run, a journal)
    auto pause = std::chrono::milliseconds(500);
    for (bool first = true;; first = false) {
      bool synced = false;
      try {
        if (!target) {
          target = OpenMirrorTarget(options.Target);
        }
        SyncOnce(directory, *target, options.Branch, report, showProgress && first);
        synced = true;
        if (away) std::fprintf(report, "qvdata: %s: the server is back\n", target->Name().c_str());
        away = false;
        refused.clear();
        pause = std::chrono::milliseconds(500);
      } catch (const MirrorUnreachable& e) {
        target.reset();
        if (!away) std::fprintf(report, "qvdata: %s; trying again\n", e.what());
        away = true;
      } catch (const DosError& e) {
        // Another run writes the directory, or a journal waits for qvsetup:
        // said once, tried again when the files change.
        if (e.Report() != refused) std::fprintf(report, "%s; waiting\n", e.Report().c_str());
        refused = e.Report();
      }
      std::fflush(report);
      if (synced) {
        changes.WaitForChange();
      } else {
        // A server away is tried again after a growing pause, and a refusal
        // after a second, sooner when the files change.
        changes.WaitForChange(away ? pause : std::chrono::milliseconds(1000));
        if (away) pause = std::min(pause * 2, std::chrono::milliseconds(30000));
      }
      SignalWatch::EndIfArrived();
    }
  } catch (...) {
    SignalWatch::EndIfArrived();
    throw;
  }
}

}  // namespace qv
