// SetupCommandLine: qvsetup's own options, which do without the screens:
//   --show [--format toml|json]     the configuration as text on stdout
//   --apply FILE [--format ...]     values from a text file ("-" for stdin)
//   --set KEY=VALUE...              values from the command line
//   --no-convert                    with --apply or --set: no conversion
//   --districts FILE                the 28 district names from a text file
//   --show-districts                the 28 district names on stdout
// At most one of them runs; without any, qvsetup runs its screens.
#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace qv {

struct SetupActions {
  bool show = false;
  std::string format;  // "toml", "json", or empty: from the file name, else TOML
  std::string apply;
  std::vector<std::string> set;
  bool noConvert = false;
  std::string districts;
  bool showDistricts = false;

  bool Any() const { return show || !apply.empty() || !set.empty() || !districts.empty() || showDistricts; }
};

// Adds the options to qvsetup's command line.
void AddSetupOptions(CLI::App& app, SetupActions& actions);

// Runs the action chosen on the current directory's files; its exit code: 0,
// 65 with a one-line message on `err` when a value is refused and nothing
// was written, or 74 when what it printed could not be written to `out`. A failing file operation is a DosError, as in the screens. With
// `showProgress` (standard error is a terminal) a conversion shows its
// progress on `err`.
int RunSetupAction(const SetupActions& actions, FileSystem& fs, std::istream& in, std::ostream& out,
                   std::ostream& err, bool showProgress = false);

}  // namespace qv
