// Inputs far larger than anything they could hold, to the real programs: each
// is refused with one short line, reading stops as soon as the refusal is
// certain (the inputs here never end: only the program's stopping ends the
// run), and memory stays that of a normal run, not that of the input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "tests/e2e/Tmux_support.h"

namespace qv::e2e {
namespace {

const std::string kBin = std::string(QV_BIN_DIR) + "/";

struct Measured {
  int exitCode = -1;
  std::string err;
  long peakKilobytes = 0;  // the largest resident size of the command's processes
};

// Runs `command` through sh in `directory`; its standard error is kept, and
// the peak memory of the processes it ran, as the kernel counted it.
Measured RunMeasured(const std::string& command, const std::string& directory) {
  TempDir scratch;
  const std::string errPath = scratch / "err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDWR);
    if (err < 0 || null < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  Measured m;
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return m;
  m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m.peakKilobytes = usage.ru_maxrss;
  const auto bytes = ReadFileBytes(errPath);
  m.err.assign(bytes.begin(), bytes.end());
  return m;
}

// Endless input: `yes ''` gives empty lines, `Endless("m")` one line of m.
std::string Endless(const std::string& letter) { return "tr '\\0' " + letter + " </dev/zero"; }

TEST(HugeInputs, AreRefusedAtOnceWithAShortLineAndLittleMemory) {
  struct Case {
    const char* what;
    std::string command;
    std::string err;  // the start of standard error
  };
  const std::string qvsetup = kBin + "qvsetup";
  const std::string import = kBin + "qvdata import --database rentals";
  const Case cases[] = {
      {"--apply with a value that never ends",
       "{ printf '[printer]\\nprintout_message = \"'; " + Endless("m") + "; } | " + qvsetup + " --apply -",
       "qvsetup: -: more than 1048576 bytes, longer than any configuration text"},
      {"--districts with empty lines that never end", "yes '' | " + qvsetup + " --districts -",
       "qvsetup: line 29: more than 28 district names\n"},
      {"--districts with a first line that never ends", Endless("d") + " | " + qvsetup + " --districts -",
       "qvsetup: line 1: a name of more than 28 characters"},
      {"a csv cell that never ends",
       "{ printf 'property_type,address\\nH,'; " + Endless("a") + "; } | " + import + " -",
       "qvdata: refused: line 2 address: found a cell of more than 4096 bytes, expected no more than any column "
       "holds\nqvdata: nothing imported: 1 refusal\n"},
      {"a csv row of fields that never ends",
       "{ printf 'property_type\\nH'; " + Endless(",") + "; } | " + import + " -",
       "qvdata: refused: line 2: found more than "},
      {"a csv header of names that never ends", Endless(",") + " | " + import + " -",
       "qvdata: refused: line 1: found more than "},
      {"a JSON Lines row that never ends",
       "{ printf '{\"address\": \"'; " + Endless("a") + "; } | " + import + " --format jsonl -",
       "qvdata: refused: line 1: found a line of more than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    CopyFile(std::string(QV_SHARE_DIR) + "/QVCONFIG.DAT", dir / "QVCONFIG.DAT");
    CopyFile(std::string(QV_SHARE_DIR) + "/District.DTA", dir / "District.DTA");
    const auto config = ReadFileBytes(dir / "QVCONFIG.DAT");
    const auto districts = ReadFileBytes(dir / "District.DTA");
    const Measured r = RunMeasured(c.command, dir.Path());
    EXPECT_EQ(r.exitCode, 65) << r.err.substr(0, 300);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err.substr(0, 300);
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err.substr(0, 300);
    EXPECT_LT(r.err.size(), 300u);
    // A normal run needs a few megabytes (more under the sanitizers); what
    // holds the input whole needs it several times over.
    EXPECT_LT(r.peakKilobytes, 200 * 1024);
    EXPECT_EQ(ReadFileBytes(dir / "QVCONFIG.DAT"), config);
    EXPECT_EQ(ReadFileBytes(dir / "District.DTA"), districts);
    EXPECT_FALSE(FileExists(dir / "RENTMAIN.DTA"));
  }
}

// A value too long for its field but not for the input is quoted by its
// start and its length, whatever reports it.
TEST(HugeInputs, ALongValueIsQuotedByItsStartAndItsLength) {
  const std::string m100k(100000, 'm');
  struct Case {
    const char* what;
    std::string command;
    std::string err;
  };
  const Case cases[] = {
      {"a setting", "printf '[printer]\\nprintout_message = \"%s\"\\n' " + m100k + " | " + kBin + "qvsetup --apply -",
       "qvsetup: printout_message = '" + std::string(80, 'm') +
           "'... (100000 characters): at most 45 characters are allowed, it has 100000\n"},
      {"an unknown key", "printf '%s = 1\\n' " + m100k + " | " + kBin + "qvsetup --apply -",
       "qvsetup: -: unknown key " + std::string(80, 'm') + "... (100000 characters)\n"},
      {"a csv cell", "printf 'property_type,floors,bedrooms,district,floor_area,price,furnishing,address\\n"
                     "H,1,2,3,900,2000,U,%s\\n' " + std::string(3000, 'a') + " | " + kBin +
                     "qvdata import --database rentals -",
       "qvdata: refused: line 2 address: found \"" + std::string(80, 'a') + "\"... (3000 characters), expected at most 48 characters\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    CopyFile(std::string(QV_SHARE_DIR) + "/QVCONFIG.DAT", dir / "QVCONFIG.DAT");
    CopyFile(std::string(QV_SHARE_DIR) + "/District.DTA", dir / "District.DTA");
    const Measured r = RunMeasured(c.command, dir.Path());
    EXPECT_EQ(r.exitCode, 65);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err.substr(0, 300);
    EXPECT_LT(r.err.size(), 300u);
  }
}

}  // namespace
}  // namespace qv::e2e
