// ConfigKeys: the snake_case keys and groups of QVCONFIG.DAT's fields in the configuration's text form.
#include "common/ConfigKeys.h"

#include <type_traits>

namespace qv {

namespace {

constexpr std::string_view kScreen = "screen";
constexpr std::string_view kVariableFields = "variable_fields";
constexpr std::string_view kPrinter = "printer";
constexpr std::string_view kDataChecks = "data_checks";
constexpr std::string_view kDerived = "derived";

bool StartsWith(std::string_view s, std::string_view head) { return s.rfind(head, 0) == 0; }
bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The stage that edits a field names its group; the capital copies and the
// abbreviations are never typed.
std::string_view GroupOf(std::string_view field) {
  if (field == "VideoMode") return kScreen;
  if (EndsWith(field, "LabelUpper") || EndsWith(field, "Abbrev")) return kDerived;
  if (StartsWith(field, "Min") || StartsWith(field, "Max") || field == "EuropeanDates") return kDataChecks;
  if (EndsWith(field, "Label") || EndsWith(field, "Suffix") || EndsWith(field, "Comment") ||
      EndsWith(field, "IsMoney"))
    return kVariableFields;
  return kPrinter;  // message, printer codes, margins, page lengths, eject, unit of area, currency
}

struct KeyLister {
  std::vector<ConfigKey>& out;
  template <class T>
  void operator()(const char* field, const T&) {
    out.push_back(ConfigKey{field, SnakeCase(field), GroupOf(field)});
  }
};

struct ValueLister {
  std::vector<ConfigEntry>& out;
  std::size_t at = 0;
  template <class T>
  void operator()(const char*, const T& v) {
    FieldValue f;
    if constexpr (std::is_same_v<T, char>) {
      f.kind = FieldValue::Kind::Text;
      f.text = TextToUtf8(std::string_view(&v, 1));
    } else if constexpr (std::is_integral_v<T>) {
      f.kind = FieldValue::Kind::Integer;
      f.number = v;
    } else {
      f.kind = FieldValue::Kind::Text;
      f.text = TextToUtf8(v.Text());
    }
    out.push_back(ConfigEntry{&ConfigKeys().at(at++), std::move(f)});
  }
};

}  // namespace

const std::vector<ConfigKey>& ConfigKeys() {
  static const std::vector<ConfigKey> keys = [] {
    std::vector<ConfigKey> k;
    ConfigRecord c;
    KeyLister l{k};
    ConfigRecord::VisitFields(c, l);
    return k;
  }();
  return keys;
}

std::vector<ConfigEntry> ConfigEntries(const ConfigRecord& config) {
  std::vector<ConfigEntry> out;
  ValueLister l{out};
  ConfigRecord::VisitFields(config, l);
  return out;
}

}  // namespace qv
