// qvtest as delivered: the real binary in a temporary directory with the
// delivered QVCONFIG.DAT, headless through pipes and in a real terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/PropertyRecords.h"
#include "tests/e2e/Tmux_support.h"

namespace qv::e2e {
namespace {

const std::string kQvtest = std::string(QV_BIN_DIR) + "/qvtest";
// Under tmux the program reads the terminal itself: as a background job of sh
// it would otherwise get /dev/null and run headless.
const std::string kQvtestOnTerminal = kQvtest + " </dev/tty";
// Tests search for this text in the headless output and wait for it on the terminal, as the sign
// that a run got past the last database.
const char* const kClosing = "FILES CREATED, TYPE QVSETUP TO CONFIGURE QUORVEL OR QV TO RUN IT";

// One database as three files holding the same number of fixed-size records, so each file's
// expected size is that count times its own record size.
struct DatabaseSpec {
  const char* main;
  const char* index;
  const char* comment;
  std::size_t properties;  // with the full budget of 500
};
// The order matters: tests pick entries by index (0 rentals, 1 re-calls, 2 sales), and it is the
// order in which the program asks its questions. The counts add up to the budget: 200 + 100 + 200
// = 500.
const DatabaseSpec kDatabases[] = {{"RENTMAIN.DTA", "RENTINDX.DTA", "RENTCOMM.DTA", 200},
                                   {"RECLMAIN.DTA", "RECLINDX.DTA", "RECLCOMM.DTA", 100},
                                   {"SALEMAIN.DTA", "SALEINDX.DTA", "SALECOMM.DTA", 200}};

// Gives each test its own directory holding just the configuration, so the first run in it finds
// no databases and the next one finds those the first left behind.
class QvtestE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    struct statvfs vfs;
    ASSERT_EQ(::statvfs(dir.Path().c_str(), &vfs), 0);
    // The widening cast comes before the multiplication, so the product is formed in 64 bits. With
    // 4096-byte units, 244 free ones give 999,424 and skip the test, while 245 give 1,003,520 and
    // let it run.
    if (static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize < 1'000'000)
      GTEST_SKIP() << "too little free space for the full budget of 500 properties";
    CopyFile(std::string(QV_SHARE_DIR) + "/QVCONFIG.DAT", dir / "QVCONFIG.DAT");
  }

  // Checks sizes alone; tests that need to know whether the bytes changed compare Contents taken
  // before and after the run.
  void ExpectFullDatabases() {
    for (const auto& db : kDatabases) {
      EXPECT_EQ(ReadFileBytes(dir / db.main).size(), db.properties * MainRecord::kSize) << db.main;
      EXPECT_EQ(ReadFileBytes(dir / db.index).size(), db.properties * IndexRecord::kSize) << db.index;
      EXPECT_EQ(ReadFileBytes(dir / db.comment).size(), db.properties * CommentRecord::kSize) << db.comment;
    }
  }
  std::vector<std::vector<unsigned char>> Contents(const DatabaseSpec& db) {
    return {ReadFileBytes(dir / db.main), ReadFileBytes(dir / db.index), ReadFileBytes(dir / db.comment)};
  }

  TempDir dir;
};

TEST_F(QvtestE2e, HeadlessFirstRunCreatesTheNineFiles) {
  // Empty input is enough here: with no database present the program has no overwrite question to
  // ask.
  const ProcessResult r = RunHeadless(kQvtest, dir.Path(), "");
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  ExpectFullDatabases();
  // The final screen: the last database, its last counter and the message.
  EXPECT_NE(r.out.find("Creating file no 3 for Sales Database"), std::string::npos) << r.out;
  // Records count from 0, so the last of the 200 sales records is 199.
  EXPECT_NE(r.out.find("Record # 199"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(kClosing), std::string::npos) << r.out;
  // Each record k knows its own number.
  const auto index = ReadFileBytes(dir / "RENTINDX.DTA");
  ASSERT_EQ(index.size(), 200 * IndexRecord::kSize);
  // The number sits at the start of the record, low byte first: 199 + 0 * 256.
  EXPECT_EQ(index[199 * IndexRecord::kSize], 199);
  EXPECT_EQ(index[199 * IndexRecord::kSize + 1], 0);
}

TEST_F(QvtestE2e, HeadlessSecondRunAsksForEachDatabase) {
  ASSERT_EQ(RunHeadless(kQvtest, dir.Path(), "").exitCode, 0);
  const auto rentals = Contents(kDatabases[0]);
  const auto sales = Contents(kDatabases[2]);
  ::unlink((dir / "RECLMAIN.DTA").c_str());
  // Two records of a recognisable filler, so both the size (2 records instead of 100) and the
  // first byte tell whether the file was rewritten.
  WriteFileBytes(dir / "RECLMAIN.DTA", std::vector<unsigned char>(MainRecord::kSize * 2, 0xAB));

  // One key per database in table order, with no Enter between them.
  const ProcessResult r = RunHeadless(kQvtest, dir.Path(), "NYN");
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_EQ(Contents(kDatabases[0]), rentals);
  EXPECT_EQ(Contents(kDatabases[2]), sales);
  ExpectFullDatabases();  // Re-calls made anew over the two odd records
  // The right size would also result from adding 98 records behind the two old ones; a changed
  // first byte rules that out.
  EXPECT_NE(ReadFileBytes(dir / "RECLMAIN.DTA")[0], 0xAB);
  EXPECT_NE(r.out.find("Record # File already exists do you want to overwrite it? Y/N"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(kClosing), std::string::npos) << r.out;
}

TEST_F(QvtestE2e, HeadlessInputEndingAtAQuestionWritesNothingUnconfirmed) {
  ASSERT_EQ(RunHeadless(kQvtest, dir.Path(), "").exitCode, 0);
  const auto recalls = Contents(kDatabases[1]);
  const auto sales = Contents(kDatabases[2]);
  // Rentals are left out of the comparison because the Y allows them to be overwritten.
  const ProcessResult r = RunHeadless(kQvtest, dir.Path(), "Y");  // Re-calls' question finds no key
  EXPECT_NE(r.exitCode, 0);
  EXPECT_FALSE(r.err.empty());
  EXPECT_EQ(Contents(kDatabases[1]), recalls);
  EXPECT_EQ(Contents(kDatabases[2]), sales);
}

TEST_F(QvtestE2e, HeadlessConfigurationFailuresReportAndExitWithTheirNumber) {
  struct Case {
    const char* what;
    int code;
  } cases[] = {{"missing", 2}, {"short", 100}, {"read-only", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string w = c.what;
    // A fresh directory without the fixture's configuration, which is why the "missing" case needs
    // no preparation.
    TempDir d;
    if (w == "short") WriteFileBytes(d / "QVCONFIG.DAT", std::vector<unsigned char>(100, 0));
    if (w == "read-only") {
      CopyFile(std::string(QV_SHARE_DIR) + "/QVCONFIG.DAT", d / "QVCONFIG.DAT");
      ::chmod((d / "QVCONFIG.DAT").c_str(), 0444);
    }
    const ProcessResult r = RunHeadless(kQvtest, d.Path(), "");
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    EXPECT_NE(r.err.find("Runtime error " + std::to_string(c.code) + ": QVCONFIG.DAT"), std::string::npos) << r.err;
    // The configuration has to fail before the first database file is created.
    EXPECT_FALSE(FileExists(d / "RENTMAIN.DTA"));
  }
}

TEST_F(QvtestE2e, TerminalFirstRunAndSecondRunAnsweringNoYesNo) {
  {
    // The inner block destroys this session before the second one starts in the same directory.
    TmuxSession t(kQvtestOnTerminal, dir.Path());
    ASSERT_TRUE(t.WaitForText(kClosing, std::chrono::seconds(20))) << t.Dump();
    EXPECT_EQ(t.WaitForExit(), 0) << t.Dump();
  }
  ExpectFullDatabases();
  const auto rentals = Contents(kDatabases[0]);
  const auto sales = Contents(kDatabases[2]);

  TmuxSession t(kQvtestOnTerminal, dir.Path());
  // The question reads the same for each database, so the numbered heading on row 2 is awaited
  // first; otherwise the previous question, still on screen, could match and the key would go out
  // too early.
  ASSERT_TRUE(t.WaitForText("Creating file no 1 for Rentals Database", std::chrono::seconds(10), 2)) << t.Dump();
  ASSERT_TRUE(t.WaitForText("Record # File already exists do you want to overwrite it? Y/N", std::chrono::seconds(10), 3))
      << t.Dump();
  t.SendText("N");
  ASSERT_TRUE(t.WaitForText("Creating file no 2 for Re-Calls Database", std::chrono::seconds(10), 2)) << t.Dump();
  ASSERT_TRUE(t.WaitForText("overwrite it? Y/N", std::chrono::seconds(10), 3)) << t.Dump();
  t.SendText("Y");
  // A longer wait, since the Y makes the program write the 100 re-calls records before this
  // heading appears.
  ASSERT_TRUE(t.WaitForText("Creating file no 3 for Sales Database", std::chrono::seconds(20), 2)) << t.Dump();
  ASSERT_TRUE(t.WaitForText("overwrite it? Y/N", std::chrono::seconds(10), 3)) << t.Dump();
  t.SendText("N");
  ASSERT_TRUE(t.WaitForText(kClosing, std::chrono::seconds(10), 5)) << t.Dump();
  EXPECT_EQ(t.WaitForExit(), 0) << t.Dump();
  EXPECT_EQ(Contents(kDatabases[0]), rentals);
  EXPECT_EQ(Contents(kDatabases[2]), sales);
  ExpectFullDatabases();
}

}  // namespace
}  // namespace qv::e2e
