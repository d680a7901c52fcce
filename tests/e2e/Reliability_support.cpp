/*
 * Builds the files and key scripts that the reliability tests start from, runs the programs on
 * them, and judges the files a run leaves behind. For qvsetup, FullSetupRun fills in the starting
 * files and keys, CompleteSetupRun plays them to the end to record the final files, and
 * JudgeSetupState then places the state of an interrupted run between those two snapshots, so they
 * must be called in that order. Programs start in one of two ways: RunningProgram feeds keys
 * through a pipe and polls the child, while RunKilledBeforeChange reads keys from a file and steps
 * the child through its system calls with ptrace.
 */
#include "tests/e2e/Reliability_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "common/PropertyRecords.h"
#include "platform/FileSystem.h"

namespace qv::e2e {

namespace fs = std::filesystem;

std::string QvsetupPath() { return std::string(QV_BIN_DIR) + "/qvsetup"; }
std::string QvtestPath() { return std::string(QV_BIN_DIR) + "/qvtest"; }
std::string QvdataPath() { return std::string(QV_BIN_DIR) + "/qvdata"; }

// The row number and seed decide every value, so a row can be recognised after import. For k = 3
// and seed = 5 the row has 1 + 8 % 6 = 3 bedrooms, district 1 + 26 % 28 = 27, area 530, price 1014
// and the remark "ROW 3 OF 5".
std::string ImportRows(int count, int seed) {
  std::string csv = "property_type,floors,bedrooms,district,floor_area,price,furnishing,remark1\n";
  for (int k = 0; k < count; ++k)
    csv += "H,2," + std::to_string(1 + (k + seed) % 6) + "," + std::to_string(1 + (k * 7 + seed) % 28) + "," +
           std::to_string(500 + 10 * k) + "," + std::to_string(1000 + 3 * k + seed) + ",F,ROW " + std::to_string(k) +
           " OF " + std::to_string(seed) + "\n";
  return csv;
}
Bytes DeliveredConfig() { return ReadFileBytes(std::string(QV_SHARE_DIR) + "/QVCONFIG.DAT"); }
Bytes DeliveredDistricts() { return ReadFileBytes(std::string(QV_SHARE_DIR) + "/District.DTA"); }

// Within single quotes the shell interprets nothing, but a single quote cannot appear there
// either. Each one therefore closes the string, adds an escaped quote and opens the string again:
// it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// ---------------------------------------------------------------------------
// Files.

namespace {

// The bytes of a file in one go (the databases of these tests run to tens of
// megabytes, read again after every kill).
Bytes ReadWhole(const std::string& path) {
  // A file that cannot be opened gives the same empty result as an empty file; callers that must
  // tell them apart have to check for existence themselves.
  Bytes bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat st;
  // The size only reserves memory. The loop below reads until end of file, so a size that is out
  // of date does no harm to the result.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  unsigned char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

Snapshot TakeSnapshot(const std::string& dir) {
  Snapshot files;
  // With the error code, a directory that cannot be opened yields an empty snapshot instead of an
  // exception. Subdirectories are listed but not entered.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory(ec)) {
      files[name + "/"] = {};
    } else {
      files[name] = ReadWhole(entry.path().string());
    }
  }
  return files;
}

// Files already in the directory that the snapshot does not name stay there, so the result equals
// the snapshot only when the directory starts out empty.
void PutSnapshot(const std::string& dir, const Snapshot& files) {
  for (const auto& [name, bytes] : files) {
    if (!name.empty() && name.back() == '/') {
      // The trailing slash is only the snapshot's mark for a directory and is cut off: "SUB/"
      // creates "SUB".
      fs::create_directory(dir + "/" + name.substr(0, name.size() - 1));
    } else {
      WriteFileBytes(dir + "/" + name, bytes);
    }
  }
}

// Returns "" when the snapshots are equal. The first pass finds names that are missing or changed,
// the second those present only in the actual snapshot.
std::string Differences(const Snapshot& expected, const Snapshot& actual) {
  std::ostringstream out;
  for (const auto& [name, bytes] : expected) {
    const auto it = actual.find(name);
    if (it == actual.end()) {
      out << name << " missing; ";
    } else if (it->second != bytes) {
      out << name << " differs (" << bytes.size() << " bytes expected, " << it->second.size() << " found); ";
    }
  }
  for (const auto& [name, bytes] : actual)
    if (!expected.count(name)) out << name << " added (" << bytes.size() << " bytes); ";
  return out.str();
}

// Stores the low byte first: 0x1234 at offset 16 puts 0x34 at 16 and 0x12 at 17. at() throws when
// the offset lies outside the buffer, so a wrong offset does not enlarge the record.
void PutWord(Bytes& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<unsigned char>(v & 0xFF);
  b.at(at + 1) = static_cast<unsigned char>(v >> 8);
}

void PutLong(Bytes& b, std::size_t at, std::int32_t v) {
  // Going through the unsigned type makes the shifts work on the plain bit pattern of a negative
  // value: -2 is stored as FE FF FF FF.
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) b.at(at + static_cast<std::size_t>(i)) = static_cast<unsigned char>(u >> (8 * i));
}

const std::vector<StringField>& ConfigStrings() {
  // Built on the first call and kept for the whole process, so the returned reference stays valid.
  static const std::vector<StringField> fields = [] {
    // A field takes one length byte plus its capacity, which is how the offsets follow on: 33 + 1
    // + 45 = 79 is where the next group starts.
    std::vector<StringField> f = {{33, 45}};
    for (std::size_t at = 79; at < 103; at += 4) f.push_back({at, 3});  // the six printer codes
    // Steps of 16 are a length byte and 15 characters; from 108 up to 396 that makes 18 fields.
    for (std::size_t at = 108; at < 396; at += 16) f.push_back({at, 15});  // abbreviations, labels, suffixes
    // 396 + 1 + 26 = 423 and 423 + 1 + 26 = 450, so these last three fields lie directly behind
    // one another.
    f.push_back({396, 26});
    f.push_back({423, 26});
    f.push_back({450, 4});
    return f;
  }();
  return fields;
}

DatabaseNames NamesOf(int d) {
  static const char* const kStem[] = {"RENT", "RECL", "SALE"};
  const std::string stem = kStem[d];
  return {stem + "INDX.DTA", stem + "MAIN.DTA", stem + "COMM.DTA"};
}

// Record k of the three files describes the same property, and the numbers in the records link
// them in the way GeneratedDatabaseFault checks. Adding or moving a call of next() changes every
// value drawn after it.
Database MakeDatabase(int count, std::uint32_t seed) {
  Database db;
  db.index.reserve(static_cast<std::size_t>(count) * IndexRecord::kSize);
  db.main.reserve(static_cast<std::size_t>(count) * MainRecord::kSize);
  db.comment.reserve(static_cast<std::size_t>(count) * CommentRecord::kSize);
  std::uint32_t s = seed;
  auto next = [&s](std::uint32_t n) {
    // A linear congruential generator that wraps at 32 bits. The result comes from the upper half
    // because the low bits of such a generator repeat after short periods. Seed 11 gives s =
    // 1482533944, whose upper half is 22621, so the first price code is 22621 % 256 = 93.
    s = s * 134775813u + 1u;
    return (s >> 16) % n;
  };
  // Expects a value below 100, which all the callers below keep to; 7 becomes "07".
  auto two = [](std::uint32_t v) { return std::string{char('0' + v / 10), char('0' + v % 10)}; };
  for (int k = 0; k < count; ++k) {
    IndexRecord i;
    MainRecord m;
    CommentRecord c;
    // The record number is 16 bits wide, so it wraps for k above 32767, while CommentRecordNo
    // below takes k as it is.
    i.RecordNo = m.RecordNo = static_cast<std::int16_t>(k);
    i.PriceCode = static_cast<std::uint8_t>(next(256));
    i.AreaCode = static_cast<std::uint8_t>(next(256));
    i.District = static_cast<std::uint8_t>(1 + next(28));
    m.FloorArea = static_cast<std::uint16_t>(100 + next(7000));
    m.Price = static_cast<std::int32_t>(next(2000));
    m.CommentRecordNo = k;
    m.EntryDate = two(1 + next(28)) + "/" + two(1 + next(12)) + "/" + two(next(100));
    m.AvailableDate = next(3) == 0 ? std::string("00/00/00") : two(1 + next(28)) + "/" + two(1 + next(12)) + "/93";
    m.Address = "Flat " + std::to_string(k) + ", Harbour Road";
    c.InUse = 1;
    c.Remark1 = "Remark of property " + std::to_string(k);
    c.MainRecordNo = static_cast<std::int16_t>(k);
    const auto ib = i.Encode();
    const auto mb = m.Encode();
    const auto cb = c.Encode();
    db.index.insert(db.index.end(), ib.begin(), ib.end());
    db.main.insert(db.main.end(), mb.begin(), mb.end());
    db.comment.insert(db.comment.end(), cb.begin(), cb.end());
  }
  return db;
}

void PutDatabase(const std::string& dir, int d, const Database& db) {
  const DatabaseNames n = NamesOf(d);
  WriteFileBytes(dir + "/" + n.index, db.index);
  WriteFileBytes(dir + "/" + n.main, db.main);
  WriteFileBytes(dir + "/" + n.comment, db.comment);
}

Database GetDatabase(const std::string& dir, int d) {
  const DatabaseNames n = NamesOf(d);
  // A file that does not exist is returned as empty, the same as in the overload for snapshots, so
  // a database whose files are only partly created can still be handed to GeneratedDatabaseFault.
  return {ReadWhole(dir + "/" + n.index), ReadWhole(dir + "/" + n.main), ReadWhole(dir + "/" + n.comment)};
}

Database GetDatabase(const Snapshot& files, int d) {
  const DatabaseNames n = NamesOf(d);
  auto get = [&](const std::string& name) {
    const auto it = files.find(name);
    return it == files.end() ? Bytes{} : it->second;
  };
  return {get(n.index), get(n.main), get(n.comment)};
}

// Gathers the faults as text rather than stopping at the first check, so one message shows both
// wrong counts and wrong numbering. An empty string means no fault.
std::string GeneratedDatabaseFault(const Database& db, bool complete, std::size_t count) {
  std::ostringstream fault;
  // A write cut short by a kill may leave a part of a record at the end of the
  // file it went to, which readers do not count; a whole database has none.
  if (complete) {
    if (db.index.size() % IndexRecord::kSize) fault << "index holds a part of a record; ";
    if (db.main.size() % MainRecord::kSize) fault << "main file holds a part of a record; ";
    if (db.comment.size() % CommentRecord::kSize) fault << "comment file holds a part of a record; ";
  }
  // The division drops a part of a record at the end, so the loops below decode whole records only
  // and subspan stays within the buffer.
  const std::size_t i = db.index.size() / IndexRecord::kSize;
  const std::size_t m = db.main.size() / MainRecord::kSize;
  const std::size_t c = db.comment.size() / CommentRecord::kSize;
  // Records go to the comment file first, then to the main file, then to the
  // index, which counts the properties: a run cut short leaves each file at
  // most as far as the one before, so the index names only stored properties.
  if (!(c >= m && m >= i)) fault << "record counts " << i << "/" << m << "/" << c << "; ";
  if (complete && !(i == count && m == count && c == count))
    fault << "record counts " << i << "/" << m << "/" << c << " instead of " << count << "; ";
  // Each of the three loops stops at its first wrong record, because one lost or doubled record
  // shifts the numbers of all that follow and would flood the message.
  for (std::size_t k = 0; k < i; ++k) {
    const IndexRecord r = IndexRecord::Decode(std::span(db.index).subspan(k * IndexRecord::kSize, IndexRecord::kSize));
    // The position is narrowed in the same way as the stored number: at position 40000 the
    // expected number is -25536. Without the cast, large databases would be reported as faulty.
    if (r.RecordNo != static_cast<std::int16_t>(k)) {
      fault << "index record " << k << " numbered " << r.RecordNo << "; ";
      break;
    }
  }
  for (std::size_t k = 0; k < m; ++k) {
    const MainRecord r = MainRecord::Decode(std::span(db.main).subspan(k * MainRecord::kSize, MainRecord::kSize));
    if (r.RecordNo != static_cast<std::int16_t>(k) || r.CommentRecordNo != static_cast<std::int32_t>(k)) {
      fault << "main record " << k << " numbered " << r.RecordNo << " / comment " << r.CommentRecordNo << "; ";
      break;
    }
  }
  for (std::size_t k = 0; k < c; ++k) {
    const CommentRecord r =
        CommentRecord::Decode(std::span(db.comment).subspan(k * CommentRecord::kSize, CommentRecord::kSize));
    if (r.MainRecordNo != static_cast<std::int16_t>(k) || r.InUse != 1) {
      fault << "comment record " << k << " belongs to " << r.MainRecordNo << "; ";
      break;
    }
  }
  return fault.str();
}

// ---------------------------------------------------------------------------
// Key scripts.

namespace keys {
namespace sk = setup_keys;
std::string Start() { return sk::Start(); }
std::string NoStages() { return sk::kNoStages; }
std::string ConversionStages() {
  // The first stage is declined and the other two are entered to change their items. The keys form
  // one flat stream, so a key too many or too few here shifts the meaning of everything typed
  // after it.
  return sk::kDecline + sk::Stage(sk::kPrinterItems, {{sk::kMetricAreasItem, "y"}}) +
         sk::Stage(sk::kDataCheckItems, {{sk::kMaxRentItem, "1000" + sk::kEnter}, {sk::kDateOrderItem, "n"}});
}
std::string DistrictEdits() { return sk::DistrictScreens({{1, "Camden"}}); }
}  // namespace keys

// ---------------------------------------------------------------------------
// qvsetup runs and their states.

bool IsTemporary(const std::string& name) { return IsTemporaryName(name); }

// The name must start with the file's own name and the marker, so a temporary file of another
// database does not match. Comparing all the bytes leaves out one that was only partly written.
bool TemporaryHolds(const Snapshot& now, const std::string& name, const Bytes& bytes) {
  const std::string prefix = name + std::string(kTemporaryMarker);
  for (const auto& [n, b] : now)
    if (n.rfind(prefix, 0) == 0 && IsTemporaryName(n) && b == bytes) return true;
  return false;
}

namespace {

// kUnchanged is kept apart from kNew so that a file the run does not alter is not taken as proof
// that a step was done.
enum class State { kOld, kNew, kUnchanged, kNeither };

// Absence counts as a state too. For a file that only the whole run creates, absent now is kOld,
// present with the final bytes is kNew, and present with only some of them is kNeither.
State StateOf(const Snapshot& before, const Snapshot& after, const Snapshot& now, const std::string& name) {
  const auto b = before.find(name), a = after.find(name), n = now.find(name);
  const bool inBefore = b != before.end(), inAfter = a != after.end(), inNow = n != now.end();
  // Once the two presence flags are equal and the file is there now, the other iterator is valid
  // as well; the order of the tests keeps an end iterator from being dereferenced.
  const bool isOld = inNow == inBefore && (!inNow || n->second == b->second);
  const bool isNew = inNow == inAfter && (!inNow || n->second == a->second);
  if (isOld && isNew) return State::kUnchanged;
  if (isOld) return State::kOld;
  if (isNew) return State::kNew;
  return State::kNeither;
}

}  // namespace

// Works in three passes: classify each file known from before or after, sort the remaining names
// into journal, temporary files and strangers, then check that the new files follow the order of
// the run. Needs run.after filled in by CompleteSetupRun.
Judgement JudgeSetupState(const SetupRun& run, const Snapshot& now) {
  Judgement j;
  std::set<std::string> names;
  for (const auto& [n, b] : run.before) names.insert(n);
  for (const auto& [n, b] : run.after) names.insert(n);
  std::map<std::string, State> state;
  for (const std::string& n : names) {
    state[n] = StateOf(run.before, run.after, now, n);
    if (state[n] == State::kNeither) j.fault += n + " is neither the old nor the new file; ";
  }
  int leftovers = 0;
  bool journal = false;
  for (const auto& [n, b] : now) {
    // These names were classified above; only files that belong to neither end of the run are
    // looked at here.
    if (names.count(n)) continue;
    // A temporary file; among them the second link to the old index that a
    // conversion keeps while it renames the index and main files.
    if (n == kJournalName) {
      journal = true;
    } else if (IsTemporary(n)) {
      ++leftovers;
    } else {
      j.fault += "unexpected file " + n + "; ";
    }
  }
  // False for an unchanged file as well as for an old one. The count test comes first so that the
  // lookup does not add an entry for an unknown name.
  const auto isNew = [&](const std::string& n) { return state.count(n) && state[n] == State::kNew; };
  // Compares the two ends of the whole run and not the present state. Files the run does not alter
  // say nothing about how far it came, so the order checks leave them out.
  const auto changes = [&](const std::string& n) {
    const auto b = run.before.find(n), a = run.after.find(n);
    return (b == run.before.end()) != (a == run.after.end()) ||
           (b != run.before.end() && a != run.after.end() && b->second != a->second);
  };

  j.outcome = std::string("config ") + (isNew(kConfigName) ? "new" : "old");
  // The databases: the index and main file of one go together.
  int converted = 0, changing = 0;
  bool gap = false;
  std::string split;
  for (int d = 0; d < 3; ++d) {
    const DatabaseNames n = NamesOf(d);
    // A database that the run leaves as it is counts neither as converted nor as a gap in the
    // order.
    if (!changes(n.index) && !changes(n.main)) continue;
    ++changing;
    const bool index = isNew(n.index), main = isNew(n.main);
    if (changes(n.index) && changes(n.main) && index != main) {
      // The one moment a database is split: between the renames of its two
      // converted files, which follow each other directly. The index has been
      // replaced, and the main file's whole replacement stands beside it.
      if (index && TemporaryHolds(now, n.main, run.after.at(n.main))) {
        split = ", " + n.main.substr(0, 4) + " between its two renames";
      } else {
        j.fault += n.main + " and " + n.index + " are not converted together (index " + (index ? "new" : "old") +
                   ", main " + (main ? "new" : "old") + "); ";
      }
    }
    // A split database counts as converted too. With three databases to change and only the first
    // index renamed, the outcome reads "config new, 1/3 converted, RENT between its two renames".
    if (index || main) {
      if (gap) j.fault += n.main + " converted after an earlier database was not; ";
      ++converted;
      if (!isNew(kConfigName)) j.fault += n.main + " converted before the configuration was saved; ";
    } else {
      // Remembered for the databases that follow: if Rentals is still old and Sales is new, the
      // order was broken and the check above reports it.
      gap = true;
    }
  }
  if (changing > 0)
    j.outcome += ", " + std::to_string(converted) + "/" + std::to_string(changing) + " converted" + split;
  if (changes(kDistrictsName)) {
    j.outcome += std::string(", districts ") + (isNew(kDistrictsName) ? "new" : "old");
    // The district file comes after all the conversions, so finding it new while converted is
    // still below changing means that a step was skipped.
    if (isNew(kDistrictsName) && converted < changing) j.fault += "District.DTA written before the conversion ended; ";
    if (isNew(kDistrictsName) && changes(kConfigName) && !isNew(kConfigName))
      j.fault += "District.DTA written before the save; ";
  }
  if (changes(kDistrictHelpName)) {
    j.outcome += std::string(", help ") + (isNew(kDistrictHelpName) ? "new" : "old");
    if (isNew(kDistrictHelpName) && changes(kDistrictsName) && !isNew(kDistrictsName))
      j.fault += "DISTHELP.DTA written before District.DTA; ";
    // The two go together: apart only with the journal that finishes them.
    if (!isNew(kDistrictHelpName) && changes(kDistrictsName) && isNew(kDistrictsName) && !journal)
      j.fault += "District.DTA new beside the old DISTHELP.DTA with no journal; ";
  }
  // Temporary files and a journal are expected after an interruption; they appear in the outcome
  // for the tallies and are no fault by themselves.
  if (leftovers > 0) j.outcome += ", temporary file left";
  if (journal) j.outcome += ", journal left";
  return j;
}

SetupRun FullSetupRun(int rentals, int recalls, int sales) {
  SetupRun r;
  r.what = "qvsetup, save, conversion of " + std::to_string(rentals) + "/" + std::to_string(recalls) + "/" +
           std::to_string(sales) + " records and district files";
  r.before[kConfigName] = DeliveredConfig();
  r.before[kDistrictsName] = DeliveredDistricts();
  const int counts[] = {rentals, recalls, sales};
  for (int d = 0; d < 3; ++d) {
    // The seeds 11, 12 and 13 give the three databases different contents, so a file written under
    // another database's name shows up as a difference.
    const Database db = MakeDatabase(counts[d], 11u + static_cast<std::uint32_t>(d));
    const DatabaseNames n = NamesOf(d);
    r.before[n.index] = db.index;
    r.before[n.main] = db.main;
    r.before[n.comment] = db.comment;
  }
  // The parts must stand in the order in which the program asks for them. DistrictEdits stops
  // before the help line of its stage, and the closing "\r" accepts it.
  r.keys = keys::Start() + keys::ConversionStages() + keys::Save() + "y" + "y" + keys::DistrictEdits() + "\r";
  return r;
}

std::string CompleteSetupRun(SetupRun& run) {
  TempDir dir;
  PutSnapshot(dir.Path(), run.before);
  const RunResult r = RunWithKeys(Plain(QvsetupPath()), dir.Path(), run.keys);
  // A run stopped at the time limit is reported here too, since it does not end with exit code 0.
  // In that case run.after is left untouched.
  if (r.status.code != 0 || r.status.signaled) return run.what + ": " + r.status.Describe() + "\n" + r.err + r.out;
  run.after = TakeSnapshot(dir.Path());
  // JudgeSetupState takes a new configuration as the sign that the save was done. If the keys
  // changed nothing, each converted database would look as if it came before the save, so such a
  // run is refused here.
  if (run.after.at(kConfigName) == run.before.at(kConfigName)) return run.what + ": the configuration was not saved";
  // The final snapshot is the reference for "new" files; a temporary file in it would become an
  // expected part of every later judgement.
  for (const auto& [name, bytes] : run.after)
    if (IsTemporary(name)) return run.what + ": " + name + " left after a whole run";
  return "";
}

// ---------------------------------------------------------------------------
// Programs.

std::string ExitStatus::Describe() const {
  // Tested before the signal because Wait ends an overdue program with SIGKILL, so both flags are
  // normally set and the time limit is the real cause.
  if (timedOut) return "still running at the time limit";
  if (signaled) return "ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  return "exit code " + std::to_string(code);
}

namespace {

ExitStatus FromWaitStatus(int status) {
  // A status that is neither an exit nor a death by signal keeps the defaults: code -1 and not
  // signaled.
  ExitStatus s;
  if (WIFSIGNALED(status)) {
    s.signaled = true;
    s.signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    s.code = WEXITSTATUS(status);
  }
  return s;
}

// The pointers refer to the strings in args, which must outlive the result and stay unmodified
// until the exec. The closing null pointer is what the exec functions use to find the end.
std::vector<char*> ArgvOf(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

std::string ReadText(const std::string& path) {
  const Bytes b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

}  // namespace

Launch Plain(const std::string& binary) { return Launch{{binary}, {}}; }

RunningProgram::RunningProgram(const Launch& launch, const std::string& dir) {
  // A program that ended while keys are still typed must not take the test with it.
  ::signal(SIGPIPE, SIG_IGN);
  // Close-on-exec removes the child's copies of both pipe ends when the program starts; only
  // descriptor 0, made by dup2, stays open. If the program kept a write end of its own input, it
  // would not see end of file after CloseKeys.
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string out = output_ / "stdout";
  const std::string err = output_ / "stderr";
  std::vector<char*> argv = ArgvOf(launch.argv);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Failures in the child can only reach the test as exit codes: 126 for the preparation, 127
    // for the exec. _exit is used so that the child does not run the test process's exit handlers
    // or flush its copied buffers.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    // Runs in the child after the change of directory, so whatever it does to the working
    // directory or user rights leaves the test process alone. The output files below are opened
    // with the rights it leaves.
    if (launch.inDirectory) launch.inDirectory();
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0) ::_exit(126);
    ::dup2(pipeFds[0], 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[0]);
  // Only the write end stays with the test. With the read end closed on this side, writing fails
  // once the program has gone instead of filling a pipe that nobody reads.
  keys_ = pipeFds[1];
}

RunningProgram::~RunningProgram() {
  CloseKeys();
  // A child that was already waited for must not be killed, because its process number may belong
  // to another process by then. Otherwise the wait after the kill removes the zombie.
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
  }
}

void RunningProgram::Type(const std::string& keys) {
  std::size_t done = 0;
  // A write may take only part of the keys, so the loop continues from where it stopped. After
  // CloseKeys the descriptor is -1 and typing does nothing.
  while (keys_ >= 0 && done < keys.size()) {
    const ssize_t n = ::write(keys_, keys.data() + done, keys.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the program has gone; its status tells why
    done += static_cast<std::size_t>(n);
  }
}

void RunningProgram::CloseKeys() {
  if (keys_ >= 0) ::close(keys_);
  // Marks the pipe as closed, so that a second call, or the destructor, does not close a
  // descriptor number that has been reused since.
  keys_ = -1;
}

// Polls every 2 ms and checks for the end of the program first. If it has ended, this call reaps
// it and keeps the status, which Wait then returns.
bool RunningProgram::WaitUntilWaitingForKey(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  const std::string proc = "/proc/" + std::to_string(pid_) + "/syscall";
  while (std::chrono::steady_clock::now() < end) {
    if (status_) return false;
    int st;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = FromWaitStatus(st);
      return false;
    }
    // "0 0x0 ..." is read(0, ...): blocked for the next key.
    std::istringstream fields(ReadText(proc));
    // The first field is the system call number, the second its first argument in hexadecimal.
    // Number 0 is read on x86-64. For a process that is not blocked the file holds just "running",
    // so the second extraction fails and polling goes on.
    std::string number, fd;
    if (fields >> number >> fd && number == "0" && fd == "0x0") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

void RunningProgram::Signal(int number) {
  if (!status_) ::kill(pid_, number);
}

ExitStatus RunningProgram::Wait(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls return the status kept from the first time.
  if (status_) return *status_;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = FromWaitStatus(st);
      return *status_;
    }
    // Checked after the poll, so even a timeout of zero looks once whether the program has ended.
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(pid_, SIGKILL);
  int st;
  ::waitpid(pid_, &st, 0);
  status_ = FromWaitStatus(st);
  // Set after the conversion, which builds a fresh status and would otherwise clear the flag.
  status_->timedOut = true;
  return *status_;
}

std::string RunningProgram::Out() const { return ReadText(output_ / "stdout"); }
std::string RunningProgram::Err() const { return ReadText(output_ / "stderr"); }

RunResult RunWithKeys(const Launch& launch, const std::string& dir, const std::string& input,
                      std::chrono::milliseconds timeout) {
  // Output goes to files, so the program cannot stall on a full output pipe while keys are still
  // being written. Closing the keys gives it end of file, and the output is read after Wait, when
  // it is complete.
  RunningProgram p(launch, dir);
  p.Type(input);
  p.CloseKeys();
  RunResult r;
  r.status = p.Wait(timeout);
  r.out = p.Out();
  r.err = p.Err();
  return r;
}

// A nonzero exit code alone is not a crash here; a caller that expects success has to check it
// separately.
std::string CrashOrHang(const RunResult& r) {
  if (r.status.timedOut) return "hang: " + r.status.Describe();
  if (r.status.signaled) return "crash: " + r.status.Describe();
  // Sanitizer reports are searched for in the text because such a run need not end by a signal:
  // undefined behaviour reports, for instance, let the program go on by default.
  for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "terminate called"})
    if (r.err.find(report) != std::string::npos) return std::string("crash: ") + report + " on stderr";
  return "";
}

// ---------------------------------------------------------------------------
// The tracer.

namespace {

// The address is valid only in the traced process, so the string is read through its memory file.
// At most 255 bytes are taken, up to the first null, and only the last path component is returned;
// "?" stands for a string that could not be read.
std::string TraceeString(pid_t pid, std::uint64_t address) {
  std::string s;
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return "?";
  char buffer[256];
  const ssize_t n = ::pread(mem, buffer, sizeof buffer - 1, static_cast<off_t>(address));
  ::close(mem);
  if (n <= 0) return "?";
  buffer[n] = '\0';
  s = buffer;
  const auto slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

// Whether the system call about to be made changes a file; its description.
std::optional<std::string> FileChange(pid_t pid, const __ptrace_syscall_info& info) {
  const auto nr = static_cast<long>(info.entry.nr);
  const auto* a = info.entry.args;
  // Descriptors 0 to 2 are the standard streams. Leaving them out keeps screen output from
  // shifting the numbering of the file changes.
  const auto isFileFd = [&] { return static_cast<long>(a[0]) > 2; };
  switch (nr) {
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
    case SYS_pwritev2:
      if (!isFileFd()) return std::nullopt;
      // Only for these two calls is the third argument a number of bytes; for the vector forms it
      // is the number of buffers, so no size is given.
      return "write fd " + std::to_string(a[0]) + (nr == SYS_write || nr == SYS_pwrite64 ? ", " + std::to_string(a[2]) + " bytes" : "");
    case SYS_openat:
      // An open without these flags changes nothing by itself. With O_CREAT it is counted even
      // when the file already exists, so the count depends on the flags and not on what is on the
      // disk.
      if (!(a[2] & (O_CREAT | O_TRUNC))) return std::nullopt;
      return "create " + TraceeString(pid, a[1]);
#ifdef SYS_open
    case SYS_open:
      // The older calls have no directory descriptor in front, so their arguments stand one place
      // earlier than in the "at" forms. The #ifdefs are there because some architectures offer
      // only the newer calls.
      if (!(a[1] & (O_CREAT | O_TRUNC))) return std::nullopt;
      return "create " + TraceeString(pid, a[0]);
#endif
#ifdef SYS_creat
    case SYS_creat: return "create " + TraceeString(pid, a[0]);
#endif
#ifdef SYS_rename
    case SYS_rename: return "rename " + TraceeString(pid, a[0]) + " -> " + TraceeString(pid, a[1]);
#endif
    case SYS_renameat:
    // The arguments are directory, old name, directory, new name, hence positions 1 and 3.
    case SYS_renameat2: return "rename " + TraceeString(pid, a[1]) + " -> " + TraceeString(pid, a[3]);
#ifdef SYS_unlink
    case SYS_unlink: return "remove " + TraceeString(pid, a[0]);
#endif
    case SYS_unlinkat: return "remove " + TraceeString(pid, a[1]);
#ifdef SYS_link
    case SYS_link: return "link " + TraceeString(pid, a[1]);
#endif
    case SYS_linkat: return "link " + TraceeString(pid, a[3]);
    case SYS_ftruncate: return "truncate fd " + std::to_string(a[0]);
    case SYS_truncate: return "truncate " + TraceeString(pid, a[0]);
    case SYS_fallocate: return "allocate fd " + std::to_string(a[0]);
    default: return std::nullopt;
  }
}

// Whether the system call about to be made sets a file's mode or owner; how
// (by name or through a descriptor) and on what.
std::optional<std::string> AttributeChange(pid_t pid, const __ptrace_syscall_info& info) {
  // Kept apart from FileChange so that setting a mode or owner does not move the number at which a
  // run is killed.
  const auto nr = static_cast<long>(info.entry.nr);
  const auto* a = info.entry.args;
  switch (nr) {
#ifdef SYS_chmod
    case SYS_chmod: return "by name chmod " + TraceeString(pid, a[0]);
#endif
#ifdef SYS_chown
    case SYS_chown: return "by name chown " + TraceeString(pid, a[0]);
#endif
#ifdef SYS_lchown
    case SYS_lchown: return "by name lchown " + TraceeString(pid, a[0]);
#endif
    case SYS_fchmodat: return "by name fchmodat " + TraceeString(pid, a[1]);
    case SYS_fchownat: {
      const std::string name = TraceeString(pid, a[1]);
      // With AT_EMPTY_PATH and an empty name the call acts on the descriptor itself, so it is
      // listed with fchown rather than as a change by name.
      if ((a[4] & AT_EMPTY_PATH) != 0 && name.empty()) return "by descriptor fchownat fd " + std::to_string(a[0]);
      return "by name fchownat " + name;
    }
    case SYS_fchmod: return "by descriptor fchmod fd " + std::to_string(a[0]);
    case SYS_fchown: return "by descriptor fchown fd " + std::to_string(a[0]);
    default: return std::nullopt;
  }
}

}  // namespace

TracedRun RunKilledBeforeChange(const std::string& binary, const std::string& dir, const std::string& input,
                                long killAt) {
  return RunKilledBeforeChange(std::vector<std::string>{binary}, dir, input, killAt);
}

TracedRun RunKilledBeforeChange(const std::vector<std::string>& args, const std::string& dir,
                                const std::string& input, long killAt, int signal) {
  TracedRun run;
  TempDir scratch;
  // The keys come from a regular file because this process is busy stepping the child and could
  // not feed a pipe as well. The file lies in its own directory, so it does not appear in
  // snapshots of dir.
  WriteFileBytes(scratch / "keys", Bytes(input.begin(), input.end()));
  const std::string keysFile = scratch / "keys";
  // The child uses execv, which does not search PATH, so the first argument must be a path to the
  // program.
  std::vector<char*> argv = ArgvOf(args);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int in = ::open(keysFile.c_str(), O_RDONLY);
    const int null = ::open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // The leak checker of a sanitizer build refuses to run under a tracer and
    // would fail the run at its end.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already in the environment are kept and this one is joined on with a colon:
    // "halt_on_error=1" becomes "halt_on_error=1:detect_leaks=0".
    const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    // After asking to be traced the child stops itself, which gives the parent time to set the
    // trace options before the exec.
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(125);
    ::raise(SIGSTOP);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // If the first wait does not report that stop, the child failed while preparing; its exit code
  // is returned with no changes counted.
  int st = 0;
  if (::waitpid(pid, &st, 0) != pid || !WIFSTOPPED(st)) {
    run.status = FromWaitStatus(st);
    return run;
  }
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC));
  // The signal to hand to the program when it is next resumed, 0 for none. It is cleared after
  // each resume so that one signal is delivered only once.
  int pass = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
    pass = 0;
    if (::waitpid(pid, &st, 0) != pid) break;
    if (WIFEXITED(st) || WIFSIGNALED(st)) {
      run.status = FromWaitStatus(st);
      break;
    }
    if (!WIFSTOPPED(st)) continue;
    const int sig = WSTOPSIG(st);
    // The 0x80 bit comes from PTRACE_O_TRACESYSGOOD and tells a system call stop from an ordinary
    // SIGTRAP. Only the started process is followed, so changes made by processes it starts are
    // not counted.
    if (sig == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) continue;
      // The child stops on entry to and on return from a system call. Taking only the entry counts
      // a call once, and at that point the kernel has not yet carried it out.
      if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
      if (const auto attribute = AttributeChange(pid, info)) run.attributes.push_back(*attribute);
      if (const auto change = FileChange(pid, info)) {
        ++run.changes;
        run.log.push_back(*change);
        // With killAt 3 the log holds three lines but only the first two changes reached the disk.
        // The count is at least 1 here, so killAt 0 does not match.
        if (run.changes == killAt) {
          // SIGKILL ends the child at once and the next wait reports it. Another signal shows up
          // as a stop of its own and is handed on through pass, so the run continues and killed
          // stays false.
          run.killed = signal == SIGKILL;
          ::kill(pid, signal);
        }
      }
    } else if (sig != SIGTRAP && sig != SIGSTOP) {
      pass = sig;  // a signal of the program's own goes on to it
    }
  }
  return run;
}

bool TracingAvailable() {
  // The probe runs once per process and its answer is kept.
  static const bool available = [] {
    TempDir dir;
    // The shell's built-in echo writes to descriptor 1, which is not counted, so the two opens
    // that create f and g give the two changes asked for below.
    const TracedRun r = RunKilledBeforeChange("/bin/sh", dir.Path(), "echo x >f; echo y >g\n", 0);
    return !r.status.signaled && r.status.code == 0 && r.changes >= 2;
  }();
  return available;
}

// ---------------------------------------------------------------------------
// Permissions.

namespace {

bool OpensForWriting(const std::string& path) {
  // Opened without creating or truncating, so the probe leaves the file's contents alone. It shows
  // what the system really permits, which mode bits do not tell for root.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// Returns the raw status from system(), which callers compare only with 0. Paths must already be
// quoted with ShellQuote.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

}  // namespace

ReadOnlyFile::ReadOnlyFile(std::string path, Kind kind) : path_(std::move(path)) {
  // Permission bits do not hold root back, so they are enough for kEnforced only when the tests
  // run as another user.
  if (kind == kAttribute || ::geteuid() != 0) {
    ::chmod(path_.c_str(), 0444);
    how_ = "chmod 444";
    struct stat st;
    // 0222 covers the three write bits. Root can open the file regardless of them, so for root
    // only the bits are checked; for other users an attempt to open it must fail as well.
    done_ = ::stat(path_.c_str(), &st) == 0 && (st.st_mode & 0222) == 0 &&
            (::geteuid() == 0 || !OpensForWriting(path_));
    return;
  }
  if (Shell("chattr +i " + ShellQuote(path_)) == 0) {
    // how_ records which method took effect; the destructor compares these exact strings to choose
    // what to undo, so both places must change together.
    how_ = "chattr +i";
  } else if (Shell("mount --bind " + ShellQuote(path_) + " " + ShellQuote(path_)) == 0) {
    how_ = "read-only bind mount";
    // The file is first mounted over itself and then made read-only in a second step. The result
    // of this command is not looked at, since the open attempt below decides whether it worked.
    Shell("mount -o remount,ro,bind " + ShellQuote(path_));
  }
  done_ = !how_.empty() && !OpensForWriting(path_);
}

// An immutable or mounted file cannot be deleted, so this object must be destroyed before the
// directory that holds the file is removed. After chmod the mode becomes 0644, whatever it was
// before.
ReadOnlyFile::~ReadOnlyFile() {
  if (how_ == "chmod 444") ::chmod(path_.c_str(), 0644);
  if (how_ == "chattr +i") Shell("chattr -i " + ShellQuote(path_));
  if (how_ == "read-only bind mount") Shell("umount " + ShellQuote(path_));
}

std::optional<std::vector<std::string>> UnprivilegedPrefix() {
  // An empty prefix means that commands can run as they are, whereas nullopt means that the test
  // cannot be done; callers must keep the two apart.
  if (::geteuid() != 0) return std::vector<std::string>{};
  const std::vector<std::string> prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  // Tries the switch with a harmless command first. The options repeat those in prefix and must
  // stay the same, or the probe would vouch for a different command.
  if (Shell("setpriv --reuid=65534 --regid=65534 --clear-groups true") != 0) return std::nullopt;
  return prefix;
}

}  // namespace qv::e2e
