// The keys that drive a whole qvsetup run, stage by stage: how many items each
// form has, which item is which, and what answers a question or a help line.
// Every test that types a whole run (scenario, e2e, faults, kills, signals,
// fuzz seeds) builds its script from these, so that a stage that gains an item
// is changed here once. Enter is "\r", as both consoles and the headless input
// read it; passing an item takes any key but Enter ('x' unless told otherwise).
#pragma once

#include <map>
#include <string>

namespace qv::setup_keys {

inline const std::string kEnter = "\r";

// The start: the video mode typed as a line, then Enter at help line 2.
inline std::string Mode(int mode) { return std::to_string(mode) + kEnter; }
inline std::string Start(int mode = 3) { return Mode(mode) + kEnter; }

// The forms of the three configuration stages, their items counted from 1.
inline constexpr int kVariableFieldItems = 12;
inline constexpr int kPrinterItems = 13;
inline constexpr int kMetricAreasItem = 11;  // "Measure areas in metres", a Y/N flag
inline constexpr int kDataCheckItems = 12;
inline constexpr int kMaxRentItem = 8;
inline constexpr int kMaxSalePriceItem = 10;
inline constexpr int kDateOrderItem = 12;  // European dates, a Y/N flag

// One pass over a form of `items` items: Enter and then the keys of `edits`
// at the items it names, `pass` at every other, and Enter at the help line
// that follows.
inline std::string Form(int items, const std::map<int, std::string>& edits = {}, char pass = 'x') {
  std::string keys;
  for (int item = 1; item <= items; ++item) {
    const auto edit = edits.find(item);
    keys += edit == edits.end() ? std::string(1, pass) : kEnter + edit->second;
  }
  return keys + kEnter;
}

// A stage accepted at its question and its form passed once with `edits`; or
// declined. The three stages ask in the order variable fields, printer
// driver, data checking.
inline std::string Stage(int items, const std::map<int, std::string>& edits = {}, char pass = 'x') {
  return "y" + Form(items, edits, pass);
}
inline const std::string kDecline = "n";
inline const std::string kNoStages = kDecline + kDecline + kDecline;

// Help line 5 of the save step: Enter saves, any other key abandons. After a
// save that changed the date order, the unit of area or a ceiling, the
// conversion question follows (Y converts).
inline const std::string kSave = kEnter;
inline const std::string kAbandon = "x";

// The district names: the question (Y), then the two screens of 14 names
// each, names[d] typed over district d (counted from 1), every other name
// passed, Enter at the end of each screen. Help line 5 of the district stage
// follows, not included: Enter there writes the files.
inline constexpr int kDistrictsPerScreen = 14;
inline std::string DistrictScreens(const std::map<int, std::string>& names = {}) {
  std::string keys;
  for (int screen = 0; screen < 2; ++screen) {
    for (int d = 1 + screen * kDistrictsPerScreen; d <= (screen + 1) * kDistrictsPerScreen; ++d) {
      const auto name = names.find(d);
      keys += name == names.end() ? std::string("x") : kEnter + name->second + kEnter;
    }
    keys += kEnter;
  }
  return keys;
}

}  // namespace qv::setup_keys
