// The real programs on the real disk: the files they replace keep their mode,
// owner and links under any umask, a read-only file stays untouched, a second
// run in the same directory changes nothing, and two spellings of one name
// lead both programs to the same file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/Reliability_support.h"
#include "tests/e2e/Tmux_support.h"

namespace qv::e2e {
namespace {

namespace fsys = std::filesystem;

const std::string kSave = "2\nk\r" + keys::NoStages() + keys::Save() + "n";
const std::string kConvert = keys::Start() + keys::ConversionStages() + keys::Save() + "y" + "n";
const std::string kDistricts = keys::Start() + keys::NoStages() + "x" + "y" + keys::DistrictEdits() + "\r";

struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

Launch WithUmask(const std::string& program, mode_t mask) {
  Launch l = Plain(program);
  l.inDirectory = [mask] { ::umask(mask); };
  return l;
}

void PutFiles(const TempDir& dir) {
  PutSnapshot(dir.Path(), {{kConfigName, DeliveredConfig()}, {kDistrictsName, DeliveredDistricts()}});
  for (int d = 0; d < 3; ++d) PutDatabase(dir.Path(), d, MakeDatabase(20 + d, static_cast<std::uint32_t>(d + 1)));
}

// One file a run replaces: the keys that replace it.
struct Replaced {
  const char* what;
  std::string keys;
  std::string file;
};

TEST(FilesKept, ReplacedFilesKeepTheirModeOwnerAndLinksUnderAnyUmask) {
  const Replaced replaced[] = {
      {"save", kSave, kConfigName}, {"conversion", kConvert, "RENTMAIN.DTA"}, {"district write", kDistricts, kDistrictsName}};
  const bool root = ::geteuid() == 0;
  for (const Replaced& r : replaced) {
    for (mode_t mask : {mode_t{022}, mode_t{077}}) {
      SCOPED_TRACE(std::string(r.what) + ", umask " + std::to_string(mask));
      {
        // Group-writable, of another owner and group where this run may set them.
        TempDir dir;
        PutFiles(dir);
        ::chmod((dir / r.file).c_str(), 0660);
        if (root) {
          ASSERT_EQ(::chown((dir / r.file).c_str(), 2, 1), 0);
        }
        const struct stat before = StatOf(dir / r.file);
        const RunResult run = RunWithKeys(WithUmask(QvsetupPath(), mask), dir.Path(), r.keys);
        ASSERT_EQ(run.status.code, 0) << run.err;
        const struct stat after = StatOf(dir / r.file);
        EXPECT_EQ(after.st_mode & 07777, 0660u);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not rewritten
        // A file the run makes anew gets 0666 less the umask.
        if (r.file == kDistrictsName) {
          EXPECT_EQ(StatOf(dir / kDistrictHelpName).st_mode & 07777, 0666 & ~mask);
        }
      }
      {
        // A symbolic link to a file elsewhere: the link stays, its target is replaced.
        TempDir dir, shared;
        PutFiles(dir);
        fsys::rename(dir / r.file, shared / r.file);
        const Bytes old = TakeSnapshot(shared.Path()).at(r.file);
        fsys::create_symlink(shared / r.file, dir / r.file);
        const RunResult run = RunWithKeys(WithUmask(QvsetupPath(), mask), dir.Path(), r.keys);
        ASSERT_EQ(run.status.code, 0) << run.err;
        EXPECT_TRUE(S_ISLNK(StatOf(dir / r.file).st_mode));
        EXPECT_NE(TakeSnapshot(shared.Path()).at(r.file), old);
        EXPECT_EQ(TakeSnapshot(shared.Path()).size(), 1u);
        for (const auto& [name, bytes] : TakeSnapshot(dir.Path())) EXPECT_FALSE(IsTemporary(name)) << name;
      }
      {
        // A second hard link sees the new contents.
        TempDir dir, other;
        PutFiles(dir);
        ASSERT_EQ(::link((dir / r.file).c_str(), (other / "second").c_str()), 0);
        const ino_t inode = StatOf(dir / r.file).st_ino;
        const RunResult run = RunWithKeys(WithUmask(QvsetupPath(), mask), dir.Path(), r.keys);
        ASSERT_EQ(run.status.code, 0) << run.err;
        EXPECT_EQ(StatOf(dir / r.file).st_ino, inode);
        EXPECT_EQ(TakeSnapshot(other.Path()).at("second"), TakeSnapshot(dir.Path()).at(r.file));
        for (const auto& [name, bytes] : TakeSnapshot(dir.Path())) EXPECT_FALSE(IsTemporary(name)) << name;
      }
      {
        // Read-only: error 5 and nothing changed.
        TempDir dir;
        PutFiles(dir);
        ::chmod((dir / r.file).c_str(), 0444);
        const Snapshot before = TakeSnapshot(dir.Path());
        const RunResult run = RunWithKeys(WithUmask(QvsetupPath(), mask), dir.Path(), r.keys);
        EXPECT_EQ(run.status.code, 5) << run.err;
        if (r.file != "RENTMAIN.DTA") {
          EXPECT_EQ(TakeSnapshot(dir.Path()), before);
        } else {
          // The configuration was saved before the conversion was asked for.
          Snapshot after = TakeSnapshot(dir.Path());
          EXPECT_EQ(after.at("RENTMAIN.DTA"), before.at("RENTMAIN.DTA"));
          EXPECT_EQ(after.at("RENTINDX.DTA"), before.at("RENTINDX.DTA"));
        }
      }
    }
  }
}

// qvdata import --replace over Rentals: the three files it replaces keep their
// mode, owner and links as a conversion's do; a file or a directory that cannot
// be replaced ends it with error 5 and nothing changed.
TEST(FilesKept, AnImportKeepsModeOwnerAndLinksOrChangesNothing) {
  const char* kRentalFiles[] = {"RENTINDX.DTA", "RENTMAIN.DTA", "RENTCOMM.DTA"};
  TempDir rows;
  const std::string csv = ImportRows(12, 5);
  WriteFileBytes(rows / "rows.csv", Bytes(csv.begin(), csv.end()));
  const auto importer = [&](mode_t mask) {
    Launch l = WithUmask(QvdataPath(), mask);
    l.argv = {QvdataPath(), "import", "--database", "rentals", "--replace", rows / "rows.csv"};
    return l;
  };
  Snapshot imported;  // the three files as an import into a plain directory makes them
  {
    TempDir dir;
    PutFiles(dir);
    const RunResult run = RunWithKeys(importer(022), dir.Path(), "");
    ASSERT_EQ(run.status.code, 0) << run.err;
    for (const char* f : kRentalFiles) imported[f] = TakeSnapshot(dir.Path()).at(f);
  }
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void(const TempDir& dir, const TempDir& other)> arrange;
    int code;
    std::function<void(const TempDir& dir, const TempDir& other)> check;
  };
  std::map<std::string, struct stat> before;  // of the files a case arranged
  const Case cases[] = {
      {"group-writable files of another owner",
       [&](const TempDir& dir, const TempDir&) {
         for (const char* f : kRentalFiles) {
           ::chmod((dir / f).c_str(), 0660);
           if (root) {
             ASSERT_EQ(::chown((dir / f).c_str(), 2, 1), 0);
           }
           before[f] = StatOf(dir / f);
         }
       },
       0,
       [&](const TempDir& dir, const TempDir&) {
         for (const char* f : kRentalFiles) {
           const struct stat after = StatOf(dir / f);
           EXPECT_EQ(after.st_mode & 07777, 0660u) << f;
           EXPECT_EQ(after.st_uid, before[f].st_uid) << f;
           EXPECT_EQ(after.st_gid, before[f].st_gid) << f;
           EXPECT_NE(after.st_ino, before[f].st_ino) << f << " replaced, not rewritten";
           EXPECT_EQ(TakeSnapshot(dir.Path()).at(f), imported.at(f)) << f;
         }
       }},
      {"a comment file that is a symbolic link to a file elsewhere",
       [&](const TempDir& dir, const TempDir& other) {
         fsys::rename(dir / "RENTCOMM.DTA", other / "RENTCOMM.DTA");
         fsys::create_symlink(other / "RENTCOMM.DTA", dir / "RENTCOMM.DTA");
       },
       0,
       [&](const TempDir& dir, const TempDir& other) {
         EXPECT_TRUE(S_ISLNK(StatOf(dir / "RENTCOMM.DTA").st_mode));
         EXPECT_EQ(TakeSnapshot(other.Path()), (Snapshot{{"RENTCOMM.DTA", imported.at("RENTCOMM.DTA")}}));
       }},
      {"an index with a second hard link",
       [&](const TempDir& dir, const TempDir& other) {
         ASSERT_EQ(::link((dir / "RENTINDX.DTA").c_str(), (other / "second").c_str()), 0);
         before["RENTINDX.DTA"] = StatOf(dir / "RENTINDX.DTA");
       },
       0,
       [&](const TempDir& dir, const TempDir& other) {
         EXPECT_EQ(StatOf(dir / "RENTINDX.DTA").st_ino, before["RENTINDX.DTA"].st_ino);
         EXPECT_EQ(TakeSnapshot(other.Path()).at("second"), imported.at("RENTINDX.DTA"));
         EXPECT_EQ(TakeSnapshot(dir.Path()).at("RENTMAIN.DTA"), imported.at("RENTMAIN.DTA"));
       }},
      {"a read-only main file", [](const TempDir& dir, const TempDir&) { ::chmod((dir / "RENTMAIN.DTA").c_str(), 0444); },
       5, {}},
      {"a directory that cannot take a new file",
       [](const TempDir& dir, const TempDir&) { ::chmod(dir.Path().c_str(), 0555); }, 5, {}},
  };
  for (const Case& c : cases) {
    for (mode_t mask : {mode_t{022}, mode_t{077}}) {
      SCOPED_TRACE(std::string(c.what) + ", umask " + std::to_string(mask));
      TempDir dir, other;
      PutFiles(dir);
      c.arrange(dir, other);
      const Snapshot start = TakeSnapshot(dir.Path());
      const RunResult run = RunWithKeys(importer(mask), dir.Path(), "");
      ::chmod(dir.Path().c_str(), 0700);
      EXPECT_EQ(run.status.code, c.code) << run.err;
      if (c.check) {
        c.check(dir, other);
      } else {
        EXPECT_NE(run.err.find("Runtime error 5: RENTMAIN.DTA: "), std::string::npos) << run.err;
        EXPECT_EQ(TakeSnapshot(dir.Path()), start) << Differences(start, TakeSnapshot(dir.Path()));
      }
      for (const auto& [name, bytes] : TakeSnapshot(dir.Path())) {
        EXPECT_FALSE(IsTemporary(name)) << name;
        EXPECT_NE(name, kJournalName);
      }
    }
  }
}

// A directory without any write permission bit (for the superuser too): the
// save and the conversion rewrite the files in place, with no journal and no
// temporary file, to the same bytes as elsewhere.
TEST(FilesKept, ADirectoryThatCannotBeWrittenGetsItsFilesRewrittenInPlace) {
  TempDir reference;
  PutFiles(reference);
  ASSERT_EQ(RunWithKeys(Plain(QvsetupPath()), reference.Path(), kConvert).status.code, 0);
  TempDir dir;
  PutFiles(dir);
  ::chmod(dir.Path().c_str(), 0555);
  const RunResult run = RunWithKeys(Plain(QvsetupPath()), dir.Path(), kConvert);
  ::chmod(dir.Path().c_str(), 0700);
  EXPECT_EQ(run.status.code, 0) << run.err;
  EXPECT_EQ(TakeSnapshot(dir.Path()), TakeSnapshot(reference.Path()));
}

// While one run works in a directory (here waiting at its first question), a
// second run of either program changes nothing and says why.
TEST(FilesKept, ASecondRunFindsTheDirectoryInUse) {
  TempDir dir;
  PutFiles(dir);
  RunningProgram first(Plain(QvsetupPath()), dir.Path());
  ASSERT_TRUE(first.WaitUntilWaitingForKey());
  const Snapshot before = TakeSnapshot(dir.Path());
  for (const auto& [program, keys] : {std::pair{QvtestPath(), std::string("yyy")}, std::pair{QvsetupPath(), kSave}}) {
    SCOPED_TRACE(program);
    const RunResult second = RunWithKeys(Plain(program), dir.Path(), keys);
    EXPECT_EQ(second.status.code, 5);
    EXPECT_NE(second.err.find("Runtime error 5: "), std::string::npos) << second.err;
    EXPECT_NE(second.err.find(": the directory is in use by another run"), std::string::npos) << second.err;
    EXPECT_EQ(TakeSnapshot(dir.Path()), before);
  }
  {
    // An import as well, before it reads a row.
    TempDir rows;
    const std::string csv = ImportRows(3, 1);
    WriteFileBytes(rows / "rows.csv", Bytes(csv.begin(), csv.end()));
    Launch importer = Plain(QvdataPath());
    importer.argv = {QvdataPath(), "import", "--database", "sales", "--replace", rows / "rows.csv"};
    const RunResult second = RunWithKeys(importer, dir.Path(), "");
    EXPECT_EQ(second.status.code, 5);
    EXPECT_NE(second.err.find(": the directory is in use by another run"), std::string::npos) << second.err;
    EXPECT_EQ(TakeSnapshot(dir.Path()), before);
  }
  // Nor do the runs that only read: the files may be half written.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"export", "-o", "out"},
                                              std::vector<std::string>{"check"}}) {
    SCOPED_TRACE("qvdata " + args.front());
    Launch reader = Plain(QvdataPath());
    reader.argv = {QvdataPath()};
    reader.argv.insert(reader.argv.end(), args.begin(), args.end());
    const RunResult second = RunWithKeys(reader, dir.Path(), "");
    EXPECT_EQ(second.status.code, 5);
    EXPECT_EQ(second.out, "");
    EXPECT_NE(second.err.find("Runtime error 5: "), std::string::npos) << second.err;
    EXPECT_NE(second.err.find(": the directory is in use by another run\n"), std::string::npos) << second.err;
    EXPECT_EQ(TakeSnapshot(dir.Path()), before);
  }
  first.Type(kSave);
  first.CloseKeys();
  EXPECT_EQ(first.Wait().code, 0);
}

// An export under way (held by SIGSTOP while it writes) shares the directory
// with a check and another export, but a run that writes finds it in use and
// changes nothing.
TEST(FilesKept, AnExportSharesTheDirectoryWithReadersOnly) {
  TempDir dir;
  PutSnapshot(dir.Path(), {{kConfigName, DeliveredConfig()}, {kDistrictsName, DeliveredDistricts()}});
  Launch generator = Plain(QvtestPath());
  generator.argv = {QvtestPath(), "--properties", "81919", "--seed", "3", "--yes"};
  ASSERT_EQ(RunWithKeys(generator, dir.Path(), "").status.code, 0);
  Launch exporter = Plain(QvdataPath());
  exporter.argv = {QvdataPath(), "export", "--format", "sqlite", "-o", "first.sqlite"};
  RunningProgram first(exporter, dir.Path());
  const auto underWay = [&] {
    for (const auto& [name, bytes] : TakeSnapshot(dir.Path()))
      if (name.rfind(".first.sqlite.", 0) == 0) return true;
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!underWay() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(first.Pid(), SIGSTOP);
  ASSERT_TRUE(underWay()) << first.Err();

  struct Case {
    std::vector<std::string> argv;
    int code;
  };
  const Case cases[] = {
      {{QvdataPath(), "check"}, 0},
      {{QvdataPath(), "export", "--format", "jsonl", "-o", "second.jsonl"}, 0},
      {{QvtestPath(), "--yes"}, 5},
      {{QvsetupPath(), "--set", "max_rent=60000"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.front() + " " + c.argv[1]);
    Launch second = Plain(c.argv.front());
    second.argv = c.argv;
    const Snapshot before = TakeSnapshot(dir.Path());
    const RunResult r = RunWithKeys(second, dir.Path(), "");
    EXPECT_EQ(r.status.code, c.code) << r.err;
    if (c.code == 5) {
      EXPECT_NE(r.err.find(": the directory is in use by another run"), std::string::npos) << r.err;
      EXPECT_EQ(TakeSnapshot(dir.Path()), before);
    }
  }
  EXPECT_TRUE(FileExists(dir / "second.jsonl"));
  ::kill(first.Pid(), SIGCONT);
  EXPECT_EQ(first.Wait().code, 0) << first.Err();
  EXPECT_TRUE(FileExists(dir / "first.sqlite"));
}

// RENTMAIN.DTA and rentmain.dta side by side: both programs take the
// upper-case one (the first in byte order) and warn; the other stays as it was.
TEST(FilesKept, TwoSpellingsOfOneNameLeadBothProgramsToTheSameFile) {
  TempDir dir;
  PutFiles(dir);
  const Database other = MakeDatabase(7, 99);
  PutSnapshot(dir.Path(), {{"rentindx.dta", other.index}, {"rentmain.dta", other.main}});
  const Snapshot before = TakeSnapshot(dir.Path());

  const RunResult setup = RunWithKeys(Plain(QvsetupPath()), dir.Path(), kConvert);
  ASSERT_EQ(setup.status.code, 0) << setup.err;
  EXPECT_NE(setup.err.find("several files are spelt RENTMAIN.DTA (RENTMAIN.DTA rentmain.dta); using RENTMAIN.DTA"),
            std::string::npos)
      << setup.err;
  Snapshot now = TakeSnapshot(dir.Path());
  EXPECT_NE(now.at("RENTMAIN.DTA"), before.at("RENTMAIN.DTA"));
  EXPECT_EQ(now.at("rentmain.dta"), before.at("rentmain.dta"));
  EXPECT_EQ(now.at("rentindx.dta"), before.at("rentindx.dta"));

  const RunResult generate = RunWithKeys(Plain(QvtestPath()), dir.Path(), "ynn");
  ASSERT_EQ(generate.status.code, 0) << generate.err;
  EXPECT_NE(generate.err.find("using RENTMAIN.DTA"), std::string::npos) << generate.err;
  const Snapshot after = TakeSnapshot(dir.Path());
  EXPECT_NE(after.at("RENTMAIN.DTA"), now.at("RENTMAIN.DTA"));
  EXPECT_EQ(after.at("rentmain.dta"), before.at("rentmain.dta"));
  EXPECT_EQ(after.at("rentindx.dta"), before.at("rentindx.dta"));
}

// In a real terminal: a database that cannot be converted (its main file
// shorter than its index) shows its progress text on row 17 with no record
// number left from the database converted before it.
TEST(FilesKept, ARowSeventeenWithoutTheNumberOfTheDatabaseBefore) {
  TempDir dir;
  PutFiles(dir);
  Snapshot files = TakeSnapshot(dir.Path());
  files.at("RECLMAIN.DTA").resize(2 * 315);
  PutSnapshot(dir.Path(), files);
  TmuxSession t(ShellQuote(QvsetupPath()), dir.Path());
  ASSERT_TRUE(t.WaitForText("Input required video mode")) << t.Dump();
  t.SendScript(kConvert);
  ASSERT_EQ(t.WaitForExit(std::chrono::seconds(30)), 100) << t.Dump();
  const std::string screen = t.Dump();
  const auto at = screen.find("Converting Re-Call Files Record #");
  ASSERT_NE(at, std::string::npos) << screen;
  const std::string rest = screen.substr(at + 33, screen.find('\n', at) - at - 33);
  EXPECT_EQ(rest.find_first_not_of(' '), std::string::npos) << "row 17 shows '" << rest << "'";
}

// No program sets a file's mode or owner by its name, where a name swapped
// for a link in the meantime would hand over another file: every attribute
// of the configuration, the databases, the journal, the district files, an
// import and the exports goes through a descriptor of the file made. Seen in
// the system calls of whole runs over files that already exist.
TEST(FilesKept, NoAttributeIsEverSetByName) {
  if (!TracingAvailable()) GTEST_SKIP() << "system calls of a child cannot be traced here (ptrace refused)";
  SetupRun setup = FullSetupRun(20, 5, 12);
  ASSERT_EQ(CompleteSetupRun(setup), "");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    bool replaces;  // a file is replaced, so some attribute is set
  } runs[] = {
      {"qvsetup: save, conversion and district names", {QvsetupPath()}, setup.keys, true},
      {"qvtest over existing databases", {QvtestPath(), "--yes", "--properties", "50"}, "", false},
      {"qvdata import --replace",
       {QvdataPath(), "import", "--database", "rentals", "--replace", "-"},
       ImportRows(60, 2),
       true},
      {"qvdata export csv --force", {QvdataPath(), "export", "--force", "-o", "."}, "", true},
      {"qvdata export sqlite --force", {QvdataPath(), "export", "--format", "sqlite", "--force"}, "", true},
      {"qvdata export xlsx --force", {QvdataPath(), "export", "--format", "xlsx", "--force"}, "", true},
  };
  TempDir dir;
  PutSnapshot(dir.Path(), setup.before);
  for (const char* output : {"rentals.csv", "recalls.csv", "sales.csv", "quorvel.sqlite", "quorvel.xlsx"})
    WriteFileBytes(dir / output, {'o', 'l', 'd'});
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    const TracedRun traced = RunKilledBeforeChange(run.args, dir.Path(), run.input, 0);
    ASSERT_EQ(traced.status.code, 0) << traced.status.Describe();
    std::size_t byDescriptor = 0;
    for (const std::string& a : traced.attributes) {
      EXPECT_NE(a.rfind("by name", 0), 0u) << a;
      if (a.rfind("by descriptor", 0) == 0) ++byDescriptor;
    }
    if (run.replaces) {
      EXPECT_GT(byDescriptor, 0u) << "the replaced files took their attributes";
    }
  }
}

}  // namespace
}  // namespace qv::e2e
