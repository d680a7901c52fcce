#include "setup/ConfigScript.h"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>
#include <type_traits>

#include "common/Excerpt.h"
#include "common/Journal.h"
#include "setup/ConfigFormItems.h"
#include "setup/SetupSession.h"
#include "setup/form/FormKit.h"

namespace qv {

namespace {

// The start screen takes video modes 1 to 3.
constexpr std::int64_t kLowestVideoMode = 1;
constexpr std::int64_t kHighestVideoMode = 3;

struct LabelPair {
  std::string_view field;
  ShortString<15> ConfigRecord::*label;
  ShortString<15> ConfigRecord::*capitals;
};
constexpr std::array kLabels = {
    LabelPair{"Numeric1Label", &ConfigRecord::Numeric1Label, &ConfigRecord::Numeric1LabelUpper},
    LabelPair{"Numeric2Label", &ConfigRecord::Numeric2Label, &ConfigRecord::Numeric2LabelUpper},
    LabelPair{"YesNo1Label", &ConfigRecord::YesNo1Label, &ConfigRecord::YesNo1LabelUpper},
    LabelPair{"YesNo2Label", &ConfigRecord::YesNo2Label, &ConfigRecord::YesNo2LabelUpper},
    LabelPair{"Text1Label", &ConfigRecord::Text1Label, &ConfigRecord::Text1LabelUpper},
    LabelPair{"Text2Label", &ConfigRecord::Text2Label, &ConfigRecord::Text2LabelUpper},
};

[[noreturn]] void Refuse(const ConfigSetting& s, const std::string& why) {
  throw ConfigRefused(s.key->Key + " = " + ShowConfigTextValue(s.value) + ": " + why);
}

std::string Shown(std::string_view cp437) { return ShowConfigTextValue(ConfigTextOf(cp437)); }

// Takes one setting into its field, found by visiting the record; `changed`
// is set when the stored value is replaced.
struct Taker {
  const ConfigSetting& setting;
  char metricAreas;
  bool changed = false;

  template <class T>
  void operator()(const char* name, T& field) {
    if (setting.key->Field != name) return;
    const std::optional<ConfigFormItem> item = ConfigFormItemOf(name, metricAreas);
    if constexpr (std::is_same_v<T, char>) {
      TakeFlag(field);
    } else if constexpr (std::is_integral_v<T>) {
      TakeNumber(field, item);
    } else {
      TakeText(field, item);
    }
  }

  void TakeFlag(char& field) {
    char flag = 0;
    if (const auto* b = std::get_if<bool>(&setting.value)) {
      flag = *b ? 'Y' : 'N';
    } else if (const auto* s = std::get_if<std::string>(&setting.value)) {
      const std::optional<std::string> text = Cp437OfConfigText(*s);
      if (text && text->size() == 1 && *text == std::string(1, field)) return;  // as stored
      if (text && text->size() == 1) flag = static_cast<char>(UpCase(static_cast<std::uint8_t>((*text)[0])));
    }
    if (flag != 'Y' && flag != 'N') Refuse(setting, "allowed are true, false, \"Y\" and \"N\"");
    changed = flag != field;
    field = flag;
  }

  template <class T>
  void TakeNumber(T& field, const std::optional<ConfigFormItem>& item) {
    const auto* n = std::get_if<std::int64_t>(&setting.value);
    if (n == nullptr) Refuse(setting, "a whole number is wanted");
    if (*n == static_cast<std::int64_t>(field)) return;
    std::int64_t lowest = kLowestVideoMode, highest = kHighestVideoMode;
    if (item) {
      const NumberItem& number = std::get<NumberItem>(*item);
      lowest = number.minimum;
      highest = number.maximum;
    }
    if (*n < lowest || *n > highest)
      Refuse(setting, "allowed are " + std::to_string(lowest) + " to " + std::to_string(highest));
    field = static_cast<T>(*n);
    changed = true;
  }

  template <std::size_t N>
  void TakeText(ShortString<N>& field, const std::optional<ConfigFormItem>& item) {
    const auto* s = std::get_if<std::string>(&setting.value);
    if (s == nullptr) Refuse(setting, "a text is wanted");
    const std::optional<std::string> text = Cp437OfConfigText(*s);
    if (!text) Refuse(setting, "it holds a character the PC code page does not have");
    if (*text == field.Text()) return;  // as stored
    // Only the capital copies and abbreviations have no item, and they are
    // never taken (CheckDerived).
    if (!item) throw std::logic_error("no form item for " + setting.key->Key);
    const auto width = static_cast<std::size_t>(std::get<TextItem>(*item).width);
    if (text->size() > width)
      Refuse(setting, "at most " + std::to_string(width) + " characters are allowed, it has " +
                          std::to_string(text->size()));
    for (const char c : *text)
      if (!LineEditorTakes(static_cast<std::uint8_t>(c)))
        Refuse(setting, "the character " + Shown(std::string(1, c)) + " cannot be typed in the form");
    field = *text;
    changed = true;
  }
};

bool IsFloorArea(const ConfigSetting& s) {
  return s.key->Field == "MinFloorArea" || s.key->Field == "MaxFloorArea";
}

bool IsDerived(const ConfigSetting& s) { return s.key->Group == "derived"; }

// The stored bytes of a text field, found by visiting the record.
struct TextBytes {
  std::string_view field;
  std::string out;
  template <class T>
  void operator()(const char* name, const T& v) {
    if constexpr (!std::is_integral_v<T>) {
      if (field == name) out = v.Text();
    }
  }
};

std::string TextOfField(const ConfigRecord& c, std::string_view field) {
  TextBytes bytes{field, {}};
  ConfigRecord::VisitFields(c, bytes);
  return bytes.out;
}

// A capital copy or abbreviation given in a text is not taken: the apply
// computes it. It may stand as it was stored (a text shown before the labels
// changed) or as computed; any other value is refused.
void CheckDerived(const ConfigSetting& s, const ConfigRecord& stored, const ConfigRecord& result) {
  const auto* given = std::get_if<std::string>(&s.value);
  if (given == nullptr) Refuse(s, "a text is wanted");
  const std::optional<std::string> text = Cp437OfConfigText(*given);
  if (!text) Refuse(s, "it holds a character the PC code page does not have");
  const std::string before = TextOfField(stored, s.key->Field);
  const std::string after = TextOfField(result, s.key->Field);
  if (*text == before || *text == after) return;
  const std::string why = "it is computed on apply from the labels; ";
  if (before == after) Refuse(s, why + "allowed is " + Shown(after));
  Refuse(s, why + "allowed are " + Shown(before) + " (as stored) and " + Shown(after) + " (as computed)");
}

// A setting of the command line: the value as the key's field wants it.
struct ValueReader {
  const ConfigKey& key;
  std::string_view field;
  std::string_view text;
  std::optional<ConfigTextValue> out;
  template <class T>
  void operator()(const char* name, const T&) {
    if (field != name) return;
    if constexpr (std::is_same_v<T, char>) {
      if (text == "true" || text == "false") {
        out = text == "true";
      } else {
        out = std::string(text);
      }
    } else if constexpr (std::is_integral_v<T>) {
      std::int64_t n = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (error == std::errc{} && end == text.data() + text.size()) {
        out = n;
      } else {
        out = std::string(text);  // refused by the field as not a number
      }
    } else if (!text.empty() && text.front() == '"') {
      try {
        const toml::table t = toml::parse("v = " + std::string(text));
        if (const auto s = t["v"].value<std::string>()) out = *s;
      } catch (const toml::parse_error& e) {
        throw ConfigRefused(key.Key + ": " + std::string(e.description()));
      }
      if (!out) throw ConfigRefused(key.Key + " = " + Excerpt(text) + ": not one quoted text");
    } else {
      out = std::string(text);
    }
  }
};

}  // namespace

AppliedConfig ApplySettings(const ConfigRecord& stored, const std::vector<ConfigSetting>& settings) {
  AppliedConfig applied{stored, stored, {}, {}};
  ConfigRecord& c = applied.config;
  // The floor-area bounds follow the unit of area as this apply leaves it, so
  // the floor areas are taken last.
  // The capital copies and abbreviations are checked once they are computed.
  std::vector<const ConfigSetting*> order;
  for (const ConfigSetting& s : settings)
    if (!IsFloorArea(s) && !IsDerived(s)) order.push_back(&s);
  for (const ConfigSetting& s : settings)
    if (IsFloorArea(s)) order.push_back(&s);

  bool anyChange = false;
  bool variableFieldChanged = false;
  for (const ConfigSetting* s : order) {
    Taker taker{*s, c.MetricAreas};
    ConfigRecord::VisitFields(c, taker);
    if (!taker.changed) continue;
    anyChange = true;
    if (s->key->Group == "variable_fields") variableFieldChanged = true;
    // A typed label gets its capital copy.
    for (const LabelPair& p : kLabels) {
      if (p.field != s->key->Field) continue;
      std::string capitals = (c.*p.label).Text();
      for (char& ch : capitals) ch = static_cast<char>(UpCase(static_cast<std::uint8_t>(ch)));
      c.*p.capitals = capitals;
    }
  }
  // A variable field typed means the variable fields stage was accepted, which
  // fills every label and capital copy up to 15; the abbreviations follow
  // every pass through the stages.
  if (variableFieldChanged) {
    for (const LabelPair& p : kLabels) {
      FillWithSpaces(c.*p.label);
      FillWithSpaces(c.*p.capitals);
    }
  }
  if (anyChange) DeriveAbbreviations(c);
  for (const ConfigSetting& s : settings)
    if (IsDerived(s)) CheckDerived(s, stored, c);
  if (!anyChange) return applied;
  for (const ConfigKey& key : ConfigKeys())
    if (ConfigTextValueOf(c, key.Field) != ConfigTextValueOf(stored, key.Field)) applied.changedKeys.push_back(key.Key);
  // Values equal to the stored ones (perhaps with other bytes behind a text's
  // length, which carry no meaning) change nothing, and nothing is written.
  if (applied.changedKeys.empty()) {
    applied.config = stored;
    return applied;
  }
  applied.flags = ComputeChangeFlags(c, stored);
  return applied;
}

std::vector<ConfigSetting> SettingsFromAssignments(const std::vector<std::string>& assignments) {
  std::vector<ConfigSetting> out;
  for (const std::string& a : assignments) {
    const std::size_t eq = a.find('=');
    if (eq == std::string::npos) throw ConfigRefused(Excerpt(a) + ": KEY=VALUE is wanted");
    const std::string name = a.substr(0, eq);
    const ConfigKey* key = FindConfigKey(name);
    if (key == nullptr) throw ConfigRefused("unknown key " + Excerpt(name));
    ValueReader reader{*key, key->Field, std::string_view(a).substr(eq + 1), std::nullopt};
    const ConfigRecord blank;
    ConfigRecord::VisitFields(blank, reader);
    out.push_back({key, *reader.out});
  }
  return out;
}

void SaveApplied(FileSystem& fs, const AppliedConfig& applied, bool convert,
                 const std::function<ConversionProgress(DatabaseNo)>& progressFor) {
  if (applied.changedKeys.empty()) return;
  if (!convert || !applied.flags.Any()) {
    SaveConfig(fs, applied.config);
    return;
  }
  // The configuration and the conversion it asks for are one piece of work:
  // the new QVCONFIG.DAT is put in place by the journalled work itself.
  ConvertJournalled(
      fs, applied.stored, applied.config, SetupFileNames,
      [&progressFor](DatabaseNo db) { return progressFor ? progressFor(db) : ConversionProgress{}; }, true);
}

}  // namespace qv
