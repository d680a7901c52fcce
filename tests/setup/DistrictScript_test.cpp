// The district names from a text file: the same District.DTA and DISTHELP.DTA
// as typing the names into the district names stage, in each video mode's
// colours; a file of the wrong length or with a wrong name is refused with
// its line number and nothing written.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "common/DistrictFile.h"
#include "common/PropertyFields.h"
#include "setup/ConfigScript.h"
#include "setup/DistrictScript.h"
#include "setup/SetupCommandLine.h"
#include "tests/setup/Scenario_support.h"
#include "tests/support/SetupKeys.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

ConfigRecord ConfigInMode(int mode) {
  ConfigRecord c = test::SampleConfig();
  c.VideoMode = static_cast<std::uint8_t>(mode);
  return c;
}

// Names of every length the stage treats alike or apart: empty, short, 25
// (dots added) and 26 or 27 (none added), with a letter of the PC code page.
std::map<int, std::string> Names() {
  std::map<int, std::string> names;
  for (int d = 1; d <= kDistrictCount; ++d) names[d] = "District " + std::to_string(d);
  names[3] = "";
  names[4] = std::string(25, 'q');
  names[5] = std::string(26, 'r');
  names[6] = std::string(27, 's');
  names[7] = "Caf\x82 Quarter";  // e acute
  return names;
}

std::string AsText(const std::map<int, std::string>& names) {
  std::string text;
  for (const auto& [d, name] : names) text += TextToUtf8(name) + (d % 2 == 0 ? "\r\n" : "\n");
  return text;
}

class DistrictsAsStage : public ::testing::TestWithParam<int> {};

TEST_P(DistrictsAsStage, SameFilesAsTypingTheNames) {
  const int mode = GetParam();
  test::Scenario typed(ConfigInMode(mode), mode);
  typed.PutConfigFile(ConfigInMode(mode));
  typed.Type(setup_keys::DistrictScreens(Names()) + setup_keys::kEnter);
  DistrictNamesStage(typed.session);

  test::Scenario applied(ConfigInMode(mode), mode);
  applied.PutConfigFile(ConfigInMode(mode));
  ApplyDistrictNames(applied.files, AsText(Names()));

  for (const char* name : {kDistrictFileName, kDistrictHelpFileName}) {
    ASSERT_FALSE(typed.FileBytes(name).empty()) << name;
    EXPECT_EQ(applied.FileBytes(name), typed.FileBytes(name)) << name;
  }
  EXPECT_EQ(applied.FileBytes(kDistrictHelpFileName)[1], mode == 1 ? 0x70 : 0x4F);
}

INSTANTIATE_TEST_SUITE_P(VideoModes, DistrictsAsStage, ::testing::Values(1, 2, 3));

TEST(ShowDistricts, PrintsTheStoredNamesOneALine) {
  test::Scenario sc;
  sc.PutConfigFile(test::SampleConfig());
  ApplyDistrictNames(sc.files, AsText(Names()));
  std::string expected;
  for (auto [d, name] : Names()) {
    while (name.size() < 26) name += '.';
    expected += TextToUtf8(name) + "\n";
  }
  EXPECT_EQ(DistrictNamesText(sc.files), expected);
}

// A byte-order mark, which editors and spreadsheets write and the import
// skips, is no part of the first name.
TEST(DistrictsTaken, ALeadingByteOrderMarkIsSkipped) {
  test::Scenario plain, marked;
  plain.PutConfigFile(test::SampleConfig());
  marked.PutConfigFile(test::SampleConfig());
  ApplyDistrictNames(plain.files, AsText(Names()));
  ApplyDistrictNames(marked.files, "\xEF\xBB\xBF" + AsText(Names()));
  EXPECT_EQ(marked.FileBytes(kDistrictFileName), plain.FileBytes(kDistrictFileName));
  EXPECT_EQ(marked.FileBytes(kDistrictHelpFileName), plain.FileBytes(kDistrictHelpFileName));
}

TEST(DistrictsRefused, WrongLinesAreNamedAndNothingIsWritten) {
  const auto lines = [](int count, int longAt = 0, std::size_t longLength = 29) {
    std::string text;
    for (int d = 1; d <= count; ++d) text += (d == longAt ? std::string(longLength, 'n') : "Name") + std::string("\n");
    return text;
  };
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {lines(27), "line 28: 28 district names are wanted, the file has 27"},
      {lines(29), "line 29: more than 28 district names"},
      {"", "line 1: 28 district names are wanted, the file has 0"},
      {lines(28, 9), "line 9: a name of 29 characters, at most 28 are allowed"},
      {"\xe2\x82\xac\n" + lines(27), "line 1: a character the PC code page does not have"},
      // Backspace's glyph and the no-break space (255) stand for keys the line
      // editor does not store.
      {lines(3) + "Old\xe2\x97\x98Town\n" + lines(24), "line 4: the character \xe2\x97\x98 (PC code 8) cannot be typed in the form"},
      {lines(27) + "\xc2\xa0\n", "line 28: the character \xc2\xa0 (PC code 255) cannot be typed in the form"},
      // What can only be refused is not read to its end: reading stops past
      // the longest text of 28 names.
      {lines(28, 9, 200), "line 9: a name of 200 characters, at most 28 are allowed"},
      {lines(28, 28, 5000),
       "line 28: a name of more than 28 characters, at most 28 are allowed"},
      {lines(5, 3, 5000), "line 3: a name of more than 28 characters, at most 28 are allowed"},
      {std::string(100000, '\n'), "line 29: more than 28 district names"},
      {"\xEF\xBB\xBF" + lines(29), "line 29: more than 28 district names"},
  };
  for (const auto& c : cases) {
    test::Scenario sc;
    sc.PutConfigFile(test::SampleConfig());
    SetupActions actions;
    actions.districts = "-";
    std::istringstream in(c.text);
    std::ostringstream out, err;
    EXPECT_EQ(RunSetupAction(actions, sc.files, in, out, err), 65) << c.message;
    EXPECT_EQ(err.str(), "qvsetup: " + c.message + "\n");
    EXPECT_EQ(sc.files.Names().size(), 1u) << "only QVCONFIG.DAT";
  }
  // The longest text of 28 names is read whole and taken: a byte-order mark,
  // and 28 names of 28 characters of three bytes each, CR LF after each.
  {
    test::Scenario longest;
    longest.PutConfigFile(test::SampleConfig());
    std::string text = "\xEF\xBB\xBF";
    for (int d = 1; d <= kDistrictCount; ++d) {
      for (int k = 0; k < 28; ++k) text += "\xe2\x96\x91";  // the light shade, PC code 176
      text += "\r\n";
    }
    ASSERT_EQ(text.size(), kLongestDistrictText);
    SetupActions actions;
    actions.districts = "-";
    std::istringstream in(text);
    std::ostringstream out, err;
    EXPECT_EQ(RunSetupAction(actions, longest.files, in, out, err), 0) << err.str();
    const Bytes district = longest.FileBytes(kDistrictFileName);
    ASSERT_EQ(district.size(), kDistrictCount * kDistrictRecordSize);
    EXPECT_EQ(district[0], 28);
    EXPECT_EQ(district[1], 176);
  }
  // 28 characters is the longest name taken.
  test::Scenario sc;
  sc.PutConfigFile(test::SampleConfig());
  ApplyDistrictNames(sc.files, lines(28, 9, 28));
  EXPECT_EQ(sc.FileBytes(kDistrictFileName).size(), kDistrictCount * kDistrictRecordSize);
}

}  // namespace
}  // namespace qv
