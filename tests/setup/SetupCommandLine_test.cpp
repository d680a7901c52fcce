// qvsetup's own options on its command line: which piece of work each asks
// for, and the combinations that are a usage error (64) rather than a run.
#include "setup/SetupCommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ProgramMain.h"
#include "platform/RunEnd.h"
#include "tests/support/CommandLine.h"

namespace qv {
namespace {

// Runs each command line in a table through the real option parser and compares the outcome with
// the expected one. A row without an end code must parse and fill SetupActions exactly as listed;
// a row with one must stop with that code and print both the named part of the message and the
// usage line. The rejected rows cover options that need another one, options that exclude each
// other, a bad format name and missing values.
TEST(SetupOptions, EachAsksForOnePieceOfWorkAndBadCombinationsAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> end;
    std::string err;  // part of stderr for a usage error
    SetupActions expected;
  };
  // Starts from default actions and changes only what a row names, so the comparisons below also
  // catch an option that sets a field it should not.
  const auto actions = [](auto change) {
    SetupActions a;
    change(a);
    return a;
  };
  const Case cases[] = {
      {{}, std::nullopt, "", {}},
      {{"--show"}, std::nullopt, "", actions([](SetupActions& a) { a.show = true; })},
      {{"--show", "--format", "json"}, std::nullopt, "", actions([](SetupActions& a) {
         a.show = true;
         a.format = "json";
       })},
      {{"--apply", "-", "--format=toml", "--no-convert"}, std::nullopt, "", actions([](SetupActions& a) {
         a.apply = "-";
         a.format = "toml";
         a.noConvert = true;
       })},
      {{"--set", "max_rent=5000", "metric_areas=true", "--no-convert"}, std::nullopt, "",
       actions([](SetupActions& a) {
         // One --set takes both assignments, and the option after them ends its list of values.
         a.set = {"max_rent=5000", "metric_areas=true"};
         a.noConvert = true;
       })},
      {{"--districts", "names.txt"}, std::nullopt, "", actions([](SetupActions& a) { a.districts = "names.txt"; })},
      {{"--show-districts"}, std::nullopt, "", actions([](SetupActions& a) { a.showDistricts = true; })},
      {{"--format", "json"}, kExitUsage, "--format: needs --show or --apply", {}},
      {{"--no-convert"}, kExitUsage, "--no-convert: needs --apply or --set", {}},
      {{"--show", "--no-convert"}, kExitUsage, "--no-convert", {}},
      {{"--show", "--format", "yaml"}, kExitUsage, "--format", {}},
      {{"--show", "--set", "max_rent=5000"}, kExitUsage, "excludes", {}},
      {{"--apply", "a.toml", "--districts", "n.txt"}, kExitUsage, "excludes", {}},
      {{"--set", "max_rent=1", "--format", "json"}, kExitUsage, "excludes", {}},
      {{"--districts", "n.txt", "--format", "json"}, kExitUsage, "excludes", {}},
      {{"--set"}, kExitUsage, "--set", {}},
      {{"--apply"}, kExitUsage, "--apply", {}},
      {{"--districts"}, kExitUsage, "--districts", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // A new frame and new actions for each row, so nothing parsed earlier can carry over.
    ProgramFrame frame(ProgramInfo{"qvsetup", "", ""});
    SetupActions got;
    AddSetupOptions(frame.Options(), got);
    const qv::testing::Parsed p = qv::testing::ParseWith(frame, c.args);
    EXPECT_EQ(p.end, c.end) << p.err;
    if (c.end) {
      EXPECT_NE(p.err.find(c.err), std::string::npos) << p.err;
      EXPECT_NE(p.err.find("Usage: qvsetup"), std::string::npos) << p.err;
      // What a rejected command line leaves in `got` is not checked.
      continue;
    }
    EXPECT_EQ(got.show, c.expected.show);
    EXPECT_EQ(got.format, c.expected.format);
    EXPECT_EQ(got.apply, c.expected.apply);
    EXPECT_EQ(got.set, c.expected.set);
    EXPECT_EQ(got.noConvert, c.expected.noConvert);
    EXPECT_EQ(got.districts, c.expected.districts);
    EXPECT_EQ(got.showDistricts, c.expected.showDistricts);
    // In the accepted rows only the empty command line asks for nothing, so Any() has to be false
    // there and true for the rest.
    EXPECT_EQ(got.Any(), !c.args.empty());
  }
}

}  // namespace
}  // namespace qv
