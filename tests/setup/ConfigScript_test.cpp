// The configuration taken from text instead of the forms: the same values give
// the same QVCONFIG.DAT and the same converted databases as typing them, a
// text of the stored configuration changes nothing, and every value the forms
// would not take is refused with exit 65 and nothing written.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/ConfigText.h"
#include "setup/ConfigScript.h"
#include "setup/SetupCommandLine.h"
#include "testdata/GeneratorRun.h"
#include "tests/setup/Scenario_support.h"
#include "tests/support/SetupKeys.h"

namespace qv {
namespace {

namespace sk = setup_keys;
using Bytes = std::vector<std::uint8_t>;

// Where a key is typed: its stage (0 variable fields, 1 printer driver, 2 data
// checking), its item on that form, and its width (0 for a Y/N flag).
struct FormPlace {
  int stage;
  int item;
  std::size_t width;
};
const std::map<std::string, FormPlace> kPlaces = {
    {"numeric1_label", {0, 1, 15}},   {"numeric2_is_money", {0, 5, 0}},
    {"numeric2_suffix", {0, 6, 15}},  {"yes_no1_label", {0, 7, 15}},
    {"yes_no2_comment", {0, 10, 26}}, {"text2_label", {0, 12, 15}},
    {"printout_message", {1, 1, 45}}, {"prn_reset", {1, 2, 3}},
    {"eject_after_print", {1, 8, 0}}, {"left_margin", {1, 9, 1}},
    {"currency_symbol", {1, 10, 4}},  {"metric_areas", {1, 11, 0}},
    {"client_page_length", {1, 12, 2}}, {"internal_page_length", {1, 13, 2}},
    {"min_floor_area", {2, 1, 4}},    {"max_floor_area", {2, 2, 4}},
    {"max_numeric1", {2, 4, 5}},      {"min_rent", {2, 7, 5}},
    {"max_rent", {2, 8, 6}},          {"min_sale_price", {2, 9, 8}},
    {"max_sale_price", {2, 10, 8}},   {"max_districts", {2, 11, 2}},
    {"european_dates", {2, 12, 0}},
};
constexpr int kStageItems[] = {sk::kVariableFieldItems, sk::kPrinterItems, sk::kDataCheckItems};

// The values of one case, as typed on the PC (code page bytes).
using Typed = std::vector<std::pair<std::string, std::string>>;

// The keys of a whole pass through the three stages typing `values`, then
// Enter at help line 5 and, when asked, Y to convert.
std::string FormKeys(const Typed& values) {
  std::map<int, std::string> edits[3];
  for (const auto& [key, text] : values) {
    const FormPlace& p = kPlaces.at(key);
    edits[p.stage][p.item] = text + (p.width != 0 && text.size() < p.width ? sk::kEnter : "");
  }
  std::string keys;
  for (int stage = 0; stage < 3; ++stage)
    keys += edits[stage].empty() ? sk::kDecline : sk::Stage(kStageItems[stage], edits[stage], 'n');
  return keys + sk::kSave + "y";
}

// The same values as --set would give them.
std::vector<ConfigSetting> Settings(const Typed& values) {
  std::vector<std::string> assignments;
  for (const auto& [key, text] : values) assignments.push_back(key + "=" + ConfigTextOf(text));
  return SettingsFromAssignments(assignments);
}

// A directory with the configuration and three generated databases.
struct Directory {
  explicit Directory(const ConfigRecord& stored) : sc(stored) {
    sc.PutConfigFile(stored);
    GeneratorOptions options;
    options.seed = 20261222;
    options.properties = 40;
    RunGenerator(sc.console, sc.files, options);
  }
  std::map<std::string, Bytes> Files() const {
    std::map<std::string, Bytes> out;
    for (const std::string& name : sc.files.Names()) out[name] = *sc.files.Get(name);
    return out;
  }
  test::Scenario sc;
};

ConfigRecord MetricUsConfig();

struct EquivalenceCase {
  const char* name;
  Typed values;
  ConfigRecord (*stored)() = test::SampleConfig;  // the configuration before
};

// In square metres with US dates, where the sample has feet and European dates.
ConfigRecord MetricUsConfig() {
  ConfigRecord c = test::SampleConfig();
  c.MetricAreas = 'Y';
  c.EuropeanDates = 'N';
  c.MinFloorArea = 20;
  c.MaxFloorArea = 700;
  return c;
}

// Labels and capital copies shorter than 15, as in a file whose variable
// fields stage was never accepted.
ConfigRecord ShortLabelsConfig() {
  ConfigRecord c = test::SampleConfig();
  c.Numeric2Label = "Fee";
  c.Numeric2LabelUpper = "FEE";
  c.Text1Label = "Keys";
  c.Text1LabelUpper = "KEYS";
  return c;
}

class ApplyAsForms : public ::testing::TestWithParam<EquivalenceCase> {};

TEST_P(ApplyAsForms, SameConfigurationAndSameConvertedDatabases) {
  const ConfigRecord stored = GetParam().stored();
  Directory typed(stored), applied(stored);
  const auto before = applied.Files();
  ASSERT_EQ(typed.Files(), before);

  typed.sc.Type(FormKeys(GetParam().values));
  RunConfigurationStages(typed.sc.session);

  ConfigRecord loaded;
  LoadConfig(applied.sc.files, loaded);
  const AppliedConfig result = ApplySettings(loaded, Settings(GetParam().values));
  EXPECT_FALSE(result.changedKeys.empty());
  SaveApplied(applied.sc.files, result, true, {});

  const auto expected = typed.Files();
  const auto got = applied.Files();
  ASSERT_EQ(got.size(), expected.size());
  for (const auto& [name, bytes] : expected) EXPECT_EQ(got.at(name), bytes) << name;
  // The databases were converted where a setting they depend on changed.
  for (const auto& [name, bytes] : before) {
    if (name.find("main.dta") != std::string::npos || name.find("MAIN.DTA") != std::string::npos) {
      EXPECT_EQ(got.at(name) != bytes,
                result.flags.MetricSwitchedOn || result.flags.MetricSwitchedOff || result.flags.DateOrderChanged)
          << name;
    }
  }
}

const std::string kEsc = "\x1b";

INSTANTIATE_TEST_SUITE_P(
    Values, ApplyAsForms,
    ::testing::Values(
        EquivalenceCase{"LowestCeilings", {{"max_rent", "255"}, {"max_sale_price", "255"}}},
        EquivalenceCase{"HighestCeilings", {{"max_rent", "999999"}, {"max_sale_price", "99999999"}}},
        EquivalenceCase{"MetricSwitchWithMetricBounds",
                        {{"metric_areas", "Y"}, {"min_floor_area", "0"}, {"max_floor_area", "765"}}},
        EquivalenceCase{"FeetBoundsWithoutSwitch", {{"max_floor_area", "7650"}, {"min_floor_area", "0"}}},
        EquivalenceCase{"DateOrder", {{"european_dates", "N"}}},
        EquivalenceCase{"DateOrderUnitAndRentTogether",
                        {{"european_dates", "N"}, {"metric_areas", "Y"}, {"max_rent", "1000"},
                         {"max_floor_area", "700"}}},
        EquivalenceCase{"PrinterBounds",
                        {{"left_margin", "0"}, {"client_page_length", "72"}, {"internal_page_length", "48"},
                         {"eject_after_print", "N"}, {"prn_reset", kEsc + "E"},
                         {"printout_message", std::string(45, 'm')}, {"currency_symbol", "\x9c"}}},
        EquivalenceCase{"DataCheckBounds",
                        {{"max_numeric1", "64000"}, {"min_rent", "99999"}, {"min_sale_price", "99999999"},
                         {"max_districts", "28"}}},
        EquivalenceCase{"FewestDistricts", {{"max_districts", "1"}}},
        EquivalenceCase{"MetricSwitchOffWithFeetBounds",
                        {{"metric_areas", "N"}, {"max_floor_area", "7650"}, {"min_floor_area", "7650"}},
                        MetricUsConfig},
        EquivalenceCase{"MetricBoundsWithoutSwitch", {{"min_floor_area", "765"}, {"max_floor_area", "0"}}, MetricUsConfig},
        EquivalenceCase{"DateOrderToEuropeanAndSaleCeiling",
                        {{"european_dates", "Y"}, {"max_sale_price", "123456"}}, MetricUsConfig},
        // One variable field typed fills every short label; a change elsewhere
        // leaves them as they are.
        EquivalenceCase{"ShortLabelsFilledByAVariableField", {{"yes_no2_comment", "No pets"}}, ShortLabelsConfig},
        EquivalenceCase{"ShortLabelsKeptByAPrinterChange", {{"left_margin", "1"}}, ShortLabelsConfig},
        EquivalenceCase{"LabelsFilledAndAbbreviated",
                        {{"numeric1_label", "Rooms"}, {"yes_no1_label", "Lift"}, {"text2_label", ""},
                         {"numeric2_is_money", "N"}, {"numeric2_suffix", "pcm"},
                         {"yes_no2_comment", std::string(26, 'c')}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A text of the stored configuration, however odd its bytes, changes nothing.
TEST(ApplyStored, TheShownTextChangesNothing) {
  ConfigRecord odd = test::SampleConfig();
  odd.MetricAreas = 'x';   // neither Y nor N
  odd.VideoMode = 7;       // outside the start screen's choice
  odd.MaxFloorArea = 9000; // above both bounds
  odd.MaxRent = 12;        // below the lowest ceiling
  odd.PrnReset = std::string("\0\x7f\xff", 3);
  odd.Text1Label = "\x01\x08\x0d";  // characters the line editor does not take
  odd.Numeric1Abbrev = "not derived";
  for (const ConfigRecord& stored : {test::SampleConfig(), odd}) {
    for (ConfigFormat format : {ConfigFormat::Toml, ConfigFormat::Json}) {
      const std::string text = FormatConfig(stored, format);
      const AppliedConfig applied = ApplySettings(stored, ParseConfig(text, format));
      EXPECT_TRUE(applied.changedKeys.empty()) << text;
      EXPECT_EQ(applied.config.Encode(), stored.Encode());
    }
  }
}

// A text keeps its capital copies and abbreviations as shown; once the labels
// change, both an earlier text (which restores the configuration it was shown
// from, its values all as they were) and one whose labels were edited (its derived values now stale) apply.
TEST(ApplyStored, DerivedValuesOfAnEarlierTextDoNotStandInTheWay) {
  const ConfigRecord stored = test::SampleConfig();
  const ConfigRecord changed =
      ApplySettings(stored, SettingsFromAssignments({"numeric1_label=Bedrooms", "yes_no1_label=Lift"})).config;
  ASSERT_NE(changed.Numeric1Abbrev.Text(), stored.Numeric1Abbrev.Text());
  for (ConfigFormat format : {ConfigFormat::Toml, ConfigFormat::Json}) {
    const std::string earlier = FormatConfig(stored, format);
    const AppliedConfig restored = ApplySettings(changed, ParseConfig(earlier, format));
    // Every value as it was; the bytes behind a text's length, which carry no
    // meaning and stand in no text, may differ.
    for (const ConfigKey& key : ConfigKeys())
      EXPECT_EQ(ConfigTextValueOf(restored.config, key.Field), ConfigTextValueOf(stored, key.Field)) << key.Key;

    std::string edited = FormatConfig(changed, format);
    const std::string from = format == ConfigFormat::Toml ? "'Bedrooms       '" : "\"Bedrooms       \"";
    const std::string to = format == ConfigFormat::Toml ? "'Studies'" : "\"Studies\"";
    ASSERT_NE(edited.find(from), std::string::npos) << edited;
    edited.replace(edited.find(from), from.size(), to);
    const AppliedConfig applied = ApplySettings(changed, ParseConfig(edited, format));
    EXPECT_EQ(applied.config.Numeric1Label.Text(), "Studies        ");
    EXPECT_EQ(applied.config.Numeric1LabelUpper.Text(), "STUDIES        ");
    EXPECT_EQ(applied.config.Numeric1Abbrev.Text().substr(0, 7), "Studies");
  }
}

TEST(ApplyStored, OnlyTheKeysGivenChange) {
  const ConfigRecord stored = test::SampleConfig();
  const AppliedConfig applied =
      ApplySettings(stored, SettingsFromAssignments({"max_rent=60000", "min_rent=100", "prn_reset=\"\\u001BE\""}));
  EXPECT_EQ(applied.changedKeys, (std::vector<std::string>{"max_rent", "prn_reset"}));
  EXPECT_TRUE(applied.flags.RentCeilingChanged);
  EXPECT_FALSE(applied.flags.SaleCeilingChanged || applied.flags.DateOrderChanged ||
               applied.flags.MetricSwitchedOn);
  EXPECT_EQ(applied.config.PrnReset.Text(), "\x1b" "E");
}

// A flag is taken in either case, as the form's Y/N fields take a key: y is
// Y and n is N, from the command line as from a text.
TEST(ApplyStored, AFlagIsTakenInEitherCase) {
  ConfigRecord stored = test::SampleConfig();
  for (const char* given : {"y", "Y", "true", "n", "N", "false"}) {
    SCOPED_TRACE(given);
    const char expected = (given[0] == 'y' || given[0] == 'Y' || given[0] == 't') ? 'Y' : 'N';
    stored.MetricAreas = expected == 'Y' ? 'N' : 'Y';  // so that the apply changes it
    const AppliedConfig set = ApplySettings(stored, SettingsFromAssignments({std::string("metric_areas=") + given}));
    EXPECT_EQ(set.config.MetricAreas, expected);
    EXPECT_EQ(set.changedKeys, (std::vector<std::string>{"metric_areas"}));
  }
  const std::string quoted = "[printer]\nmetric_areas = \"y\"\n";
  stored.MetricAreas = 'N';
  EXPECT_EQ(ApplySettings(stored, ParseConfig(quoted, ConfigFormat::Toml)).config.MetricAreas, 'Y');
}

// The format of a file is that of its last extension, whatever dots the
// path holds before it.
TEST(ApplyText, TheFormatOfAPathIsItsLastExtension) {
  const struct {
    const char* path;
    std::optional<ConfigFormat> format;
  } cases[] = {
      {"./a.json", ConfigFormat::Json},    {"../up/a.toml", ConfigFormat::Toml}, {"a.b.json", ConfigFormat::Json},
      {"v1.2/config.JSON", ConfigFormat::Json}, {"a.json.toml", ConfigFormat::Toml}, {"./config", std::nullopt},
      {"a.yaml", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ConfigFormatOfPath(c.path), c.format) << c.path;
}

// On a terminal the conversion's progress goes to standard error, a line a
// database left at its last record; the changed keys follow on standard output.
TEST(ApplyCommand, ShowsTheConversionOnStderrThenTheChangedKeys) {
  for (const bool terminal : {false, true}) {
    Directory dir(test::SampleConfig());  // 16 Rentals, 8 Re-calls, 16 Sales
    SetupActions actions;
    actions.set = {"european_dates=false", "min_rent=0"};
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(RunSetupAction(actions, dir.sc.files, in, out, err, terminal), 0);
    EXPECT_EQ(out.str(), "min_rent\neuropean_dates\n");
    if (!terminal) {
      EXPECT_EQ(err.str(), "");
      continue;
    }
    const std::string text = err.str();
    const std::string ends[] = {" Converting Rental Files Record # 15\n", "Converting Re-Call Files Record # 7\n",
                                "  Converting Sales Files Record # 15\n"};
    std::size_t at = 0;
    for (const std::string& end : ends) {
      at = text.find(end, at);
      ASSERT_NE(at, std::string::npos) << end << " in " << text;
    }
    EXPECT_EQ(text.size(), at + ends[2].size()) << text;
  }
}

TEST(ApplyStored, NoConvertSavesAndLeavesTheRecords) {
  const ConfigRecord stored = test::SampleConfig();
  Directory dir(stored);
  const auto before = dir.Files();
  const AppliedConfig applied = ApplySettings(stored, SettingsFromAssignments({"european_dates=false"}));
  SaveApplied(dir.sc.files, applied, false, {});
  auto after = dir.Files();
  const auto saved = applied.config.Encode();
  EXPECT_EQ(after.at("QVCONFIG.DAT"), Bytes(saved.begin(), saved.end()));
  after.erase("QVCONFIG.DAT");
  auto unchanged = before;
  unchanged.erase("QVCONFIG.DAT");
  EXPECT_EQ(after, unchanged);
}

struct Refusal {
  std::vector<std::string> set;
  std::string message;
};

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, ExitsWithDataErrorAndWritesNothing) {
  test::Scenario sc;
  sc.PutConfigFile(test::SampleConfig());
  const auto before = sc.FileBytes("QVCONFIG.DAT");
  SetupActions actions;
  actions.set = GetParam().set;
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(RunSetupAction(actions, sc.files, in, out, err), 65);
  EXPECT_EQ(err.str(), "qvsetup: " + GetParam().message + "\n");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(sc.FileBytes("QVCONFIG.DAT"), before);
  EXPECT_EQ(sc.files.Names().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Refused,
    ::testing::Values(
        Refusal{{"max_rent=254"}, "max_rent = 254: allowed are 255 to 999999"},
        Refusal{{"max_rent=1000000"}, "max_rent = 1000000: allowed are 255 to 999999"},
        Refusal{{"max_sale_price=100000000"}, "max_sale_price = 100000000: allowed are 255 to 99999999"},
        Refusal{{"min_floor_area=7651"}, "min_floor_area = 7651: allowed are 0 to 7650"},
        // The bounds follow the unit as this apply leaves it, whatever the order.
        Refusal{{"max_floor_area=766", "metric_areas=Y"}, "max_floor_area = 766: allowed are 0 to 765"},
        Refusal{{"min_numeric1=64001"}, "min_numeric1 = 64001: allowed are 0 to 64000"},
        Refusal{{"min_rent=-1"}, "min_rent = -1: allowed are 0 to 99999"},
        Refusal{{"client_page_length=65"}, "client_page_length = 65: allowed are 66 to 72"},
        Refusal{{"client_page_length=73"}, "client_page_length = 73: allowed are 66 to 72"},
        Refusal{{"internal_page_length=47"}, "internal_page_length = 47: allowed are 48 to 72"},
        Refusal{{"left_margin=10"}, "left_margin = 10: allowed are 0 to 9"},
        Refusal{{"max_districts=0"}, "max_districts = 0: allowed are 1 to 28"},
        Refusal{{"max_districts=29"}, "max_districts = 29: allowed are 1 to 28"},
        Refusal{{"video_mode=4"}, "video_mode = 4: allowed are 1 to 3"},
        Refusal{{"max_rent=5k"}, "max_rent = '5k': a whole number is wanted"},
        Refusal{{"metric_areas=X"}, "metric_areas = 'X': allowed are true, false, \"Y\" and \"N\""},
        Refusal{{"metric_areas=yes"}, "metric_areas = 'yes': allowed are true, false, \"Y\" and \"N\""},
        Refusal{{"printout_message=" + std::string(46, 'm')},
                "printout_message = '" + std::string(46, 'm') + "': at most 45 characters are allowed, it has 46"},
        Refusal{{"prn_reset=ABCD"}, "prn_reset = 'ABCD': at most 3 characters are allowed, it has 4"},
        Refusal{{"numeric1_label=Sixteen chars..."},
                "numeric1_label = 'Sixteen chars...': at most 15 characters are allowed, it has 16"},
        Refusal{{"currency_symbol=\xe2\x82\xac"},
                "currency_symbol = '\xe2\x82\xac': it holds a character the PC code page does not have"},
        Refusal{{"prn_reset=\"\\r\""}, "prn_reset = \"\\r\": the character \"\\r\" cannot be typed in the form"},
        Refusal{{"numeric1_label_upper=ROOMS"},
                "numeric1_label_upper = 'ROOMS': it is computed on apply from the labels; allowed is "
                "'RECEPTION ROOMS'"},
        Refusal{{"numeric1_abbrev=Rooms", "numeric1_label=Bedrooms"},
                "numeric1_abbrev = 'Rooms': it is computed on apply from the labels; allowed are "
                "'ReceptionRooms' (as stored) and 'Bedrooms ' (as computed)"},
        // The first bad value stops the apply; the good one before it is not written.
        Refusal{{"max_rent=60000", "max_sale_price=1"}, "max_sale_price = 1: allowed are 255 to 99999999"},
        Refusal{{"no_such_key=1"}, "unknown key no_such_key"},
        Refusal{{"printer.max_rent=1000"}, "unknown key printer.max_rent"},
        Refusal{{"max_rent"}, "max_rent: KEY=VALUE is wanted"},
        // A quoted text that is no TOML string names the key as --show does.
        Refusal{{"printout_message=\"abc"}, "printout_message: Error while parsing string: encountered end-of-file"},
        Refusal{{"printout_message=" + std::string(1000, 'm')},
                "printout_message = '" + std::string(80, 'm') +
                    "'... (1000 characters): at most 45 characters are allowed, it has 1000"}));

TEST(ApplyText, SyntaxAndTypeErrorsAreDataErrors) {
  const struct {
    const char* text;
    ConfigFormat format;
    const char* message;
  } cases[] = {
      {"max_rent = \n", ConfigFormat::Toml, "line 1"},
      {"[data_checks]\nmax_rent = 1.5\n", ConfigFormat::Toml,
       "max_rent = 1.5: a whole number, true, false or a text is wanted"},
      {"[printer]\nprn_reset = [27, 69]\n", ConfigFormat::Toml, "prn_reset = [ 27, 69 ]: a whole number"},
      {"[printer]\nmax_rent = 1000\n", ConfigFormat::Toml, "unknown key printer.max_rent"},
      {"{\"data_checks\": {\"max_rent\": [1]}}", ConfigFormat::Json,
       "max_rent = [1]: a whole number, true, false or a text is wanted"},
      {"{\"max_rent\": 5000.0}", ConfigFormat::Json, "max_rent = 5000.0: a whole number"},
      {"[1, 2]", ConfigFormat::Json, "a JSON object is wanted"},
      // A key given twice, whichever way: which value was meant is not known.
      {"max_rent = 1000\n[data_checks]\nmax_rent = 2000\n", ConfigFormat::Toml,
       "max_rent is given twice (data_checks.max_rent and max_rent): each key once"},
      {"[data_checks]\nmax_rent = 1000\nmax_rent = 2000\n", ConfigFormat::Toml, "line 3"},
      {"{\"max_rent\": 1000, \"max_rent\": 2000}", ConfigFormat::Json,
       "max_rent is given twice in one object: each key once"},
      {"{\"data_checks\": {\"max_rent\": 1000}, \"max_rent\": 2000}", ConfigFormat::Json,
       "max_rent is given twice (data_checks.max_rent and max_rent): each key once"},
      {"{\"data_checks\": {\"max_rent\": 1000}, \"data_checks\": {\"min_rent\": 0}}", ConfigFormat::Json,
       "data_checks is given twice in one object"},
      {"{", ConfigFormat::Json, "parse error"},
  };
  for (const auto& c : cases) {
    try {
      ParseConfig(c.text, c.format);
      ADD_FAILURE() << c.text << " was taken";
    } catch (const ConfigTextError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(ApplyText, KeysStandInTheirTablesOrAtTheTop) {
  const auto toml = ParseConfig("max_rent = 1000\n[printer]\nmetric_areas = true\n", ConfigFormat::Toml);
  const auto json = ParseConfig("{\"max_rent\": 1000, \"printer\": {\"metric_areas\": true}}", ConfigFormat::Json);
  for (const auto* settings : {&toml, &json}) {
    ASSERT_EQ(settings->size(), 2u);
    EXPECT_EQ((*settings)[0].key->Field, "MaxRent");
    EXPECT_EQ((*settings)[0].value, ConfigTextValue(std::int64_t{1000}));
    EXPECT_EQ((*settings)[1].key->Field, "MetricAreas");
    EXPECT_EQ((*settings)[1].value, ConfigTextValue(true));
  }
}

}  // namespace
}  // namespace qv
