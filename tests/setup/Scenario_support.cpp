// Scenario_support: a fake console, an in-memory directory and a session for qvsetup's screen tests.
#include "tests/setup/Scenario_support.h"

#include <stdexcept>

#include "common/RecordCodec.h"

namespace qv::test {

// Builds the starting state for a screen test and turns its outcome into bytes that can be
// compared. The constructor puts one configuration into both copies the session holds and applies
// the colours of the chosen video mode to the kit and the screen, so a stage can be run directly.
// Keys are queued through the typing helpers before the stage that reads them runs. The two field
// helpers encode whole records and find each field by its offset and size in the record layout. A
// video mode outside 1 to 3 throws.
ColourScheme SchemeOfMode(int videoMode) {
  switch (videoMode) {
    case 3:
      return {0x1F, 0x30, 0x1C, 0x1F};
    case 2:
    case 1:
      return {0x0F, 0x70, 0xF0, 0x0F};
  }
  throw std::invalid_argument("video mode must be 1, 2 or 3");
}

std::string Padded(std::string_view text, std::size_t width) {
  std::string s(text);
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

ConfigRecord SampleConfig() {
  ConfigRecord c;
  c.MinFloorArea = 200;
  c.MaxFloorArea = 5000;
  c.MinNumeric1 = 1;
  c.MaxNumeric1 = 12;
  c.MinNumeric2 = 0;
  c.MaxNumeric2 = 6;
  c.MinRent = 100;
  c.MaxRent = 50000;
  c.MinSalePrice = 10000;
  c.MaxSalePrice = 5000000;
  c.MaxDistricts = 28;
  c.VideoMode = 3;
  c.LeftMargin = 5;
  c.ClientPageLength = 66;
  c.InternalPageLength = 60;
  c.PrintoutMessage = "Estate Agents and Valuers";
  c.PrnReset = "\x1b@";
  c.PrnNlqOn = "\x1bx1";
  c.PrnUnderlineOn = "\x1b-1";
  c.PrnUnderlineOff = "\x1b-0";
  c.PrnEnlargedOn = "\x0e";
  c.PrnEnlargedOff = "\x14";
  c.Numeric1IsMoney = 'N';
  c.Numeric2IsMoney = 'Y';
  c.EuropeanDates = 'Y';
  c.MetricAreas = 'N';
  c.EjectAfterPrint = 'Y';
  // Already 15 characters long, so no blank is added; "Garden" further down gets nine.
  c.Numeric1Label = Padded("Reception Rooms", 15);
  c.Numeric1LabelUpper = Padded("RECEPTION ROOMS", 15);
  c.Numeric1Suffix = "rooms";
  c.Numeric2Label = Padded("Service Charge", 15);
  c.Numeric2LabelUpper = Padded("SERVICE CHARGE", 15);
  c.Numeric2Suffix = "per annum";
  c.YesNo1Label = Padded("Garden", 15);
  c.YesNo1LabelUpper = Padded("GARDEN", 15);
  c.YesNo1Comment = "Private garden";
  c.YesNo2Label = Padded("Garage", 15);
  c.YesNo2LabelUpper = Padded("GARAGE", 15);
  c.YesNo2Comment = "Garage included";
  c.Text1Label = Padded("Heating", 15);
  c.Text1LabelUpper = Padded("HEATING", 15);
  c.Text2Label = Padded("Aspect", 15);
  c.Text2LabelUpper = Padded("ASPECT", 15);
  c.Numeric1Abbrev = "ReceptionRooms";
  c.Numeric2Abbrev = "ServiceCharge";
  c.YesNo1Abbrev = "Garden";
  c.YesNo2Abbrev = "Garage";
  c.CurrencySymbol = "\x9c";  // the pound sign
  return c;
}

Scenario::Scenario(const ConfigRecord& config, int videoMode) : session(console, files) {
  const ColourScheme scheme = SchemeOfMode(videoMode);
  // The two copies start equal, so a later difference between them comes from what the test ran.
  session.OldConfig = config;
  session.Config = config;
  session.ScreenBase = videoMode == 1 ? 0xB000 : 0xB800;
  FormKit& k = session.kit;
  k.NormalAttr = scheme.NormalAttr;
  k.FieldAttr = scheme.FieldAttr;
  k.MessageAttr = scheme.MessageAttr;
  k.HighlightRule = scheme.HighlightRule;
  // The configuration stages run with the row under each edited field repainted.
  k.UnderlineAfterEdit = true;
  // Mode 1 is this program's own number for the monochrome card, which the BIOS knows as mode 7; 2
  // and 3 are the same in both.
  console.Screen().SetVideoMode(videoMode == 1 ? 7 : static_cast<std::uint8_t>(videoMode));
  console.Screen().SetTextAttr(scheme.NormalAttr);
}

// With a width of 15, "Garden" is followed by Enter, while a text of 15 characters is not: the
// extra Enter would stay queued and answer the next prompt.
void Scenario::EditItem(std::string_view text, std::size_t width) {
  console.Type("\r");
  console.Type(text);
  if (text.size() < width) console.Type("\r");
}

void Scenario::SkipItems(int count) {
  for (int i = 0; i < count; ++i) console.Type("n");
}

void Scenario::PutConfigFile(const ConfigRecord& config) {
  const auto bytes = config.Encode();
  files.Put(kConfigFileName, MemoryFileSystem::Bytes(bytes.begin(), bytes.end()));
}

// A missing file and an existing file of no bytes give the same result, so a test that cares must
// ask `files` whether the name exists.
std::vector<std::uint8_t> Scenario::FileBytes(const std::string& name) const {
  return files.Get(name).value_or(MemoryFileSystem::Bytes{});
}

std::vector<std::uint8_t> FieldBytes(const ConfigRecord& config, std::string_view field) {
  const auto bytes = config.Encode();
  for (const auto& f : RecordLayout<ConfigRecord>()) {
    if (f.name == field)
      return {bytes.begin() + static_cast<std::ptrdiff_t>(f.offset),
              bytes.begin() + static_cast<std::ptrdiff_t>(f.offset + f.size)};
  }
  // A misspelt field name stops the test here instead of comparing two empty results as equal.
  throw std::invalid_argument("no ConfigRecord field named " + std::string(field));
}

std::vector<std::string> ChangedFields(const ConfigRecord& before, const ConfigRecord& after) {
  const auto a = before.Encode();
  const auto b = after.Encode();
  std::vector<std::string> changed;
  for (const auto& f : RecordLayout<ConfigRecord>()) {
    for (std::size_t i = f.offset; i < f.offset + f.size; ++i) {
      if (a[i] != b[i]) {
        changed.push_back(f.name);
        // One differing byte is enough; going on would list the same field once for each differing
        // byte.
        break;
      }
    }
  }
  return changed;
}

}  // namespace qv::test
