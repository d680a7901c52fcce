// qvdata as a program: the real binary on the files of the real qvtest in a
// temporary directory, its exit codes, its outputs and what it leaves alone.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>

#include "tests/qvdata/Qvdata_support.h"

namespace qv {
namespace {

using e2e::FileExists;
using test::RunQvdata;

using test::kNineFiles;

// Runs the built programs in temporary directories and judges them from outside, by exit code, the
// text on both streams and the files they leave. The fixture starts each test from two delivered
// files and the nine that qvtest writes. Where a run must change nothing, the directory's contents
// are taken before and after it and compared, so a changed byte shows as well as a file left
// behind. The usage test needs no data and works with a configuration alone. LineCount counts line
// feeds, so a CSV header adds one to the number of records.
std::size_t LineCount(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

// Contents by file name. The map sorts the names, so two snapshots compare equal whatever order
// readdir gives. It opens every entry for reading, so it is for directories without pipes;
// RegularFiles serves the others.
std::map<std::string, std::vector<unsigned char>> Snapshot(const std::string& dir) {
  std::map<std::string, std::vector<unsigned char>> files;
  DIR* d = ::opendir(dir.c_str());
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") files[name] = e2e::ReadFileBytes(dir + "/" + name);
  }
  ::closedir(d);
  return files;
}

class QvdataProgram : public ::testing::Test {
 protected:
  // The delivered data and the real qvtest's 500 properties.
  void SetUp() override {
    // Both copies come before the run, as qvtest reads QVCONFIG.DAT from its working directory.
    e2e::CopyFile(std::string(QV_SHARE_DIR) + "/QVCONFIG.DAT", dir / "QVCONFIG.DAT");
    e2e::CopyFile(std::string(QV_SHARE_DIR) + "/District.DTA", dir / "District.DTA");
    const auto r = e2e::RunHeadless(std::string(QV_BIN_DIR) + "/qvtest", dir.Path(), "");
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with
    // incomplete data.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* f : kNineFiles) ASSERT_TRUE(FileExists(dir / f)) << f;
  }
  // A new directory for every test, which may therefore damage or remove files without affecting
  // the next.
  e2e::TempDir dir;
};

TEST_F(QvdataProgram, CheckIsCleanOnQvtestsOutputAndChangesNothing) {
  const auto before = Snapshot(dir.Path());
  const auto r = RunQvdata("check", dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("500 properties checked: 0 inconsistencies"), std::string::npos) << r.out;
  EXPECT_EQ(Snapshot(dir.Path()), before);
}

TEST_F(QvdataProgram, ExportOfOneDatabaseGoesToStandardOutput) {
  const auto r = RunQvdata("export rentals", dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // A header and 200 rentals. The JSON Lines export below has no header, so its 300 lines are 100
  // recalls and 200 sales.
  EXPECT_EQ(LineCount(r.out), 201u);
  // rfind with position 0 can match only at the start, so this asks whether the output begins with
  // the text.
  EXPECT_EQ(r.out.rfind("database,record_no,", 0), 0u);
  const auto j = RunQvdata("export --format jsonl recalls sales", dir.Path());
  EXPECT_EQ(j.exitCode, 0) << j.err;
  EXPECT_EQ(LineCount(j.out), 300u);
  EXPECT_EQ(j.out.rfind("{\"database\":\"recalls\",", 0), 0u);
}

TEST_F(QvdataProgram, ExistingOutputsAreReplacedOnlyWithForce) {
  const auto first = RunQvdata("export", dir.Path());
  ASSERT_EQ(first.exitCode, 0) << first.err;
  for (const char* f : {"rentals.csv", "recalls.csv", "sales.csv"}) EXPECT_TRUE(FileExists(dir / f)) << f;
  // Four bytes that no export would write: they show whether the refused run touched a file other
  // than the one it names, and whether the forced run replaced it.
  e2e::WriteFileBytes(dir / "recalls.csv", {'k', 'e', 'e', 'p'});
  const auto before = Snapshot(dir.Path());
  const auto refused = RunQvdata("export", dir.Path());
  EXPECT_EQ(refused.exitCode, 5);
  EXPECT_EQ(refused.err, "Runtime error 5: ./rentals.csv: file exists (--force replaces it)\n");
  EXPECT_EQ(Snapshot(dir.Path()), before) << "nothing written, no temporary file left";
  const auto forced = RunQvdata("export --force", dir.Path());
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(LineCount(test::ReadText(dir / "recalls.csv")), 101u);

  // The same rule for the single database file, whose default name is quorvel.sqlite; -f is the
  // short form of --force. A missing output folder is not created but ends the export with 3.
  ASSERT_EQ(RunQvdata("export --format sqlite", dir.Path()).exitCode, 0);
  EXPECT_TRUE(FileExists(dir / "quorvel.sqlite"));
  EXPECT_EQ(RunQvdata("export --format sqlite", dir.Path()).exitCode, 5);
  EXPECT_EQ(RunQvdata("export --format sqlite -f", dir.Path()).exitCode, 0);
  EXPECT_EQ(RunQvdata("export --format jsonl -o out/all.jsonl", dir.Path()).exitCode, 3) << "no folder out";
}

TEST_F(QvdataProgram, ReadOnlySourcesExportAsWell) {
  // Without write permission, an ordinary account can open these files only for reading, so a
  // program that asked for more would fail here. The directory itself stays writable for the
  // output.
  for (const char* f : kNineFiles) ASSERT_EQ(::chmod((dir / f).c_str(), 0444), 0);
  ASSERT_EQ(::chmod((dir / "QVCONFIG.DAT").c_str(), 0444), 0);
  const auto r = RunQvdata("export --format sqlite -o agency.sqlite", dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(RunQvdata("check", dir.Path()).exitCode, 0);
}

TEST_F(QvdataProgram, AFileThatCannotBeReadEndsWithItsDosNumberAndNoOutput) {
  struct Case {
    const char* remove;
    const char* args;
    int code;
    const char* report;
  };
  const Case cases[] = {
      // A delivered file is followed by where to copy it from, as in qvsetup and qvtest.
      {"QVCONFIG.DAT", "check", 2,
       "Runtime error 2: QVCONFIG.DAT: file not found\nThe delivered QVCONFIG.DAT is in " QV_SHARE_DIR
       "; copy it here with: cp " QV_SHARE_DIR "/QVCONFIG.DAT .\n"},
      {"RECLINDX.DTA", "export -o out", 2, "Runtime error 2: RECLINDX.DTA: file not found\n"},
      {"SALECOMM.DTA", "export --format sqlite", 2, "Runtime error 2: SALECOMM.DTA: file not found\n"},
  };
  // Each case gets its own copy with just one file left out, so the number and the name in the
  // report can come from that file only.
  for (const Case& c : cases) {
    e2e::TempDir copy;
    for (const auto& [name, bytes] : Snapshot(dir.Path()))
      if (name != c.remove) e2e::WriteFileBytes(copy / name, bytes);
    // Taken after the copy is complete, so that it lacks the removed file as well; an output or a
    // temporary file would show as a difference.
    const auto before = Snapshot(copy.Path());
    const auto r = RunQvdata(c.args, copy.Path());
    EXPECT_EQ(r.exitCode, c.code) << c.args;
    EXPECT_EQ(r.err, c.report);
    EXPECT_EQ(Snapshot(copy.Path()), before) << c.args;
  }
  // A configuration that exists but is too short is a read error, 100, and not the 2 of a missing
  // file.
  e2e::WriteFileBytes(dir / "QVCONFIG.DAT", std::vector<unsigned char>(454, 0));
  const auto r = RunQvdata("export sales", dir.Path());
  EXPECT_EQ(r.exitCode, 100);
  EXPECT_EQ(r.err, "Runtime error 100: QVCONFIG.DAT: disk read error (file shorter than a record)\n");
}

// The regular files of a directory with their contents, and the names of
// the others (read, a pipe would hold the test).
std::map<std::string, std::vector<unsigned char>> RegularFiles(const std::string& dir) {
  std::map<std::string, std::vector<unsigned char>> files;
  DIR* d = ::opendir(dir.c_str());
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // lstat looks at the entry itself and does not follow a link, so a link to a device counts as
    // no regular file and is not opened.
    struct stat st {};
    if (name == "." || name == ".." || ::lstat((dir + "/" + name).c_str(), &st) != 0) continue;
    // The one-byte mark keeps the name in the map, so an entry that disappears still makes the
    // comparison fail.
    files[name] = S_ISREG(st.st_mode) ? e2e::ReadFileBytes(dir + "/" + name) : std::vector<unsigned char>{'?'};
  }
  ::closedir(d);
  return files;
}

// A pipe where a program expects one of its files is refused at once with
// the error of a name that is no file, 5, by every command and program that
// reads it, and nothing is written; none waits for something to write to it
// (`timeout` only keeps a failing run from holding the suite: 124).
TEST_F(QvdataProgram, APipeInPlaceOfAFileIsRefusedAtOnce) {
  // The import cases need a CSV file that exists, so one is exported first; every copy below takes
  // it along.
  const auto rows = RunQvdata("export rentals", dir.Path());
  ASSERT_EQ(rows.exitCode, 0);
  e2e::WriteFileBytes(dir / "rentals.csv", std::vector<unsigned char>(rows.out.begin(), rows.out.end()));
  const std::string bin = std::string(QV_BIN_DIR) + "/";
  const struct {
    const char* pipe;
    std::string command;
    const char* keys;
    const char* report;
  } cases[] = {
      {"QVCONFIG.DAT", "qvdata check", "", "Runtime error 5: QVCONFIG.DAT: access denied\n"},
      {"District.DTA", "qvdata check", "", "Runtime error 5: District.DTA: access denied\n"},
      {"RENTMAIN.DTA", "qvdata check", "", "Runtime error 5: RENTMAIN.DTA: access denied\n"},
      {"District.DTA", "qvdata export -o out", "", "Runtime error 5: District.DTA: access denied\n"},
      {"SALEINDX.DTA", "qvdata export --format sqlite", "", "Runtime error 5: SALEINDX.DTA: access denied\n"},
      {"QVCONFIG.DAT", "qvdata import --database rentals --replace rentals.csv", "",
       "Runtime error 5: QVCONFIG.DAT: access denied\n"},
      {"RENTMAIN.DTA", "qvdata import --database rentals --replace rentals.csv", "",
       "Runtime error 5: RENTMAIN.DTA: access denied\n"},
      {"QVCONFIG.DAT", "qvsetup", "3\n", "Runtime error 5: QVCONFIG.DAT: access denied\n"},
      {"QVCONFIG.DAT", "qvtest --yes", "", "Runtime error 5: QVCONFIG.DAT: access denied\n"},
      // Not "disk full": the database is no file to write.
      {"RENTMAIN.DTA", "qvtest --yes", "", "Runtime error 5: rentmain.dta: access denied\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pipe) + " a pipe: " + c.command);
    e2e::TempDir copy;
    // The file is left out of the copy because mkfifo fails on a name that is already there. The
    // source directory holds no pipe, so Snapshot can read it.
    for (const auto& [name, bytes] : Snapshot(dir.Path()))
      if (name != c.pipe) e2e::WriteFileBytes(copy / name, bytes);
    ASSERT_EQ(::mkfifo((copy / c.pipe).c_str(), 0600), 0);
    const auto before = RegularFiles(copy.Path());
    const auto r = e2e::RunHeadless("timeout 30 " + bin + c.command, copy.Path(), c.keys);
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_EQ(r.err, c.report);
    EXPECT_EQ(RegularFiles(copy.Path()), before);
  }
}

// --force replaces an output that is a regular file, keeping its mode, and
// nothing else: a pipe, a device (through a link) or a directory under the
// output's name stays, and the export ends with 5 having written nothing.
TEST_F(QvdataProgram, ForceReplacesRegularFilesOnlyAndKeepsTheirMode) {
  // With this mask a newly created file would not normally come out as 0600, so finding 0600 after
  // the export shows that the old file's mode was carried over. The mask belongs to the whole
  // process and is put back at the end.
  const mode_t mask = ::umask(022);
  for (const char* args : {"export --format jsonl -o out --force", "export --format sqlite -o out --force",
                           "export --format xlsx -o out --force"}) {
    SCOPED_TRACE(args);
    e2e::WriteFileBytes(dir / "out", {'o', 'l', 'd'});
    ASSERT_EQ(::chmod((dir / "out").c_str(), 0600), 0);
    const auto r = RunQvdata(args, dir.Path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out").c_str(), &st), 0);
    // Drops the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The old content was three bytes, so a larger file means the export was really written.
    EXPECT_GT(st.st_size, 3);
    ASSERT_EQ(std::remove((dir / "out").c_str()), 0);
  }
  // An ASSERT needs a function that returns void and leaves only that function, here the lambda
  // and not the test.
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } kinds[] = {
      {"a pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/null", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/null", p.c_str()), 0); }},
      {"a directory", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }},
  };
  for (const auto& kind : kinds) {
    for (const char* args : {"export --format jsonl -o out --force", "export --format xlsx -o out --force"}) {
      SCOPED_TRACE(std::string(kind.what) + ": " + args);
      kind.make(dir / "out");
      // RegularFiles and not Snapshot, since opening the pipe for reading would wait for a writer.
      const auto before = RegularFiles(dir.Path());
      const auto r = e2e::RunHeadless("timeout 30 " + std::string(QV_BIN_DIR) + "/qvdata " + args, dir.Path(), "");
      EXPECT_EQ(r.exitCode, 5) << r.err;
      EXPECT_EQ(r.err, "Runtime error 5: out: not a regular file (--force replaces regular files only)\n");
      EXPECT_EQ(RegularFiles(dir.Path()), before);
      ::rmdir((dir / "out").c_str());
      ::unlink((dir / "out").c_str());
    }
  }
  ::umask(mask);
}

// An output on a full disk ends the export with one line, 101, in every
// format (nothing of a library's own), and leaves no file there.
TEST_F(QvdataProgram, AFullDiskEndsTheExportWithOneLine) {
  ASSERT_EQ(::mkdir((dir / "small").c_str(), 0700), 0);
  // Mounting needs privileges; without them the test is skipped and does not fail.
  if (::mount("none", (dir / "small").c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "no small file system can be mounted here (needs privileges)";
  for (const char* format : {"jsonl", "sql", "sqlite", "xlsx"}) {
    SCOPED_TRACE(format);
    const std::string output = std::string("small/out.") + format;
    const auto r = RunQvdata(std::string("export --format ") + format + " -o " + output, dir.Path());
    EXPECT_EQ(r.exitCode, 101);
    EXPECT_EQ(r.err, "Runtime error 101: " + output + ": disk write error (disk full)\n");
    // Each format must also find the disk empty again, or the one before it would have left less
    // room. The extra parentheses keep the comma in the map type from splitting the macro's
    // arguments.
    EXPECT_EQ(Snapshot(dir / "small"), (std::map<std::string, std::vector<unsigned char>>{}));
  }
  ::umount((dir / "small").c_str());
}

TEST_F(QvdataProgram, DamageGivesStatusOneAndEveryRow) {
  // One record that points outside its comment file: the sales comments are numbered 0 to 199, and
  // 255 is beyond them.
  auto main = e2e::ReadFileBytes(dir / "SALEMAIN.DTA");
  main[12] = 0xFF;  // CommentRecordNo of record 0: 255
  e2e::WriteFileBytes(dir / "SALEMAIN.DTA", main);
  const auto r = RunQvdata("export sales", dir.Path());
  // Status 1 means that the work was done but something was found: the output still has its header
  // and all 200 rows.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "qvdata: warning: sales record 0 comment_record_no: found 255, expected 0..199 (a record of "
                   "SALECOMM.DTA)\n");
  EXPECT_EQ(LineCount(r.out), 201u);
  // The check reports the same finding on standard output, while the export warns on standard
  // error, because its standard output carries the rows.
  const auto c = RunQvdata("check", dir.Path());
  EXPECT_EQ(c.exitCode, 1);
  EXPECT_NE(c.out.find("sales record 0 comment_record_no: found 255"), std::string::npos) << c.out;
}

// A journal of unfinished work: the export writes nothing and says how to
// finish it, in one line; the check reports it among the rest.
TEST_F(QvdataProgram, AJournalStopsTheExportAndIsReportedByTheCheck) {
  struct Case {
    // The lower-case case shows that the journal is found in either spelling and that the messages
    // repeat the name as it is on disk.
    const char* journal;  // as it is spelt on disk
    const char* args;
  };
  const Case cases[] = {
      {"QVJOURNL.DAT", "export"},
      {"QVJOURNL.DAT", "export --format sqlite"},
      {"QVJOURNL.DAT", "export rentals"},
      {"qvjournl.dat", "export --format jsonl -o all.jsonl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.journal) + ": " + c.args);
    // Two bytes are enough: the export is refused although they are no complete journal.
    e2e::WriteFileBytes(dir / c.journal, {'Q', 'V'});
    const auto before = Snapshot(dir.Path());
    const auto r = RunQvdata(c.args, dir.Path());
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(r.err, "Runtime error 5: " + std::string(c.journal) +
                         ": an interrupted conversion or import must first be finished by starting qvsetup or qvtest\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Snapshot(dir.Path()), before) << "nothing written";
    const auto check = RunQvdata("check", dir.Path());
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find(std::string(c.journal) + ": found the journal of an interrupted conversion or import"),
              std::string::npos)
        << check.out;
    // The journal counts as one inconsistency, and the 500 properties are still checked.
    EXPECT_NE(check.out.find("500 properties checked: 1 inconsistencies"), std::string::npos) << check.out;
    // Removed before the next case, so that each one meets only its own journal.
    ASSERT_EQ(std::remove((dir / c.journal).c_str()), 0);
  }
  EXPECT_EQ(RunQvdata("export rentals", dir.Path()).exitCode, 0) << "the journal gone, the export runs";
}

TEST(QvdataUsage, HelpVersionAndUsageErrors) {
  e2e::TempDir dir;
  struct Case {
    const char* args;
    int code;
    // Looked for in both streams joined together, so a case does not say which of the two it
    // expects.
    const char* inOut;  // a text expected on stdout (help, version) or stderr
  };
  // Usage errors end with 64, apart from the DOS numbers such as 2, 5 and 100 that file errors
  // give. Names must be complete: "rental" is refused although "rentals" exists. An option counts
  // only for its own subcommand, so check refuses --force. The quotes inside an argument text keep
  // a branch name with blanks or punctuation together as one argument.
  const Case cases[] = {
      {"--help", 0, "export"},
      {"export --help", 0, "--skip-deleted"},
      {"--version", 0, "qvdata (Quorvel companion tools) " QV_PROJECT_VERSION},
      {"", 64, "a subcommand is required: export, check, import or sync"},
      {"import", 64, "--database is required"},
      {"import --database rentals", 64, "file is required"},
      {"import --database rental x.csv", 64, "rental"},
      {"import --format xml --database rentals x.csv", 64, "xml"},
      {"--no-such-option check", 64, "--no-such-option"},
      {"export bogus", 64, "bogus"},
      {"export --format xml", 64, "xml"},
      {"check --force", 64, "--force"},
      {"export --format sqlite -o -", 64, "standard output"},
      {"export --format csv -o - rentals sales", 64, "one database"},
      {"sync --help", 0, "--watch"},
      {"sync --to", 64, "--to"},
      {"sync --to ftp://host/agency", 64, "ftp:"},
      {"sync --to file:mirror.sqlite", 64, "file:"},
      {"sync --branch 'head office'", 64, "not a plain name"},
      {"sync --branch \"x';DROP TABLE rentals;--\"", 64, "not a plain name"},
      {"sync --branch -x", 64, "-x"},
  };
  for (const Case& c : cases) {
    // A configuration is there, so that a usage error is not taken for a missing file.
    test::WriteConfigFile(dir.Path(), test::TestConfig(false, true));
    const auto r = RunQvdata(c.args, dir.Path());
    EXPECT_EQ(r.exitCode, c.code) << c.args << "\n" << r.err;
    EXPECT_NE((r.out + r.err).find(c.inOut), std::string::npos) << c.args << "\n" << r.out << r.err;
  }
}

}  // namespace
}  // namespace qv
