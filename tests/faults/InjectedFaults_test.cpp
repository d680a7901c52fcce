// Injected faults: every file operation of a whole qvtest run and of a whole
// qvsetup run (the save, the conversion of the three databases, the district
// files) is failed in turn, with each error number that operation can really
// give, on an in-memory directory. Each time the report must carry that number
// and the name of the file the user knows, and every file must stand as the
// programs promise: QVCONFIG.DAT old or new, District.DTA and DISTHELP.DTA each
// old or new, each database wholly converted or wholly unchanged, the qvtest
// databases finished before the failure complete and the one being written
// holding the properties written before it, and no temporary file left.
// The same holds for qvsetup's scripted apply and district names, which
// save and convert through the same steps.
// The failure of an operation whose failure is an answer (qvtest's test whether
// a database exists, the opening of an index file in the conversion) must give
// exactly the run in which that file is missing or cannot be opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/ConfigRecord.h"
#include "common/Database.h"
#include "common/PropertyRecords.h"
#include "data/DeliveredConfig.h"
#include "data/DeliveredDistricts.h"
#include "common/Journal.h"
#include "platform/DosError.h"
#include "platform/testing/FakeConsole.h"
#include "platform/testing/FaultyFileSystem.h"
#include "platform/testing/MemoryFileSystem.h"
#include "setup/SetupCommandLine.h"
#include "setup/SetupSession.h"
#include "testdata/GeneratorRun.h"
#include "tests/support/SetupKeys.h"

namespace qv {
namespace {

using Bytes = MemoryFileSystem::Bytes;
// The files of a directory by their upper-case names.
using Files = std::map<std::string, Bytes>;
using Program = std::function<void(Console&, FileSystem&)>;

constexpr DatabaseNo kOrder[] = {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales};

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

Bytes Encoded(const ConfigRecord& c) {
  const auto b = c.Encode();
  return {b.begin(), b.end()};
}

Files Contents(const MemoryFileSystem& fs) {
  Files f;
  for (const std::string& name : fs.Names()) f[Upper(name)] = *fs.Get(name);
  return f;
}

using Operation = FileOperation;
using Kind = FileOperation::Kind;

// The file a failure of `op` is reported against: for a rename, the file it replaces.
const std::string& Reported(const Operation& op) { return op.kind == Kind::Rename ? op.target : op.file; }

// The error numbers each kind of operation can give.
std::vector<int> CodesFor(Kind kind) {
  if (kind == Kind::Open || kind == Kind::Create)
    return {kFileNotFound, kPathNotFound, kTooManyOpenFiles, kAccessDenied};
  if (kind == Kind::Read) return {kDiskReadError};
  if (kind == Kind::Write) return {kDiskWriteError};
  return {kAccessDenied, kDiskWriteError};  // flush, close, rename, remove
}

struct Outcome {
  enum class End { Completed, RuntimeError, KeysRanOut } end = End::Completed;
  int code = 0;
  std::string file;
  std::string report;
  Files files;
  std::size_t keysLeft = 0;
  std::vector<Operation> log;
  bool faultHit = false;
};

// A directory, the keys typed, and the program run on them.
struct World {
  Files files;
  std::set<std::string> readOnly;  // upper-case names
  std::int64_t freeSpace = 10'000'000;
  std::string keys;
  Program program;
};

Outcome RunWorld(const World& w, long failAt = 0, int code = 0) {
  MemoryFileSystem memory;
  for (const auto& [name, bytes] : w.files) memory.Put(name, bytes);
  for (const std::string& name : w.readOnly) memory.SetReadOnly(name);
  memory.SetFreeSpace(w.freeSpace);
  FaultyFileSystem faulty(memory);
  faulty.FailOperation(failAt, code);
  FakeConsole console;
  console.SetTime({14, 5, 33, 71});  // the generator's seed
  console.Type(w.keys);

  Outcome out;
  try {
    w.program(console, faulty);
  } catch (const DosError& e) {
    out.end = Outcome::End::RuntimeError;
    out.code = e.Code();
    out.file = e.File();
    out.report = e.Report();
  } catch (const InputEnded&) {
    out.end = Outcome::End::KeysRanOut;
  }
  out.files = Contents(memory);
  out.keysLeft = console.KeysLeft();
  out.log = faulty.Log();
  out.faultHit = faulty.Failed();
  return out;
}

// The first difference between two directories, or empty.
std::string Difference(const Files& expected, const Files& actual) {
  for (const auto& [name, bytes] : expected) {
    auto it = actual.find(name);
    if (it == actual.end()) return name + " is missing";
    if (it->second != bytes) return name + " differs";
  }
  for (const auto& [name, bytes] : actual)
    if (!expected.contains(name)) return name + " should not be there";
  return {};
}

// The same end, keys used and files as `expected`: where the failure of an
// operation is an answer, the run must go on as if the file were absent.
std::string SameRun(const Outcome& expected, const Outcome& actual) {
  if (expected.end != actual.end || expected.code != actual.code || expected.file != actual.file)
    return "the run ended otherwise (" + actual.report + ")";
  if (expected.keysLeft != actual.keysLeft) return "the run used other keys";
  return Difference(expected.files, actual.files);
}

std::string ReportProblem(const Outcome& out, int code, const std::string& file) {
  if (out.end != Outcome::End::RuntimeError) return "no runtime error";
  if (out.code != code || out.file != file) return "reported " + out.report;
  const std::string start = "Runtime error " + std::to_string(code) + ": " + file + ": ";
  if (out.report.rfind(start, 0) != 0) return "report reads " + out.report;
  return {};
}

// Counts what the loop below does.
struct Tally {
  long injected = 0;
  long passed = 0;
};

// Fails every operation of the reference run in turn with each of its error
// numbers; `check` tells what is wrong with the outcome of failing operation n
// (counted from 1), or nothing.
Tally InjectEveryFault(const World& world, const Outcome& reference,
                       const std::function<std::string(long, const Operation&, int, const Outcome&)>& check) {
  Tally t;
  for (long n = 1; n <= static_cast<long>(reference.log.size()); ++n) {
    const Operation& op = reference.log[static_cast<std::size_t>(n - 1)];
    const std::string line = op.Text();
    for (int code : CodesFor(op.kind)) {
      SCOPED_TRACE("operation " + std::to_string(n) + " '" + line + "' failed with " + std::to_string(code));
      const Outcome out = RunWorld(world, n, code);
      ++t.injected;
      std::string problem;
      if (!out.faultHit || out.log.size() < static_cast<std::size_t>(n) ||
          out.log[static_cast<std::size_t>(n - 1)] != op) {
        problem = "the run took another course before the fault";
      } else {
        problem = check(n, op, code, out);
      }
      if (problem.empty()) {
        ++t.passed;
      } else {
        ADD_FAILURE() << problem;
      }
    }
  }
  return t;
}

// The index of the first / last logged operation satisfying `pred`, from 1; 0 when none.
long FirstOp(const std::vector<Operation>& log, const std::function<bool(const Operation&)>& pred) {
  for (std::size_t i = 0; i < log.size(); ++i)
    if (pred(log[i])) return static_cast<long>(i + 1);
  return 0;
}
long LastOp(const std::vector<Operation>& log, const std::function<bool(const Operation&)>& pred) {
  for (std::size_t i = log.size(); i > 0; --i)
    if (pred(log[i - 1])) return static_cast<long>(i);
  return 0;
}

// ---------------------------------------------------------------------------
// qvtest

// Old databases for Rentals and Sales, none for Re-calls; `keys` answer the
// two overwrite questions. The budget makes 4 Rentals, 2 Re-calls, 4 Sales.
World QvtestWorld(const std::string& keys) {
  World w;
  w.files[Upper(kConfigFileName)] = Encoded(delivered::DeliveredConfig());
  for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Sales}) {
    const DatabaseFiles f = GeneratorFileNames(db);
    const auto fill = static_cast<std::uint8_t>(0x30 + static_cast<int>(db));
    w.files[Upper(f.main)] = Bytes(2 * MainRecord::kSize, fill);
    w.files[Upper(f.index)] = Bytes(2 * IndexRecord::kSize, fill);
    w.files[Upper(f.comment)] = Bytes(2 * CommentRecord::kSize, fill);
  }
  w.freeSpace = 10 * 550;
  w.keys = keys;
  w.program = [](Console& c, FileSystem& fs) { RunGenerator(c, fs); };
  return w;
}

std::optional<Bytes> FileOf(const Files& files, const std::string& name) {
  auto it = files.find(Upper(name));
  if (it == files.end()) return std::nullopt;
  return it->second;
}

bool IsRecordPrefix(const Bytes& part, const Bytes& whole, std::size_t recordSize) {
  return part.size() % recordSize == 0 && part.size() <= whole.size() &&
         std::equal(part.begin(), part.end(), whole.begin());
}

// Every fault of one qvtest run; the tally of faults injected and passed.
Tally QvtestFaults(const World& world) {
  const Outcome reference = RunWorld(world);
  EXPECT_EQ(reference.end, Outcome::End::Completed) << reference.report;
  EXPECT_EQ(reference.keysLeft, 0u);
  const std::vector<Operation>& log = reference.log;

  struct Span {
    DatabaseFiles names;
    long first = 0;  // the create of its main file; 0 when the database is kept
    long last = 0;   // its last operation
  };
  std::vector<Span> spans;
  for (DatabaseNo db : kOrder) {
    Span s{GeneratorFileNames(db)};
    const auto ofDatabase = [&](const Operation& op) {
      const std::string& file = Reported(op);
      return file == s.names.main || file == s.names.index || file == s.names.comment;
    };
    s.first = FirstOp(log, [&](const Operation& op) { return op.kind == Kind::Create && op.file == s.names.main; });
    s.last = LastOp(log, ofDatabase);
    spans.push_back(s);
  }

  std::map<std::string, Outcome> shadows;  // by main file: the run without it
  const auto check = [&](long n, const Operation& op, int code, const Outcome& out) -> std::string {
    for (const Span& s : spans) {
      if (Reported(op) == s.names.main && (s.first == 0 || n < s.first)) {
        // The existence test: its failure means "no database there".
        if (!shadows.contains(s.names.main)) {
          World without = world;
          without.files.erase(Upper(s.names.main));
          shadows[s.names.main] = RunWorld(without);
        }
        return SameRun(shadows[s.names.main], out);
      }
    }
    if (std::string p = ReportProblem(out, code, Reported(op)); !p.empty()) return p;
    if (FileOf(out.files, kConfigFileName) != FileOf(world.files, kConfigFileName)) return "QVCONFIG.DAT changed";
    std::set<std::string> known = {Upper(kConfigFileName)};
    for (const Span& s : spans) {
      const std::pair<std::string, std::size_t> files[] = {
          {s.names.index, IndexRecord::kSize}, {s.names.main, MainRecord::kSize}, {s.names.comment, CommentRecord::kSize}};
      std::vector<std::size_t> counts;
      for (const auto& file : files) {
        const std::string& name = file.first;
        const std::size_t size = file.second;
        known.insert(Upper(name));
        const auto now = FileOf(out.files, name), before = FileOf(world.files, name),
                   done = FileOf(reference.files, name);
        if (s.first == 0) {
          if (now != before) return name + " of a database kept was touched";
          continue;
        }
        if (n > s.last) {
          if (now != done) return name + " is not complete";
          continue;
        }
        const long created = FirstOp(log, [&](const Operation& o) { return o.kind == Kind::Create && o.file == name; });
        if (n <= created) {
          if (now != before) return name + " was touched before it was made";
          continue;
        }
        if (!now || !IsRecordPrefix(*now, *done, size)) return name + " holds other than the properties written";
        counts.push_back(now->size() / size);
      }
      // The index records of a property go out first, then main, then comment.
      if (counts.size() == 3 && !(counts[0] >= counts[1] && counts[1] >= counts[2]))
        return s.names.main + ": the three files disagree on the properties written";
    }
    for (const auto& [name, bytes] : out.files)
      if (!known.contains(name)) return name + " should not be there";
    return {};
  };

  return InjectEveryFault(world, reference, check);
}

TEST(InjectedFaults, QvtestRun) {
  const struct {
    const char* what;
    std::string keys;
  } cases[] = {{"both old databases overwritten", "Yy"}, {"the old Sales database kept", "Yn"}};
  Tally total;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Tally t = QvtestFaults(QvtestWorld(c.keys));
    EXPECT_EQ(t.passed, t.injected);
    total.injected += t.injected;
    total.passed += t.passed;
  }
  std::cout << "qvtest: " << total.injected << " faults injected, " << total.passed << " passed\n";
  RecordProperty("faults_injected", static_cast<int>(total.injected));
}

// ---------------------------------------------------------------------------
// qvsetup

// Keys of the whole run: mode 3; help line 2; numeric field 1 renamed; areas
// to square metres; the rent ceiling to 1000, the sale ceiling to 900000 and
// the dates to month first; saved; converted; district 1 renamed; both
// district screens accepted; saved.
std::string QvsetupKeys() {
  namespace sk = setup_keys;
  return sk::Start() + sk::Stage(sk::kVariableFieldItems, {{1, "Bedrooms" + sk::kEnter}}, 'n') +
         sk::Stage(sk::kPrinterItems, {{sk::kMetricAreasItem, "Y"}}, 'n') +
         sk::Stage(sk::kDataCheckItems,
                   {{sk::kMaxRentItem, "1000" + sk::kEnter}, {sk::kMaxSalePriceItem, "900000" + sk::kEnter},
                    {sk::kDateOrderItem, "N"}},
                   'n') +
         sk::kSave + "Y" + "Y" + sk::DistrictScreens({{1, "North"}}) + sk::kEnter;
}

// The delivered configuration and district names, an old help screen, and
// the databases of a qvtest run. The Re-calls main file holds one record more
// than its index and a trailing part, which the conversion carries over; or
// there is no Re-calls database, which the conversion passes by.
World QvsetupWorld(bool withRecalls) {
  World w;
  const ConfigRecord config = delivered::DeliveredConfig();
  MemoryFileSystem generated;
  generated.Put(kConfigFileName, Encoded(config));
  generated.SetFreeSpace(10 * 550);
  FakeConsole console;
  console.SetTime({9, 0, 0, 0});
  RunGenerator(console, generated);
  w.files = Contents(generated);
  const DatabaseFiles recalls = GeneratorFileNames(DatabaseNo::Recalls);
  if (withRecalls) {
    Bytes& main = w.files[Upper(recalls.main)];
    main.insert(main.end(), MainRecord::kSize + 7, 0x6E);
  } else {
    for (const std::string& name : {recalls.main, recalls.index, recalls.comment}) w.files.erase(Upper(name));
  }
  w.files[Upper(kDistrictFileName)] = delivered::DeliveredDistrictFile();
  w.files[Upper(kDistrictHelpFileName)] = Bytes(kDistrictHelpSize, 0x2E);
  w.keys = QvsetupKeys();
  w.program = [](Console& c, FileSystem& fs) {
    SetupSession s(c, fs);
    RunSetup(s);
  };
  return w;
}

// Every fault of one qvsetup run; the tally of faults injected and passed.
Tally QvsetupFaults(const World& world) {
  const Outcome reference = RunWorld(world);
  EXPECT_EQ(reference.end, Outcome::End::Completed) << reference.report;
  EXPECT_EQ(reference.keysLeft, 0u);
  const std::vector<Operation>& log = reference.log;

  // The files replaced together, and the operation after which each group
  // stands new on disk: the last rename into one of its files.
  struct Unit {
    std::vector<std::string> files;  // upper-case
    long committed = 0;
  };
  std::vector<Unit> units = {{{Upper(kConfigFileName)}}, {{Upper(kDistrictFileName)}}, {{Upper(kDistrictHelpFileName)}}};
  for (DatabaseNo db : kOrder) {
    const DatabaseFiles f = SetupFileNames(db);
    units.push_back({{Upper(f.index), Upper(f.main)}});
  }
  for (Unit& u : units) {
    u.committed = LastOp(log, [&](const Operation& op) {
      return op.kind == Kind::Rename && std::find(u.files.begin(), u.files.end(), Upper(op.target)) != u.files.end();
    });
    // Every file there is replaced by the run; one that is missing stays so.
    for (const std::string& name : u.files)
      EXPECT_TRUE(!world.files.contains(name) || FileOf(reference.files, name) != FileOf(world.files, name))
          << name << " unchanged by the run";
  }

  // The names the program knows; a temporary name stands for its file.
  std::vector<std::string> known = {kConfigFileName, kDistrictFileName, kDistrictHelpFileName, kJournalFileName};
  for (DatabaseNo db : kOrder) {
    known.push_back(SetupFileNames(db).index);
    known.push_back(SetupFileNames(db).main);
  }
  const auto userName = [&](const std::string& file) {
    // "QVCONFIG.DAT.~qv" (a temporary file being created) and "QVCONFIG.DAT.~qv1" both stand for QVCONFIG.DAT.
    const std::string plain = file.substr(0, file.rfind(kTemporaryMarker));
    for (const std::string& k : known)
      if (Upper(k) == Upper(plain)) return k;
    return file;
  };

  std::map<std::string, Outcome> shadows;  // by index file: the run in which it cannot be opened
  const auto check = [&](long n, const Operation& op, int code, const Outcome& out) -> std::string {
    for (DatabaseNo db : kOrder) {
      const std::string index = SetupFileNames(db).index;
      if (n == FirstOp(log, [&](const Operation& o) { return o.kind == Kind::Open && o.file == index; })) {
        // An index file that does not open: its database is skipped.
        if (!shadows.contains(index)) {
          World locked = world;
          locked.readOnly.insert(Upper(index));
          shadows[index] = RunWorld(locked);
        }
        return SameRun(shadows[index], out);
      }
    }
    if (std::string p = ReportProblem(out, code, userName(Reported(op))); !p.empty()) return p;
    Files expected = world.files;
    // A main file that does not open when the databases are first looked at
    // ends the run in its turn, after the databases before it are converted.
    const bool firstMainOpen = op.kind == Kind::Open && op.file.ends_with("main.dta") &&
                               n == FirstOp(log, [&](const Operation& o) { return o.kind == Kind::Open && o.file == op.file; });
    long committedBefore = 0;
    if (firstMainOpen)
      for (std::size_t u = 3; u < units.size(); ++u)
        if (Upper(op.file) == units[u].files[1])
          for (std::size_t before = 3; before < u; ++before)
            committedBefore = std::max(committedBefore, units[before].committed);
    // The databases are read for the journal before the configuration is
    // saved; a failure there is reported after the save, before anything is
    // converted, so the configuration is new then too.
    const bool ofDatabase = std::any_of(units.begin() + 3, units.end(), [&](const Unit& u) {
      return std::find(u.files.begin(), u.files.end(), Upper(op.file)) != u.files.end();
    });
    const bool beforeSave = n < units[0].committed && ofDatabase;
    if (firstMainOpen || beforeSave) committedBefore = std::max(committedBefore, units[0].committed);
    // The journal itself could not be removed: the next start removes it.
    if (op.kind == Kind::Remove && Upper(op.file) == Upper(kJournalFileName) &&
        out.files.contains(Upper(kJournalFileName)))
      expected[Upper(kJournalFileName)] = out.files.at(Upper(kJournalFileName));
    // The district files go together: a failure after the names took their
    // place keeps the journal and the new help screen, and the next start
    // puts it beside them.
    Files now = out.files;
    if (op.kind == Kind::Rename && Upper(op.target) == Upper(kDistrictHelpFileName)) {
      if (!now.contains(Upper(kJournalFileName))) return "the district files were left apart without a journal";
      MemoryFileSystem next;
      for (const auto& [name, bytes] : now) next.Put(name, bytes);
      FinishInterruptedWork(next, [](const std::string&) {});
      now = Contents(next);
      expected[Upper(kDistrictHelpFileName)] = reference.files.at(Upper(kDistrictHelpFileName));
    }
    for (const Unit& u : units)
      if (n > u.committed || (u.committed > 0 && u.committed <= committedBefore))
        for (const std::string& name : u.files) {
          if (reference.files.contains(name)) {
            expected[name] = reference.files.at(name);
          } else {
            expected.erase(name);
          }
        }
    return Difference(expected, now);
  };

  return InjectEveryFault(world, reference, check);
}

TEST(InjectedFaults, QvsetupRun) {
  const struct {
    const char* what;
    bool withRecalls;
  } cases[] = {{"three databases", true}, {"no Re-calls database", false}};
  Tally total;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Tally t = QvsetupFaults(QvsetupWorld(c.withRecalls));
    EXPECT_EQ(t.passed, t.injected);
    total.injected += t.injected;
    total.passed += t.passed;
  }
  std::cout << "qvsetup: " << total.injected << " faults injected, " << total.passed << " passed\n";
  RecordProperty("faults_injected", static_cast<int>(total.injected));
}

// The same changes as QvsetupKeys types, from the command line: the values
// with --set, then the district names with --districts.
World ScriptedSetupWorld(bool withRecalls) {
  World w = QvsetupWorld(withRecalls);
  w.keys.clear();
  w.program = [](Console&, FileSystem& fs) {
    SetupActions values;
    values.set = {"numeric1_label=Bedrooms", "metric_areas=Y", "max_rent=1000", "max_sale_price=900000",
                  "european_dates=N"};
    SetupActions districts;
    districts.districts = "-";
    std::string names = "North\n";
    for (int d = 2; d <= kDistrictCount; ++d) names += "District " + std::to_string(d) + "\n";
    for (const SetupActions* a : {&values, &districts}) {
      std::istringstream in(names);
      std::ostringstream out, err;
      ASSERT_EQ(RunSetupAction(*a, fs, in, out, err), 0) << err.str();
    }
  };
  return w;
}

TEST(InjectedFaults, ScriptedSetup) {
  Tally total;
  for (const bool withRecalls : {true, false}) {
    SCOPED_TRACE(withRecalls ? "three databases" : "no Re-calls database");
    const Tally t = QvsetupFaults(ScriptedSetupWorld(withRecalls));
    EXPECT_EQ(t.passed, t.injected);
    total.injected += t.injected;
    total.passed += t.passed;
  }
  std::cout << "qvsetup scripted: " << total.injected << " faults injected, " << total.passed << " passed\n";
  RecordProperty("faults_injected", static_cast<int>(total.injected));
}

}  // namespace
}  // namespace qv
