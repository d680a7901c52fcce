// What a fresh machine is given: the packages of the README's install line
// (.ci/packages) and the apt mirror that .ci/fresh-test makes its root from.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/Tmux_support.h"

namespace qv::e2e {
namespace {

// Runs two of the project's own `.ci` scripts and compares what they print with expectations kept
// here. `.ci/packages` is read in two ways: with `--names` as a set of package names, checked
// against a table of needed programs, and without it as the complete install command. For
// `.ci/fresh-test`, each case writes its own apt configuration into a temporary directory and asks
// which mirror the script would pick from it. The cases share no state, so a new one can go
// anywhere in its table.
const std::string kSource = QV_SOURCE_DIR;

// Collects the names in a set, so neither their order nor a repeated name matters. A failing
// script is reported with EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value; the caller then also reports each package that is missing from the output.
std::set<std::string> InstallLinePackages() {
  const ProcessResult r = RunHeadless(kSource + "/.ci/packages --names", kSource, "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::set<std::string> names;
  std::istringstream in(r.out);
  for (std::string name; std::getline(in, name);) names.insert(name);
  return names;
}

// The check goes one way: a package that no row asks for is not reported, and a program newly
// started by a test is covered only once it has a row here.
TEST(FreshMachine, TheInstallLineInstallsEveryProgramTheTestsAndExamplesRun) {
  // Each program a test, a benchmark, the lint or a README example starts,
  // with the Debian package it comes in.
  struct Need {
    // Free text that appears only in the failure message.
    const char* program;
    // Has to equal a whole line of the `--names` output: `groff` would not match `groff-base`.
    const char* package;
  };
  const Need needs[] = {
      {"make", "make"},
      {"cmake, cpack", "cmake"},
      {"g++", "g++"},
      {"tmux (the terminal tests)", "tmux"},
      {"sqlite3 (loading the SQL scripts)", "sqlite3"},
      {"initdb, pg_ctl, psql (loading the PostgreSQL script)", "postgresql"},
      {"python3 with openpyxl (reading the workbooks)", "python3-openpyxl"},
      {"unzip (the export benchmark)", "unzip"},
      {"python3 with xlsxwriter (the workbook export's benchmark peer)", "python3-xlsxwriter"},
      {"soffice (LibreOffice's saves of the workbook the import reads)", "libreoffice-calc-nogui"},
      {"ssconvert (gnumeric's saves of the workbook the import reads)", "gnumeric"},
      {"clang-tidy (make lint)", "clang-tidy"},
      {"cppcheck (make lint)", "cppcheck"},
      {"groff (make lint)", "groff-base"},
      {"lintian (make lint)", "lintian"},
      {"jq (the README's jsonl example)", "jq"},
      {"GoogleTest", "libgtest-dev"},
      {"Google Benchmark (the quick benchmark runs)", "libbenchmark-dev"},
  };
  const std::set<std::string> packages = InstallLinePackages();
  // A set counts 0 or 1, so 1 means present. EXPECT lets the loop go on, and one run names all the
  // missing packages.
  for (const Need& n : needs) EXPECT_EQ(packages.count(n.package), 1u) << n.program << ": " << n.package;
}

TEST(FreshMachine, TheInstallLineIsWhatANewcomerRunsAsRoot) {
  const ProcessResult r = RunHeadless(kSource + "/.ci/packages", kSource, "");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Without sudo (a minimal machine has none), with the package lists fetched
  // first, and answering yes by itself.
  EXPECT_EQ(r.out.rfind("apt-get update && apt-get install -y --no-install-recommends ", 0), 0u) << r.out;
  // Searches the whole output, because the check above sees only its beginning and would miss a
  // `sudo` after a later `&&`.
  EXPECT_EQ(r.out.find("sudo"), std::string::npos) << r.out;
}

// The mirror .ci/fresh-test takes for `suite` from the apt sources `files`
// (names under /etc/apt, contents); "" when it finds none.
struct MirrorCase {
  const char* what;
  // Paths are relative to the temporary directory that stands in for /etc/apt. Only
  // `sources.list.d` is created in it, so a name in another subdirectory needs that directory made
  // first.
  std::vector<std::pair<std::string, std::string>> files;
  const char* suite;
  const char* mirror;
};

TEST(FreshMachine, TheMirrorIsTheFirstAptSourceOfTheSuite) {
  const MirrorCase cases[] = {
      {"deb822, two stanzas",
       {{"sources.list.d/debian.sources",
         "Types: deb\n# http://snapshot.debian.org/archive/debian/20250520T000000Z\n"
         "URIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\n"
         "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n"
         "Types: deb\nURIs: http://deb.debian.org/debian-security\nSuites: bookworm-security\n"
         "Components: main\n"}},
       "bookworm",
       "http://deb.debian.org/debian"},
      {"deb822, the second stanza's suite",
       {{"sources.list.d/debian.sources",
         "Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm\n\n"
         "Types: deb\nURIs: http://security.debian.org/debian-security\nSuites: bookworm-security\n"}},
       "bookworm-security",
       "http://security.debian.org/debian-security"},
      {"deb822, only sources and a disabled stanza are passed over",
       {{"sources.list.d/a.sources",
         "Types: deb-src\nURIs: http://src.example.org/debian\nSuites: bookworm\n\n"
         "Enabled: no\nTypes: deb\nURIs: http://off.example.org/debian\nSuites: bookworm\n\n"
         "types: deb deb-src\nuris: http://mirror.example.org/debian/ http://second.example.org/debian\n"
         "suites: bookworm\n"}},
       "bookworm",
       "http://mirror.example.org/debian"},
      {"one-line form with options, a comment and a deb-src line",
       {{"sources.list",
         "# deb http://old.example.org/debian bookworm main\n"
         "deb-src http://src.example.org/debian bookworm main\n"
         "deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] "
         "http://ftp.example.org/debian/ bookworm main contrib\n"}},
       "bookworm",
       "http://ftp.example.org/debian"},
      {"sources.list comes before sources.list.d",
       {{"sources.list", "deb http://first.example.org/debian bookworm main\n"},
        {"sources.list.d/debian.sources", "Types: deb\nURIs: http://second.example.org/debian\nSuites: bookworm\n"}},
       "bookworm",
       "http://first.example.org/debian"},
      {"a .list file in sources.list.d",
       {{"sources.list.d/mirror.list", "deb http://list.example.org/debian bookworm main\n"}},
       "bookworm",
       "http://list.example.org/debian"},
      {"files apt does not read are passed over",
       {{"sources.list.d/old.list.disabled", "deb http://off.example.org/debian bookworm main\n"},
        {"sources.list.d/debian.sources", "Types: deb\nURIs: http://on.example.org/debian\nSuites: bookworm\n"}},
       "bookworm",
       "http://on.example.org/debian"},
      {"no source serves the suite",
       {{"sources.list.d/debian.sources", "Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm\n"}},
       "trixie",
       ""},
  };
  for (const MirrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir etc;
    std::filesystem::create_directories(etc / "sources.list.d");
    for (const auto& [name, text] : c.files) WriteFileBytes(etc / name, {text.begin(), text.end()});
    // `QV_APT_ETC` points the script at the case's files instead of the machine's own, and the
    // empty `FRESH_MIRROR=` keeps a value set in the tester's environment from reaching it.
    const ProcessResult r = RunHeadless("QV_APT_ETC='" + etc.Path() + "' FRESH_MIRROR= '" + kSource +
                                            "/.ci/fresh-test' --print-mirror " + c.suite,
                                        etc.Path(), "");
    // Looks at the first character, so "no mirror" has to be an empty string and not a null
    // pointer.
    if (*c.mirror == '\0') {
      EXPECT_NE(r.exitCode, 0);
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      // The exact comparison allows one address and one newline; printing the second address of a
      // `uris:` line as well would fail.
      EXPECT_EQ(r.out, std::string(c.mirror) + "\n");
    }
  }
}

}  // namespace
}  // namespace qv::e2e
