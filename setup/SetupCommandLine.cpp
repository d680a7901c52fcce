#include "setup/SetupCommandLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <optional>
#include <sstream>

#include "common/ConfigText.h"
#include "common/Journal.h"
#include "platform/DosError.h"
#include "platform/Notices.h"
#include "platform/PosixFileSystem.h"
#include "platform/RunEnd.h"
#include "setup/ConfigScript.h"
#include "setup/ConvertDatabases.h"
#include "setup/DistrictScript.h"

namespace qv {

namespace {

// The most of a configuration text that is read: what --show writes is
// about 3 KB, and no field holds more than a few hundred bytes of text.
constexpr std::size_t kLongestConfigText = std::size_t{1} << 20;

// A file, or `in` for "-", as far as `limit` bytes: reading stops after one
// byte more (then `cut`), so that an input certain to be refused is never
// held whole. A file that cannot be read (a directory among them) is a
// runtime error naming it, never an empty text.
struct Input {
  std::string text;
  bool cut = false;  // more followed the first `limit` bytes
};
Input ReadInput(const std::string& path, std::istream& in, std::size_t limit) {
  Input input;
  char buffer[65536];
  const auto room = [&] { return std::min(sizeof buffer, limit + 1 - input.text.size()); };
  if (path == "-") {
    while (input.text.size() <= limit && in.read(buffer, static_cast<std::streamsize>(room())).gcount() > 0)
      input.text.append(buffer, static_cast<std::size_t>(in.gcount()));
  } else {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw DosError(DosCodeForErrno(errno), path);
    while (input.text.size() <= limit) {
      const ssize_t n = ::read(fd, buffer, room());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        ::close(fd);
        throw DosError(err == EISDIR ? kAccessDenied : kDiskReadError, path);
      }
      if (n == 0) break;
      input.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }
  input.cut = input.text.size() > limit;
  return input;
}

std::string ReadConfigText(const std::string& path, std::istream& in) {
  Input input = ReadInput(path, in, kLongestConfigText);
  if (input.cut)
    throw ConfigTextError("more than " + std::to_string(kLongestConfigText) +
                          " bytes, longer than any configuration text (what --show writes is about 3 KB)");
  return std::move(input.text);
}

ConfigFormat FormatFor(const SetupActions& a, const std::string& path) {
  if (const auto named = ConfigFormatNamed(a.format)) return *named;
  if (const auto byName = ConfigFormatOfPath(path)) return *byName;
  return ConfigFormat::Toml;
}

// The progress of a conversion on a terminal's standard error: a line for
// each database, its text and the number of the record in hand, written over
// at most every 50 ms and left at the last record when the database is done.
class ErrProgress {
 public:
  explicit ErrProgress(std::ostream& err) : err_(err) {}
  ErrProgress(const ErrProgress&) = delete;
  ErrProgress& operator=(const ErrProgress&) = delete;
  // A failure's report then starts on a line of its own.
  ~ErrProgress() { EndLine(); }

  ConversionProgress For(DatabaseNo db) {
    return {[this, db] {
              EndLine();
              db_ = db;
              last_.reset();
              err_ << ConversionProgressText(db) << std::flush;
              open_ = true;
            },
            [this](std::uint64_t record) {
              last_ = record;
              if (Clock::now() - shown_ >= kInterval) Show();
            },
            {}, {}};
  }

  void EndLine() {
    if (!open_) return;
    Show();
    err_ << '\n' << std::flush;
    open_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{50};

  void Show() {
    if (!last_) return;
    err_ << '\r' << ConversionProgressText(db_) << ' ' << *last_ << std::flush;
    shown_ = Clock::now();
  }

  std::ostream& err_;
  DatabaseNo db_ = DatabaseNo::Rentals;
  std::optional<std::uint64_t> last_;
  bool open_ = false;
  Clock::time_point shown_{};
};

// The end of an action that wrote to `out`: 74, said on `err`, when what it
// wrote could not be written (a full device, or standard output closed).
int Written(std::ostream& out, std::ostream& err) {
  out.flush();
  if (out) return kExitNormal;
  err << "qvsetup: standard output could not be written\n";
  return kExitOutputLost;
}

int Apply(const SetupActions& a, FileSystem& fs, const std::vector<ConfigSetting>& settings,
          std::ostream& out, std::ostream& err, bool showProgress) {
  ConfigRecord stored;
  LoadConfig(fs, stored);
  const AppliedConfig applied = ApplySettings(stored, settings);
  std::optional<ErrProgress> progress;
  if (showProgress) progress.emplace(err);
  SaveApplied(fs, applied, !a.noConvert, [&progress](DatabaseNo db) {
    return progress ? progress->For(db) : ConversionProgress{};
  });
  if (progress) progress->EndLine();
  // Told once it is done, so that a failure never follows a list of changes
  // that were not made.
  for (const std::string& key : applied.changedKeys) out << key << '\n';
  return applied.changedKeys.empty() ? kExitNormal : Written(out, err);
}

// What every run that writes does first, as the screens do: the directory
// becomes this run's alone, and a conversion a crash interrupted is finished.
void PrepareToWrite(FileSystem& fs) {
  fs.LockForRun();
  FinishInterruptedWork(fs, [](const std::string& line) { Notice(line); });
}

}  // namespace

void AddSetupOptions(CLI::App& app, SetupActions& a) {
  auto* show = app.add_flag("--show", a.show,
                            "print the configuration of QVCONFIG.DAT (TOML, or JSON with --format json), e.g. "
                            "'qvsetup --show > config.toml'");
  auto* apply = app.add_option("--apply", a.apply,
                               "take the values of FILE ('-' for standard input), checked as the forms check "
                               "them, and save them, e.g. 'qvsetup --apply config.toml'")
                    ->type_name("FILE");
  auto* set = app.add_option("--set", a.set,
                             "take the values given as KEY=VALUE, KEY a name as --show prints it (a text in "
                             "double quotes is read with its escapes, \"\\u001BE\"), e.g. 'qvsetup --set "
                             "max_rent=5000 metric_areas=true'")
                  ->type_name("KEY=VALUE")
                  ->expected(1, -1);
  auto* format = app.add_option("--format", a.format,
                                "the text format of --show and --apply: toml (the default, and for a .toml "
                                "file) or json (the default for a .json file), e.g. 'qvsetup --show --format "
                                "json > config.json'")
                     ->type_name("FORMAT")
                     ->check(CLI::IsMember({"toml", "json"}));
  auto* noConvert = app.add_flag("--no-convert", a.noConvert,
                                 "with --apply or --set: leave the stored records as they are when the date "
                                 "order, the unit of area or a price ceiling changes (as answering N), e.g. "
                                 "'qvsetup --set european_dates=false --no-convert'");
  auto* districts = app.add_option("--districts", a.districts,
                                   "take the 28 district names of FILE, one a line, and write District.DTA and "
                                   "DISTHELP.DTA, e.g. 'qvsetup --districts names.txt'")
                        ->type_name("FILE");
  auto* showDistricts = app.add_flag("--show-districts", a.showDistricts,
                                     "print the 28 district names of District.DTA, one a line, e.g. "
                                     "'qvsetup --show-districts > names.txt'");
  const std::vector<CLI::Option*> actions = {show, apply, set, districts, showDistricts};
  for (CLI::Option* one : actions)
    for (CLI::Option* other : actions)
      if (one != other) one->excludes(other);
  format->excludes(set)->excludes(districts)->excludes(showDistricts);
  noConvert->excludes(show)->excludes(districts)->excludes(showDistricts);
  // --format and --no-convert say how an action runs; alone they are a usage error.
  app.callback([&a] {
    if (!a.format.empty() && !a.show && a.apply.empty())
      throw CLI::ValidationError("--format", "needs --show or --apply");
    if (a.noConvert && a.apply.empty() && a.set.empty())
      throw CLI::ValidationError("--no-convert", "needs --apply or --set");
  });
}

int RunSetupAction(const SetupActions& a, FileSystem& fs, std::istream& in, std::ostream& out,
                   std::ostream& err, bool showProgress) {
  try {
    if (a.show) {
      ConfigRecord config;
      LoadConfig(fs, config);
      out << FormatConfig(config, FormatFor(a, {}));
      return Written(out, err);
    }
    if (a.showDistricts) {
      out << DistrictNamesText(fs);
      return Written(out, err);
    }
    if (!a.districts.empty()) {
      const Input names = ReadInput(a.districts, in, kLongestDistrictText);
      PrepareToWrite(fs);
      ApplyDistrictNames(fs, names.text, names.cut);
      return kExitNormal;
    }
    const std::vector<ConfigSetting> settings =
        a.apply.empty() ? SettingsFromAssignments(a.set) : ParseConfig(ReadConfigText(a.apply, in), FormatFor(a, a.apply));
    PrepareToWrite(fs);
    return Apply(a, fs, settings, out, err, showProgress);
  } catch (const ConfigRefused& e) {
    err << "qvsetup: " << e.what() << '\n';
    return kExitDataError;
  } catch (const ConfigTextError& e) {
    err << "qvsetup: " << (a.apply.empty() ? std::string() : a.apply + ": ") << e.what() << '\n';
    return kExitDataError;
  }
}

}  // namespace qv
