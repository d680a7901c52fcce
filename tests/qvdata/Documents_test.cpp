// The README and the manual page against the registry of formats and the
// table of columns: every format and every derived column named, the columns
// an import needs listed as the table has them, every SQL type described.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "common/PropertyFields.h"
#include "qvdata/ExportFormats.h"
#include "qvdata/SqlTables.h"

namespace qv {
namespace {

std::string Document(const std::string& relative) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << relative;
  return text.str();
}

const std::string& Readme() {
  static const std::string text = Document("README.md");
  return text;
}
const std::string& Manual() {
  static const std::string text = Document("man/qvdata.1");
  return text;
}

// The text after the first `from` up to the next `to` after it.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  auto a = text.find(from);
  if (a == std::string::npos) return {};
  a += from.size();
  const auto b = text.find(to, a);
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// The snake_case words of a text (column names, as both documents write them).
std::set<std::string> Words(const std::string& text, const std::regex& word) {
  std::set<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
    out.insert((*it)[1]);
  return out;
}

// The names in the italic lines (.I, .IR, .RI) of a part of the manual page.
std::set<std::string> ItalicNames(const std::string& text) {
  std::set<std::string> out;
  std::istringstream lines(text);
  const std::regex word("[a-z][a-z0-9_]*");
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(".I ", 0) != 0 && line.rfind(".IR ", 0) != 0 && line.rfind(".RI ", 0) != 0) continue;
    // The words between quotes are the roman text between the names.
    const std::string rest = std::regex_replace(line.substr(line.find(' ')), std::regex("\"[^\"]*\""), " ");
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), word); it != std::sregex_iterator(); ++it)
      out.insert(it->str());
  }
  return out;
}

// The columns an import cannot do without for `db` (the district by code or name).
std::set<std::string> Required(DatabaseNo db) {
  std::set<std::string> out;
  for (const PropertyColumn& c : PropertyColumns()) {
    const ImportRule& r = ImportRuleFor(c, db);
    const bool read = r.Kind == ImportKind::Number || r.Kind == ImportKind::District ||
                      (r.Kind == ImportKind::Letter && r.Flag == nullptr);
    if (read && r.Default == nullptr) out.insert(c.Name);
  }
  return out;
}

TEST(Documents, NameEveryExportFormatOfTheRegistry) {
  std::string choices;
  for (const ExportFormat& f : ExportFormats()) choices += (choices.empty() ? "" : " | ") + std::string(f.Name);
  // The synopsis and the option's entry list the registry's names in its order.
  EXPECT_NE(Manual().find(".RB [ \\-\\-format \" \" " + choices + " ]"), std::string::npos) << choices;
  EXPECT_NE(Manual().find(".BR \\-\\-format \" \" " + choices + "\n"), std::string::npos) << choices;
  const std::string formatEntry = Between(Manual(), ".BR \\-\\-format \" \" " + choices, ".TP");
  const std::string outputEntry = Between(Manual(), ".BR \\-o \", \" \\-\\-output", ".TP");
  const std::string readmeOutputs = Between(Readme(), "- **Rows**", "### qvdata exit status");
  for (const ExportFormat& f : ExportFormats()) {
    const std::string name(f.Name);
    EXPECT_NE(formatEntry.find("\n.B " + name + "\n"), std::string::npos) << name << " has no paragraph";
    EXPECT_NE(outputEntry.find(" " + name), std::string::npos) << name << " is not in the --output entry";
    EXPECT_NE(readmeOutputs.find("**" + name + "**"), std::string::npos) << name << " is not in the README";
  }
}

TEST(Documents, NameTheDerivedColumnsAndTheColumnsAnImportNeeds) {
  const std::string readmeRows = Between(Readme(), "- **Rows**", "- **Text**");
  const std::string manualRows = Between(Manual(), ".SS export", ".PP");
  // Column names, not the values (`m2`) the paragraph also shows.
  std::set<std::string> readmeNamed;
  for (const std::string& w : Words(readmeRows, std::regex("`([a-z0-9_]+)`")))
    if (w.find('_') != std::string::npos || w == "database") readmeNamed.insert(w);
  std::set<std::string> manualNamed = ItalicNames(manualRows);
  for (const PropertyColumn& c : PropertyColumns()) {
    if (c.Part != RecordPart::Derived) continue;
    EXPECT_TRUE(readmeNamed.count(c.Name)) << c.Name << " is not among the README's rows";
    EXPECT_TRUE(manualNamed.count(c.Name)) << c.Name << " is not among the manual page's rows";
  }
  // Every name the documents give a column is a column.
  for (const std::set<std::string>* named : {&readmeNamed, &manualNamed})
    for (const std::string& n : *named) EXPECT_TRUE(ColumnIndex(n)) << n << " is no column";

  // The columns without a value for an empty cell, those of Re-calls named last as theirs.
  const std::string readmeNeeds = Between(Readme(), "`comment_in_use` 1); ", "must be");
  const std::string manualNeeds = Between(Manual(), "the columns without one", "must be given");
  EXPECT_EQ(Words(readmeNeeds, std::regex("`([a-z0-9_]+)`")), Required(DatabaseNo::Recalls));
  std::set<std::string> manualListed = ItalicNames(manualNeeds);
  EXPECT_EQ(manualListed, Required(DatabaseNo::Recalls));
  for (const std::string& n : Required(DatabaseNo::Recalls)) {
    if (Required(DatabaseNo::Rentals).count(n)) continue;
    EXPECT_GT(readmeNeeds.find("`" + n + "`"), readmeNeeds.find("Re-calls")) << n;
    EXPECT_GT(manualNeeds.find(n), manualNeeds.find("Re-calls")) << n;
  }
}

TEST(Documents, DescribeEverySqlTypeTheColumnsGet) {
  const std::string readmeSql = Between(Readme(), "**sqlite**", "- **Outputs**");
  const std::string manualSql = Between(Manual(), "\n.B sqlite\nis one SQLite database", ".TP\n.BI \\-\\-delimiter");
  for (const PropertyColumn& c : PropertyColumns())
    for (const SqlDialect d : {SqlDialect::Sqlite, SqlDialect::Postgres}) {
      const std::string type(SqlType(c, d));
      EXPECT_NE(readmeSql.find(type), std::string::npos) << c.Name << ": " << type << " is not in the README";
      EXPECT_NE(manualSql.find(type), std::string::npos) << c.Name << ": " << type << " is not in the manual page";
    }
}

// What the README's source map says of every file of code: it opens with a
// comment that says what it holds.
TEST(Documents, EveryFileOfCodeOpensWithItsPurpose) {
  namespace fs = std::filesystem;
  std::size_t files = 0;
  for (const char* folder : {"platform", "common", "setup", "testdata", "qvdata", "data", "tests"}) {
    for (const auto& e : fs::recursive_directory_iterator(fs::path(QV_SOURCE_DIR) / folder)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      if (e.path().string().find("/corpus/") != std::string::npos) continue;
      std::ifstream in(e.path());
      std::string first;
      std::getline(in, first);
      EXPECT_EQ(first.rfind("// ", 0), 0u) << e.path().string() << " opens with: " << first;
      ++files;
    }
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace qv
