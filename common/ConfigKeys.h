// ConfigKeys: the configuration of QVCONFIG.DAT as text. Every field of
// ConfigRecord has a snake_case key and a group: `screen` (the video mode),
// `variable_fields` (labels, suffixes, comments, money flags), `printer` (what
// the printer driver stage edits, the unit of area included), `data_checks`
// (the limits and the date order) and `derived` (the capital copies and the
// abbreviations, computed from the labels). Every text form of the
// configuration uses these keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/ConfigRecord.h"
#include "common/PropertyFields.h"

namespace qv {

struct ConfigKey {
  std::string Field;  // "MaxRent"
  std::string Key;    // "max_rent"
  std::string_view Group;
};

// Every field in file order.
const std::vector<ConfigKey>& ConfigKeys();

// The configuration's values in the order of ConfigKeys: numbers as integers,
// flags and texts as UTF-8 text.
struct ConfigEntry {
  const ConfigKey* Key;
  FieldValue Value;
};
std::vector<ConfigEntry> ConfigEntries(const ConfigRecord& config);

}  // namespace qv
