// The installed tree: this build is installed with `cmake --install` into a
// staging prefix, and the programs are run from there the way a user runs them,
// in a working directory that holds a copy of the installed data files.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/Tmux_support.h"

namespace qv::e2e {
namespace {

namespace fs = std::filesystem;

// Installs the build once into a temporary prefix and tests the result: which files are there,
// what the data files and manual pages hold, and how the three programs behave without a terminal.
// `InstalledTree` keeps the prefix and the installer's result in static members, filled before the
// first test and looked at again before each one. The tests start the programs from that shared
// tree but in temporary working directories of their own, so what one run writes does not reach
// another test. Paths go into shell commands through `Quote`, which turns a'b into 'a'\''b'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Case matters here; checks that should ignore it pass the text through `Lower` first.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The cast to unsigned char is needed because `std::tolower` is undefined for negative values,
// which bytes above 127 have where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One install per test process: every test reads the same staged tree.
class InstalledTree : public ::testing::Test {
 protected:
  // The directory has to exist before the install command is built, as it is both the prefix and
  // the working directory. The result is only stored here; `SetUp` judges it.
  static void SetUpTestSuite() {
    stage_ = std::make_unique<TempDir>();
    install_ = RunHeadless(std::string(QV_CMAKE_COMMAND) + " --install " + Quote(QV_BUILD_DIR) +
                               " --prefix " + Quote(stage_->Path()),
                           stage_->Path(), "");
  }
  // Releases the directory when the suite ends instead of leaving it to the destruction of statics
  // after main.
  static void TearDownTestSuite() { stage_.reset(); }

  void SetUp() override {
    // A fatal failure in `SetUp` makes gtest skip the test body, so a broken install shows the
    // installer's output and not a series of missing files.
    ASSERT_EQ(install_.exitCode, 0) << install_.out << install_.err;
  }

  // Dereferences `stage_`, so it may be called only between `SetUpTestSuite` and
  // `TearDownTestSuite`. The path is unquoted, for file functions; a shell command needs `Quote`
  // or `Program`.
  static std::string Installed(const std::string& relative) { return *stage_ / relative; }
  static std::string Program(const std::string& name) { return Quote(Installed("bin/" + name)); }

  // A working directory with the installed data files copied in, as the
  // manual pages tell the user to prepare one.
  static void PrepareWorkDir(const TempDir& work) {
    // Copies from the staged tree and not from `QV_SHARE_DIR`, so the programs are tried on the
    // files a user would receive.
    CopyFile(Installed("share/quorvel/QVCONFIG.DAT"), work / "QVCONFIG.DAT");
    CopyFile(Installed("share/quorvel/District.DTA"), work / "District.DTA");
  }

  // A pointer, so that the directory is made when the suite starts and not during static
  // initialization.
  static std::unique_ptr<TempDir> stage_;
  static ProcessResult install_;
};

std::unique_ptr<TempDir> InstalledTree::stage_;
ProcessResult InstalledTree::install_;

// Comparing complete sets makes an extra file fail as well as a missing one, so whatever the
// install rules gain must be added to `expected`.
TEST_F(InstalledTree, HoldsTheProgramsTheDataAndTheManualPagesAndNothingElse) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(stage_->Path())) {
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), stage_->Path()).string());
  }
  // Man pages are compressed when gzip was found at configure time.
  const bool gz = files.count("share/man/man1/qvsetup.1.gz") > 0;
  const std::string ext = gz ? ".1.gz" : ".1";
  const std::set<std::string> expected = {
      "bin/qvsetup", "bin/qvtest", "bin/qvdata", "share/quorvel/QVCONFIG.DAT", "share/quorvel/District.DTA",
      "share/man/man1/qvsetup" + ext, "share/man/man1/qvtest" + ext, "share/man/man1/qvdata" + ext,
      "share/doc/quorvel-tools/copyright", std::string("share/doc/quorvel-tools/changelog") + (gz ? ".gz" : "")};
  EXPECT_EQ(files, expected);

  for (const char* program : {"bin/qvsetup", "bin/qvtest", "bin/qvdata"}) {
    const auto perms = fs::status(Installed(program)).permissions();
    // Tests the execute bit for others, which an ordinary user depends on when the tree belongs to
    // root.
    EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << program;
  }

  // The delivered files are installed as built, at the sizes the main program reads.
  const struct {
    const char* name;
    size_t size;
  } data[] = {{"QVCONFIG.DAT", 455}, {"District.DTA", 28 * 29}};
  for (const auto& d : data) {
    SCOPED_TRACE(d.name);
    const auto bytes = ReadFileBytes(Installed(std::string("share/quorvel/") + d.name));
    EXPECT_EQ(bytes, ReadFileBytes(std::string(QV_SHARE_DIR) + "/" + d.name));
    // Checked apart from the contents, since a source file of the wrong size would still equal its
    // installed copy. District.DTA must have 28 * 29 = 812 bytes.
    EXPECT_EQ(bytes.size(), d.size);
  }

  // A std::string and not a const char*, so that `page + ext` joins text and `page != "qvdata"`
  // compares it.
  for (const std::string page : {"qvsetup", "qvtest", "qvdata"}) {
    SCOPED_TRACE(page);
    const std::string path = Installed("share/man/man1/" + page + ext);
    const ProcessResult text = RunHeadless(gz ? "gzip -dc " + Quote(path) : "cat " + Quote(path),
                                           stage_->Path(), "");
    ASSERT_EQ(text.exitCode, 0) << text.err;
    std::string upper = page;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(Contains(text.out, ".TH " + upper + " 1 ")) << text.out.substr(0, 200);
    EXPECT_TRUE(Contains(text.out, std::string("quorvel-tools ") + QV_PROJECT_VERSION));
    // Any @ fails, so a page cannot hold one for another purpose either, such as a mail address.
    EXPECT_FALSE(Contains(text.out, "@")) << "an unreplaced placeholder";
    for (const char* section : {".SH FILES", ".SH EXIT STATUS", ".SH OPTIONS"}) {
      EXPECT_TRUE(Contains(text.out, section)) << section;
    }
    // qvdata has no keys and no screen.
    for (const char* section : {".SH HEADLESS MODE", ".SH KEYS"}) {
      // Compares two truth values: the section must be present for qvsetup and qvtest and absent
      // for qvdata.
      EXPECT_EQ(Contains(text.out, section), page != "qvdata") << section;
    }
  }
}

TEST_F(InstalledTree, ProgramsAnswerHelpVersionAndUnknownArguments) {
  // An empty directory: none of these may need or touch a data file.
  TempDir work;
  for (const std::string program : {"qvsetup", "qvtest"}) {
    SCOPED_TRACE(program);
    const ProcessResult version = RunHeadless(Program(program) + " --version", work.Path(), "");
    EXPECT_EQ(version.exitCode, 0) << version.err;
    // Without a newline `find` gives npos, and `substr` then takes the whole output.
    const std::string firstLine = version.out.substr(0, version.out.find('\n'));
    EXPECT_TRUE(Contains(firstLine, program)) << version.out;
    EXPECT_TRUE(Contains(firstLine, QV_PROJECT_VERSION)) << version.out;

    const ProcessResult help = RunHeadless(Program(program) + " --help", work.Path(), "");
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_TRUE(Contains(Lower(help.out), "usage")) << help.out;
    EXPECT_TRUE(Contains(help.out, program)) << help.out;

    const ProcessResult wrong = RunHeadless(Program(program) + " --no-such-option", work.Path(), "");
    EXPECT_EQ(wrong.exitCode, 64);
    EXPECT_TRUE(Contains(Lower(wrong.err), "usage")) << wrong.err;
    // The usage text for a wrong option belongs on standard error alone, so a pipe reading the
    // output gets nothing.
    EXPECT_EQ(wrong.out, "");

    // Checked before the next run, so that a stray file can be blamed on one of the three option
    // runs.
    EXPECT_TRUE(fs::is_empty(work.Path()));

    // Without QVCONFIG.DAT the report says where the installed one is.
    const ProcessResult missing = RunHeadless(Program(program), work.Path(), "");
    EXPECT_EQ(missing.exitCode, 2);
    // The message is expected to hold the resolved path; a temporary directory reached through a
    // symbolic link would otherwise be spelled differently.
    const std::string share = fs::canonical(Installed("share/quorvel")).string();
    EXPECT_EQ(missing.err, "Runtime error 2: QVCONFIG.DAT: file not found\nThe delivered QVCONFIG.DAT is in " +
                               share + "; copy it here with: cp " + share + "/QVCONFIG.DAT .\n");
    EXPECT_TRUE(fs::is_empty(work.Path()));
  }
}

TEST_F(InstalledTree, QvdataWithoutTheConfigurationSaysWhereTheInstalledOneIs) {
  // The same second line as qvsetup and qvtest give, for each command that
  // reads the configuration first.
  const std::string share = fs::canonical(Installed("share/quorvel")).string();
  for (const std::string command : {"check", "export", "export --format sqlite"}) {
    SCOPED_TRACE(command);
    TempDir work;
    const ProcessResult missing = RunHeadless(Program("qvdata") + " " + command, work.Path(), "");
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err, "Runtime error 2: QVCONFIG.DAT: file not found\nThe delivered QVCONFIG.DAT is in " +
                               share + "; copy it here with: cp " + share + "/QVCONFIG.DAT .\n");
    // A failed export must not leave even an empty output file behind.
    EXPECT_TRUE(fs::is_empty(work.Path()));
  }
}

TEST_F(InstalledTree, QvdataAnswersHelpVersionAndUsageErrors) {
  TempDir work;
  const ProcessResult version = RunHeadless(Program("qvdata") + " --version", work.Path(), "");
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_TRUE(Contains(version.out, std::string("qvdata (Quorvel companion tools) ") + QV_PROJECT_VERSION))
      << version.out;
  const ProcessResult help = RunHeadless(Program("qvdata") + " --help", work.Path(), "");
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_TRUE(Contains(Lower(help.out), "usage")) << help.out;
  EXPECT_TRUE(Contains(help.out, "export")) << help.out;
  EXPECT_TRUE(Contains(help.out, "check")) << help.out;
  const ProcessResult wrong = RunHeadless(Program("qvdata") + " --no-such-option", work.Path(), "");
  EXPECT_EQ(wrong.exitCode, 64);
  // The message has to name the rejected option; unlike the test for qvsetup and qvtest, this one
  // does not ask for the word usage.
  EXPECT_TRUE(Contains(wrong.err, "--no-such-option")) << wrong.err;
  EXPECT_TRUE(fs::is_empty(work.Path()));
}

TEST_F(InstalledTree, QvtestFillsTheNineDatabasesFromTheInstalledConfiguration) {
  TempDir work;
  PrepareWorkDir(work);
  const auto config = ReadFileBytes(work / "QVCONFIG.DAT");
  struct statvfs vfs {};
  // The exact record counts are checked only with at least 1 MiB available. The full set needs far
  // less: 500 records of 315 + 22 + 186 = 523 bytes, 261500 bytes in all. If `statvfs` fails, the
  // counts are likewise left unchecked.
  const bool plentyOfSpace = ::statvfs(work.Path().c_str(), &vfs) == 0 &&
                             static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize >= (1u << 20);

  // In a directory without databases nothing is asked, so no key is needed.
  const ProcessResult run = RunHeadless(Program("qvtest"), work.Path(), "");
  ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(Contains(run.out, "FILES CREATED, TYPE QVSETUP TO CONFIGURE QUORVEL OR QV TO RUN IT"))
      << run.out;
  EXPECT_EQ(ReadFileBytes(work / "QVCONFIG.DAT"), config);

  std::vector<size_t> counts;
  for (const char* db : {"RENT", "RECL", "SALE"}) {
    SCOPED_TRACE(db);
    const struct {
      const char* part;
      size_t recordSize;
    } files[] = {{"MAIN", 315}, {"INDX", 22}, {"COMM", 186}};
    // Holds the record count of each of the three files, so a size of 1 means that they agree: 200
    // records are 63000, 4400 and 37200 bytes.
    std::set<size_t> perFile;
    for (const auto& f : files) {
      const std::string name = std::string(db) + f.part + ".DTA";
      ASSERT_TRUE(FileExists(work / name)) << name;
      const size_t size = fs::file_size(work / name);
      // The division below rounds down, so without this check a partly written last record would
      // go unnoticed.
      EXPECT_EQ(size % f.recordSize, 0u) << name;
      perFile.insert(size / f.recordSize);
    }
    EXPECT_EQ(perFile.size(), 1u) << "index, main and comment files disagree on the count";
    counts.push_back(*perFile.begin());
  }
  if (plentyOfSpace) {
    // The order follows the loop above: RENT, RECL, SALE.
    EXPECT_EQ(counts, (std::vector<size_t>{200, 100, 200}));
  }

  // The installed qvdata finds them whole and exports them.
  const ProcessResult check = RunHeadless(Program("qvdata") + " check", work.Path(), "");
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  const ProcessResult exported = RunHeadless(Program("qvdata") + " export --format sqlite", work.Path(), "");
  EXPECT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_TRUE(FileExists(work / "quorvel.sqlite"));
}

TEST_F(InstalledTree, QvsetupRunsHeadlessOnTheInstalledData) {
  TempDir work;
  PrepareWorkDir(work);
  const auto config = ReadFileBytes(work / "QVCONFIG.DAT");
  const auto districts = ReadFileBytes(work / "District.DTA");

  // Mode 3, then a key other than Enter leaves at the start screen; the first
  // x answers the warning shown when the stored mode was another one.
  const ProcessResult leave = RunHeadless(Program("qvsetup"), work.Path(), "3\nxx");
  EXPECT_EQ(leave.exitCode, 0) << leave.err << leave.out;
  EXPECT_TRUE(Contains(leave.out, "**** RE-CONFIGURATION COMPLETED ****")) << leave.out;

  // With no input at all the program must stop with an error instead of waiting for a key.
  const ProcessResult ended = RunHeadless(Program("qvsetup"), work.Path(), "");
  EXPECT_EQ(ended.exitCode, 1);
  EXPECT_TRUE(Contains(ended.err, "input ended before the program finished")) << ended.err;

  // One comparison covers both runs: neither leaving at the start screen nor running out of input
  // may change the data files.
  EXPECT_EQ(ReadFileBytes(work / "QVCONFIG.DAT"), config);
  EXPECT_EQ(ReadFileBytes(work / "District.DTA"), districts);
  EXPECT_FALSE(FileExists(work / "DISTHELP.DTA"));
}

}  // namespace
}  // namespace qv::e2e
