// ConfigText: QVCONFIG.DAT's record as a text file, in TOML or JSON, under the
// keys and groups of ConfigKeys. Texts are UTF-8 outside and the PC code page
// inside: a character is written as its glyph, except the control bytes (0x00
// to 0x1F and 0x7F, which printer codes are made of), which stay themselves and
// come out as the format's escapes ("\u001BE"), so every byte survives the
// way there and back. A flag is true or false when it holds Y or N, otherwise
// the one-character string it holds. The derived group (capital copies and
// abbreviations) is written with a comment saying it is computed on apply.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/ConfigKeys.h"
#include "common/ConfigRecord.h"

namespace qv {

enum class ConfigFormat { Toml, Json };

// "toml" or "json"; nothing for any other name.
std::optional<ConfigFormat> ConfigFormatNamed(std::string_view name);
// From a file name's extension (.toml, .json, any case); nothing otherwise.
std::optional<ConfigFormat> ConfigFormatOfPath(std::string_view path);

// PC code page bytes as the text of a value, and back; the way back refuses a
// character the code page does not have.
std::string ConfigTextOf(std::string_view cp437);
std::optional<std::string> Cp437OfConfigText(std::string_view utf8);

// A value as it stands in a text file.
using ConfigTextValue = std::variant<std::int64_t, bool, std::string>;

// How a value is written in messages: 42, true, "text" (with escapes); a
// long text by its first characters and its length, 'mmm...'... (N characters).
std::string ShowConfigTextValue(const ConfigTextValue& value);

// The value of a field as the text form holds it.
ConfigTextValue ConfigTextValueOf(const ConfigRecord& config, std::string_view field);

// The whole record in the given format, every field under its group.
std::string FormatConfig(const ConfigRecord& config, ConfigFormat format);

// One key=value read from a text file.
struct ConfigSetting {
  const ConfigKey* key;
  ConfigTextValue value;
};

// A text file that is not a configuration (bad syntax, a key that is not one
// of ConfigKeys, a value of another type than a number, a flag or a text).
class ConfigTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The settings of a text file in the order they stand. A key may stand in its
// group's table or at the top level; any subset of the keys may be given.
std::vector<ConfigSetting> ParseConfig(std::string_view text, ConfigFormat format);

// The key of a field's snake_case name ("max_rent", or "data_checks.max_rent").
const ConfigKey* FindConfigKey(std::string_view name);

}  // namespace qv
