// qvdata as a program: the real binary on the files of the real qvtest in a
// temporary directory, its exit codes, its outputs and what it leaves alone.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "tests/qvdata/Qvdata_support.h"

namespace qv {
namespace {

using e2e::FileExists;
using test::RunQvdata;

using test::kNineFiles;

std::size_t LineCount(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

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
    e2e::CopyFile(std::string(QV_SHARE_DIR) + "/QVCONFIG.DAT", dir / "QVCONFIG.DAT");
    e2e::CopyFile(std::string(QV_SHARE_DIR) + "/District.DTA", dir / "District.DTA");
    const auto r = e2e::RunHeadless(std::string(QV_BIN_DIR) + "/qvtest", dir.Path(), "");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* f : kNineFiles) ASSERT_TRUE(FileExists(dir / f)) << f;
  }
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
  EXPECT_EQ(LineCount(r.out), 201u);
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
  e2e::WriteFileBytes(dir / "recalls.csv", {'k', 'e', 'e', 'p'});
  const auto before = Snapshot(dir.Path());
  const auto refused = RunQvdata("export", dir.Path());
  EXPECT_EQ(refused.exitCode, 5);
  EXPECT_EQ(refused.err, "Runtime error 5: ./rentals.csv: file exists (--force replaces it)\n");
  EXPECT_EQ(Snapshot(dir.Path()), before) << "nothing written, no temporary file left";
  const auto forced = RunQvdata("export --force", dir.Path());
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(LineCount(test::ReadText(dir / "recalls.csv")), 101u);

  ASSERT_EQ(RunQvdata("export --format sqlite", dir.Path()).exitCode, 0);
  EXPECT_TRUE(FileExists(dir / "quorvel.sqlite"));
  EXPECT_EQ(RunQvdata("export --format sqlite", dir.Path()).exitCode, 5);
  EXPECT_EQ(RunQvdata("export --format sqlite -f", dir.Path()).exitCode, 0);
  EXPECT_EQ(RunQvdata("export --format jsonl -o out/all.jsonl", dir.Path()).exitCode, 3) << "no folder out";
}

TEST_F(QvdataProgram, ReadOnlySourcesExportAsWell) {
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
  for (const Case& c : cases) {
    e2e::TempDir copy;
    for (const auto& [name, bytes] : Snapshot(dir.Path()))
      if (name != c.remove) e2e::WriteFileBytes(copy / name, bytes);
    const auto before = Snapshot(copy.Path());
    const auto r = RunQvdata(c.args, copy.Path());
    EXPECT_EQ(r.exitCode, c.code) << c.args;
    EXPECT_EQ(r.err, c.report);
    EXPECT_EQ(Snapshot(copy.Path()), before) << c.args;
  }
  e2e::WriteFileBytes(dir / "QVCONFIG.DAT", std::vector<unsigned char>(454, 0));
  const auto r = RunQvdata("export sales", dir.Path());
  EXPECT_EQ(r.exitCode, 100);
  EXPECT_EQ(r.err, "Runtime error 100: QVCONFIG.DAT: disk read error (file shorter than a record)\n");
}

TEST_F(QvdataProgram, DamageGivesStatusOneAndEveryRow) {
  auto main = e2e::ReadFileBytes(dir / "SALEMAIN.DTA");
  main[12] = 0xFF;  // CommentRecordNo of record 0: 255
  e2e::WriteFileBytes(dir / "SALEMAIN.DTA", main);
  const auto r = RunQvdata("export sales", dir.Path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "qvdata: warning: sales record 0 comment_record_no: found 255, expected 0..199 (a record of "
                   "SALECOMM.DTA)\n");
  EXPECT_EQ(LineCount(r.out), 201u);
  const auto c = RunQvdata("check", dir.Path());
  EXPECT_EQ(c.exitCode, 1);
  EXPECT_NE(c.out.find("sales record 0 comment_record_no: found 255"), std::string::npos) << c.out;
}

// A journal of unfinished work: the export writes nothing and says how to
// finish it, in one line; the check reports it among the rest.
TEST_F(QvdataProgram, AJournalStopsTheExportAndIsReportedByTheCheck) {
  struct Case {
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
    EXPECT_NE(check.out.find("500 properties checked: 1 inconsistencies"), std::string::npos) << check.out;
    ASSERT_EQ(std::remove((dir / c.journal).c_str()), 0);
  }
  EXPECT_EQ(RunQvdata("export rentals", dir.Path()).exitCode, 0) << "the journal gone, the export runs";
}

TEST(QvdataUsage, HelpVersionAndUsageErrors) {
  e2e::TempDir dir;
  struct Case {
    const char* args;
    int code;
    const char* inOut;  // a text expected on stdout (help, version) or stderr
  };
  const Case cases[] = {
      {"--help", 0, "export"},
      {"export --help", 0, "--skip-deleted"},
      {"--version", 0, "qvdata (Quorvel companion tools) " QV_PROJECT_VERSION},
      {"", 64, "a subcommand is required: export, check or import"},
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
