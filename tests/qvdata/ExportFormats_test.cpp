// The registry of export formats: each entry well formed, and the export,
// the command line and the help led by it for every format alike.
#include "qvdata/ExportFormats.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "qvdata/Export.h"
#include "tests/qvdata/Qvdata_support.h"

namespace qv {
namespace {

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.insert(n);
  }
  ::closedir(d);
  return names;
}

TEST(ExportFormatRegistry, EveryEntryIsComplete) {
  std::set<std::string_view> names;
  for (const ExportFormat& f : ExportFormats()) {
    EXPECT_TRUE(names.insert(f.Name).second) << f.Name;
    EXPECT_FALSE(f.Name.empty());
    EXPECT_FALSE(f.Extension.empty()) << f.Name;
    EXPECT_EQ(f.Extension.find('.'), std::string_view::npos) << f.Name;
    EXPECT_FALSE(f.Description.empty()) << f.Name;
    EXPECT_NE(f.MakeWriter, nullptr) << f.Name;
    EXPECT_EQ(FindExportFormat(f.Name), &f);
  }
  EXPECT_EQ(ExportFormats().front().Name, ExportOptions().Format);  // the default first
  EXPECT_EQ(FindExportFormat("tab"), nullptr);
}

TEST(ExportFormatRegistry, DefaultOutputsFollowTheLayoutAndStandardOutput) {
  for (const ExportFormat& f : ExportFormats()) {
    const std::string one = DefaultOutput(f, 1), three = DefaultOutput(f, 3);
    if (f.Layout == OutputLayout::FilePerDatabase) {
      EXPECT_EQ(three, ".") << f.Name;
      EXPECT_EQ(one, f.StandardOutput ? "-" : ".") << f.Name;
    } else {
      EXPECT_EQ(one, three) << f.Name;
      EXPECT_EQ(one, f.StandardOutput ? "-" : "quorvel." + std::string(f.Extension)) << f.Name;
    }
  }
  EXPECT_EQ(DefaultOutput(*FindExportFormat("sqlite"), 3), "quorvel.sqlite");
  EXPECT_EQ(DefaultOutput(*FindExportFormat("csv"), 1), "-");
}

// Every format of the registry, exported to a file or folder: exactly the
// files its entry names are made, and nothing else is left beside them.
TEST(ExportFormatRegistry, EachFormatWritesTheFilesItsEntryNames) {
  e2e::TempDir dir;
  test::GenerateDirectory(dir.Path(), test::TestConfig(true, true), {3, 2, 3});
  const std::set<std::string> sources = Names(dir.Path());
  for (const ExportFormat& f : ExportFormats()) {
    SCOPED_TRACE(std::string(f.Name));
    e2e::TempDir out;
    ExportOptions o;
    o.Format = std::string(f.Name);
    o.Output = f.Layout == OutputLayout::FilePerDatabase ? out.Path() : out / ("all." + std::string(f.Extension));
    std::FILE* null = std::fopen("/dev/null", "w");
    const ExportResult r = RunExport(dir.Path(), o, null, false);
    std::fclose(null);
    EXPECT_EQ(r.Rows, 8u);
    std::set<std::string> expected;
    if (f.Layout == OutputLayout::FilePerDatabase) {
      for (const char* db : {"rentals", "recalls", "sales"}) expected.insert(db + ("." + std::string(f.Extension)));
    } else {
      expected.insert("all." + std::string(f.Extension));
    }
    EXPECT_EQ(Names(out.Path()), expected);
    EXPECT_EQ(Names(dir.Path()), sources);

    // Standard output: only where the entry allows it, and one database at
    // a time for a format of a file per database.
    o.Output = "-";
    if (!f.StandardOutput || f.Layout == OutputLayout::FilePerDatabase) {
      EXPECT_THROW(RunExport(dir.Path(), o, stderr, false), std::invalid_argument);
    }
  }
  ExportOptions unknown;
  unknown.Format = "tab";
  EXPECT_THROW(RunExport(dir.Path(), unknown, stderr, false), std::invalid_argument);
}

// The command line offers every format of the registry and tells where each goes.
TEST(ExportFormatRegistry, TheCommandLineOffersEveryFormat) {
  e2e::TempDir dir;
  const auto help = test::RunQvdata("export --help", dir.Path());
  ASSERT_EQ(help.exitCode, 0) << help.err;
  std::string choices = "--format TEXT:{";
  for (const ExportFormat& f : ExportFormats())
    choices += std::string(f.Name) + (&f == &ExportFormats().back() ? "}" : ",");
  EXPECT_NE(help.out.find(choices), std::string::npos) << help.out;
  const auto program = test::RunQvdata("--help", dir.Path());
  for (const ExportFormat& f : ExportFormats()) {
    // Each format in the -o help once, and its description in the program's.
    EXPECT_NE(help.out.find(std::string(f.Name) + (f.Layout == OutputLayout::OneFile ? "" : ":")), std::string::npos)
        << f.Name;
    std::string described;
    for (const char c : program.out) described += c == '\n' ? ' ' : c;
    EXPECT_NE(described.find(std::string(f.Description)), std::string::npos) << f.Description;
  }
}

}  // namespace
}  // namespace qv
