// ConfigScript: the configuration changed from a text file or the command
// line instead of the forms (qvsetup --apply, --set). Every value is checked as
// the forms check it, with the widths and bounds of their items: a number
// within its item's bounds (the floor-area bounds follow the unit of area as
// it stands after all the values are taken), a text of at most its item's
// width in PC code page characters, each of them one the line editor takes, a
// flag true, false, Y or N. A value equal to the stored one is kept as it is,
// as the forms keep an item that is not edited. The capital copies and the
// abbreviations are derived as the variable fields stage derives them; they
// cannot be set.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ConfigRecord.h"
#include "common/ConfigText.h"
#include "common/ConvertDatabaseFiles.h"
#include "common/ConvertRules.h"
#include "common/Database.h"
#include "platform/FileSystem.h"

namespace qv {

// The first value refused: its message names the key, the value and what is
// allowed.
class ConfigRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The configuration after the values are taken, and what that changed.
struct AppliedConfig {
  ConfigRecord stored;  // as it was read
  ConfigRecord config;
  std::vector<std::string> changedKeys;  // in file order; empty when nothing changed
  ChangeFlags flags;                     // the conversions the stored records need
};

// Takes `settings` into a copy of `stored`; ConfigRefused on the first bad one.
AppliedConfig ApplySettings(const ConfigRecord& stored, const std::vector<ConfigSetting>& settings);

// KEY=VALUE pairs of the command line as settings. The value is read as the
// key's field wants it: a whole number, a flag (Y, N, true, false), or a text
// taken as it stands, or, when it begins with a double quote, as a TOML
// string with its escapes ("\u001BE").
std::vector<ConfigSetting> SettingsFromAssignments(const std::vector<std::string>& assignments);

// Writes the applied configuration the way the save step does and, when
// `convert` is set and a setting the stored records depend on changed,
// converts the three databases by the save step's journalled conversion, each
// with the progress `progressFor` gives it (none when it is empty). The
// configuration is then the conversion's first step, named in its journal
// before QVCONFIG.DAT changes, so that a crash anywhere leaves the old
// configuration with the old databases or, at the next start, the new one with
// all of them converted. Nothing is written when nothing changed.
void SaveApplied(FileSystem& fs, const AppliedConfig& applied, bool convert,
                 const std::function<ConversionProgress(DatabaseNo)>& progressFor);

}  // namespace qv
