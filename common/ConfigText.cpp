/*
 * Turns a configuration record into TOML or JSON text, and such text back into a list of settings.
 * On the way out, each key's field is looked up in the record as a number, flag or text, and a
 * formatter writes it under its group. On the way in, a library parses the text, then both formats
 * share one key check that resolves names and refuses unknown or repeated ones. Parsing touches no
 * record: its settings point into the ConfigKeys list, and bad input ends in a ConfigTextError.
 */
#include "common/ConfigText.h"

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include <map>
#include <set>
#include <sstream>
#include <type_traits>

#include "common/Excerpt.h"
#include "platform/Cp437.h"

namespace qv {

namespace {

// The order in which the groups are written, and the table names the parsers accept. A group used
// by ConfigKeys but absent here would be left out of the text without an error.
constexpr std::string_view kGroups[] = {"screen", "variable_fields", "printer", "data_checks", "derived"};
// Only a note to the reader of the text: the parsers below return settings of the derived group
// like those of the others.
constexpr std::string_view kDerivedNote =
    "computed on apply: the capital copies and the abbreviations follow the labels, and a value "
    "changed here is refused";

constexpr const char* kValueKinds = "a whole number, true, false or a text is wanted";

bool IsControl(std::uint8_t b) { return b < 0x20 || b == 0x7F; }

// A value shown in a one-line message, cut short when it is long.
std::string OneLine(std::string_view shown) {
  // A refused TOML or JSON value can hold line breaks, which would split the message; they become
  // spaces.
  std::string text = Excerpt(shown);
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// The text value of one field, found by visiting the record.
struct ValueOf {
  std::string_view field;
  std::optional<ConfigTextValue> out;
  template <class T>
  void operator()(const char* name, const T& v) {
    // Names are compared in their record form, "MaxRent", not as the key "max_rent". Without a
    // match `out` stays empty, which tells the caller that no such field exists.
    if (field != name) return;
    // char is itself an integral type, so this test must come before the integral one, or a flag
    // would be written as its character code.
    if constexpr (std::is_same_v<T, char>) {
      if (v == 'Y' || v == 'N') {
        out = v == 'Y';
      } else {
        out = ConfigTextOf(std::string_view(&v, 1));
      }
    } else if constexpr (std::is_integral_v<T>) {
      // Widened so that fields of each width land in the variant's one integer alternative.
      out = static_cast<std::int64_t>(v);
    } else {
      out = ConfigTextOf(v.Text());
    }
  }
};

// toml++ does the quoting and escaping, so control bytes in printer codes come out in a form its
// parser reads back.
std::string TomlString(const std::string& s) {
  std::ostringstream out;
  out << toml::value<std::string>(s);
  return out.str();
}

std::string TomlValue(const ConfigTextValue& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  return TomlString(std::get<std::string>(v));
}

// Goes through all keys once for each group, so groups follow kGroups while the keys inside one
// keep the record's file order. A rent limit of 500 gives the line "max_rent = 500" under
// [data_checks].
std::string FormatToml(const ConfigRecord& config) {
  std::string out;
  for (const std::string_view group : kGroups) {
    if (!out.empty()) out += '\n';
    if (group == "derived") out += "# " + std::string(kDerivedNote) + '\n';
    out += "[" + std::string(group) + "]\n";
    for (const ConfigKey& key : ConfigKeys()) {
      if (key.Group != group) continue;
      out += key.Key + " = " + TomlValue(ConfigTextValueOf(config, key.Field)) + '\n';
    }
  }
  return out;
}

nlohmann::ordered_json JsonValue(const ConfigTextValue& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  return std::get<std::string>(v);
}

std::string FormatJson(const ConfigRecord& config) {
  // The ordered form keeps members as inserted; the plain json type would sort them by name.
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (const std::string_view group : kGroups) {
    nlohmann::ordered_json table = nlohmann::ordered_json::object();
    // JSON has no comments, so the note is an ordinary member, which AddJson skips when the text
    // is read back.
    if (group == "derived") table["_comment"] = std::string(kDerivedNote);
    for (const ConfigKey& key : ConfigKeys())
      if (key.Group == group) table[key.Key] = JsonValue(ConfigTextValueOf(config, key.Field));
    doc[std::string(group)] = std::move(table);
  }
  return doc.dump(2) + '\n';
}

bool IsGroup(std::string_view name) {
  for (const std::string_view g : kGroups)
    if (g == name) return true;
  return false;
}

// Where each key was found so far (as the text names it), so that a key
// given twice, at the top and again in its table, is refused as the formats
// refuse a key twice in one table: which of the two was meant is not known.
using KeysSeen = std::map<const ConfigKey*, std::string>;

// A key found in `group` (empty at the top level): it must be one of the
// keys, and when in a table, that of its own group, and not given before.
const ConfigKey& KeyAt(std::string_view group, const std::string& name, KeysSeen& seen) {
  // The name may carry its own group: a JSON member "data_checks.max_rent" at the top level is
  // found here too. Inside a table the key's group must match as well, so max_rent under [printer]
  // is unknown.
  const ConfigKey* key = FindConfigKey(name);
  const std::string shown = group.empty() ? name : std::string(group) + "." + name;
  if (key == nullptr || (!group.empty() && key->Group != group))
    throw ConfigTextError("unknown key " + OneLine(shown));
  // ConfigKeys is one static list, so a key's address identifies it however the text spelled it.
  // emplace leaves an earlier entry alone, so the message can name both places.
  const auto [before, first] = seen.emplace(key, shown);
  if (!first) throw ConfigTextError(key->Key + " is given twice (" + before->second + " and " + shown + "): each key once");
  return *key;
}

// Judges only the kind of value, not whether it suits the field: a text given for max_rent is
// passed on as a text, and a number is not checked against the field's range.
void AddToml(std::vector<ConfigSetting>& out, std::string_view group, const std::string& name,
             const toml::node& node, KeysSeen& seen) {
  const ConfigKey& key = KeyAt(group, name, seen);
  if (const auto* n = node.as_integer()) {
    out.push_back({&key, n->get()});
  } else if (const auto* b = node.as_boolean()) {
    out.push_back({&key, b->get()});
  } else if (const auto* s = node.as_string()) {
    out.push_back({&key, s->get()});
  } else {
    std::ostringstream shown;
    // Floats, dates, arrays and tables have no place in a setting; visiting the node prints it in
    // its concrete type for the message.
    node.visit([&shown](const auto& n) { shown << n; });
    throw ConfigTextError(key.Key + " = " + OneLine(shown.str()) + ": " + kValueKinds);
  }
}

std::vector<ConfigSetting> ParseToml(std::string_view text) {
  toml::table doc;
  try {
    doc = toml::parse(text);
  } catch (const toml::parse_error& e) {
    throw ConfigTextError("line " + std::to_string(e.source().begin.line) + ": " +
                          std::string(e.description()));
  }
  std::vector<ConfigSetting> out;
  KeysSeen seen;
  for (auto&& [name, node] : doc) {
    const std::string key(name.str());
    // Anything else goes on as a top-level key, so an unknown table, or a group name holding a
    // plain value, is refused by KeyAt.
    if (const auto* table = node.as_table(); table != nullptr && IsGroup(key)) {
      for (auto&& [inner, value] : *table) AddToml(out, key, std::string(inner.str()), value, seen);
    } else {
      AddToml(out, {}, key, node, seen);
    }
  }
  return out;
}

void AddJson(std::vector<ConfigSetting>& out, std::string_view group, const std::string& name,
             const nlohmann::json& value, KeysSeen& seen) {
  // Skipped before the key check, at the top level and in each group, so several tables may carry
  // a note.
  if (name == "_comment") return;
  const ConfigKey& key = KeyAt(group, name, seen);
  if (value.is_number_integer()) {
    out.push_back({&key, value.get<std::int64_t>()});
  } else if (value.is_boolean()) {
    out.push_back({&key, value.get<bool>()});
  } else if (value.is_string()) {
    out.push_back({&key, value.get<std::string>()});
  } else {
    throw ConfigTextError(key.Key + " = " + OneLine(value.dump()) + ": " + kValueKinds);
  }
}

std::vector<ConfigSetting> ParseJson(std::string_view text) {
  nlohmann::json doc;
  // JSON leaves a name given twice in one object to the reader (the parser
  // keeps the last); here it is refused, as TOML refuses it.
  std::vector<std::set<std::string>> names;  // of each object being read
  // Keeps a stack with one set of names for each open object, so the same name in two different
  // objects passes here; KeyAt then catches a key given both at the top and in its group.
  const auto refuseRepeated = [&names](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) names.emplace_back();
    if (event == Event::object_end && !names.empty()) names.pop_back();
    if (event == Event::key && !names.empty() && !names.back().insert(parsed.get<std::string>()).second)
      throw ConfigTextError(OneLine(parsed.get<std::string>()) + " is given twice in one object: each key once");
    // Returning false would make the parser drop the value.
    return true;
  };
  try {
    doc = nlohmann::json::parse(text, refuseRepeated);
  } catch (const nlohmann::json::exception& e) {
    throw ConfigTextError(e.what());
  }
  // An array or a bare number is valid JSON too, but has no keys to read.
  if (!doc.is_object()) throw ConfigTextError("a JSON object is wanted");
  std::vector<ConfigSetting> out;
  KeysSeen seen;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (it.value().is_object() && IsGroup(it.key())) {
      for (auto in = it.value().begin(); in != it.value().end(); ++in)
        AddJson(out, it.key(), in.key(), in.value(), seen);
    } else {
      AddJson(out, {}, it.key(), it.value(), seen);
    }
  }
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::optional<ConfigFormat> ConfigFormatNamed(std::string_view name) {
  if (name == "toml") return ConfigFormat::Toml;
  if (name == "json") return ConfigFormat::Json;
  return std::nullopt;
}

// Only what follows the last dot counts: "office.old.TOML" is TOML, while a name without a dot, or
// ending in one, gives nothing.
std::optional<ConfigFormat> ConfigFormatOfPath(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return ConfigFormatNamed(Lower(path.substr(dot + 1)));
}

std::string ConfigTextOf(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char c : cp437) {
    const auto b = static_cast<std::uint8_t>(c);
    // Code page 437 also has glyphs for these values; keeping the byte itself, which is valid
    // one-byte UTF-8, preserves a printer code such as 0x1B.
    if (IsControl(b)) {
      out += c;
    } else {
      cp437::AppendUtf8(out, cp437::ToUnicode(b));
    }
  }
  return out;
}

std::optional<std::string> Cp437OfConfigText(std::string_view utf8) { return cp437::FromUtf8(utf8); }

std::string ShowConfigTextValue(const ConfigTextValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr) return TomlValue(value);
  // Cut before quoting, so that the cut cannot fall inside an escape sequence and the tail stays
  // outside the quotes.
  const std::string_view head = ExcerptHead(*text);
  return TomlValue(std::string(head)) + ExcerptTail(*text, head);
}

ConfigTextValue ConfigTextValueOf(const ConfigRecord& config, std::string_view field) {
  ValueOf v{field, std::nullopt};
  ConfigRecord::VisitFields(config, v);
  // A wrong field name is a mistake in the calling code, not in a user's text, hence logic_error
  // rather than ConfigTextError.
  if (!v.out) throw std::logic_error("no configuration field " + std::string(field));
  return *v.out;
}

std::string FormatConfig(const ConfigRecord& config, ConfigFormat format) {
  return format == ConfigFormat::Toml ? FormatToml(config) : FormatJson(config);
}

std::vector<ConfigSetting> ParseConfig(std::string_view text, ConfigFormat format) {
  return format == ConfigFormat::Toml ? ParseToml(text) : ParseJson(text);
}

// Splits at the first dot. Without a group the first key of that name in file order is taken; with
// one, both parts must match, so "printer.max_rent" gives null. The pointer stays valid for the
// program's run.
const ConfigKey* FindConfigKey(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view group = dot == std::string_view::npos ? std::string_view{} : name.substr(0, dot);
  const std::string_view key = dot == std::string_view::npos ? name : name.substr(dot + 1);
  for (const ConfigKey& k : ConfigKeys())
    if (k.Key == key && (group.empty() || k.Group == group)) return &k;
  return nullptr;
}

}  // namespace qv
