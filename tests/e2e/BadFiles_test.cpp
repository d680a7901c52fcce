// Both programs, headless, on files they did not write or cannot use: a
// configuration too short or too long, length bytes beyond a text's capacity,
// flags holding other characters, a largest floor area of 0, ceilings of 0,
// 126 and below zero, a main file shorter than its index, read-only files and
// directories, a directory where a file should be, a directory that cannot be
// listed. Each ends with its documented answer (exit code, the one-line report
// on stderr, the files as they must be), never with a crash or a hang.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/PropertyRecords.h"
#include "tests/e2e/Reliability_support.h"

namespace qv::e2e {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// Key scripts from the start screen (stored video mode 3).

// Video mode 2 (the warning takes a key), no stage, saved, no districts.
const std::string kSaveModeTwo = "2\nk\r" + keys::NoStages() + keys::Save() + "n";
// Every stage shown and accepted with nothing edited, saved, no districts.
const std::string kShowEveryStage = keys::Start() + setup_keys::Stage(setup_keys::kVariableFieldItems) +
                                    setup_keys::Stage(setup_keys::kPrinterItems) +
                                    setup_keys::Stage(setup_keys::kDataCheckItems) + keys::Save() + "n";
// No stage, the save abandoned, the district stage with nothing edited, saved.
const std::string kDistrictsUnedited =
    keys::Start() + keys::NoStages() + setup_keys::kAbandon + "y" + setup_keys::DistrictScreens() + "\r";
// As above with district 1 renamed.
const std::string kDistrictRenamed =
    keys::Start() + keys::NoStages() + setup_keys::kAbandon + "y" + keys::DistrictEdits() + "\r";
// Up to the district question, answered yes: District.DTA is opened.
const std::string kToDistricts = keys::Start() + keys::NoStages() + setup_keys::kAbandon + "y";
// Metres, rent ceiling 1000, month-first dates, saved and converted, no districts.
const std::string kConvert = keys::Start() + keys::ConversionStages() + keys::Save() + "y" + "n";

std::string Report(int code, const std::string& file) {
  static const std::map<int, std::string> reasons = {
      {2, "file not found"},
      {5, "access denied"},
      {100, "disk read error (file shorter than a record)"},
  };
  std::string report = "Runtime error " + std::to_string(code) + ": " + file + ": " + reasons.at(code) + "\n";
  // A delivered file that is missing is followed by where to copy it from.
  if (code == 2 && (file == "QVCONFIG.DAT" || file == "District.DTA")) {
    const std::string share = QV_SHARE_DIR;
    report += "The delivered " + file + " is in " + share + "; copy it here with: cp " + share + "/" + file + " .\n";
  }
  return report;
}

// ---------------------------------------------------------------------------
// A case: the files it starts from, what it does to the directory, the keys,
// and the answer.

struct Scene {
  TempDir dir;
  Launch launch;
  std::vector<std::unique_ptr<ReadOnlyFile>> locks;  // released before the directory goes
  bool restoreMode = false;                         // the program's directory loses its permissions
};

using FilesCheck = std::function<std::string(const Snapshot& before, const Snapshot& after)>;

// Stands for the directory the case runs in, in a report.
const std::string kDirectoryMark = "<directory>";

// What a run ends with in a directory it cannot lock.
const std::string kCannotLock =
    "Runtime error 5: " + kDirectoryMark + ": the directory cannot be read, so the run cannot lock it\n";

struct Case {
  std::string what;
  bool setup;  // qvsetup, else qvtest
  std::function<void(Snapshot&)> files;        // changes to the delivered files, if any
  std::function<std::string(Scene&)> arrange;  // then to the directory: "" or why it cannot be done here
  std::string keys;
  int exitCode = 0;
  std::string report;  // all of stderr
  FilesCheck check;
  std::vector<std::string> command = {};  // another program and its arguments, if any
};

Snapshot DeliveredFiles() {
  Snapshot s;
  s[kConfigName] = DeliveredConfig();
  s[kDistrictsName] = DeliveredDistricts();
  return s;
}

void AddDatabases(Snapshot& s, int rentals, int recalls, int sales) {
  const int counts[] = {rentals, recalls, sales};
  for (int d = 0; d < 3; ++d) {
    const Database db = MakeDatabase(counts[d], 41u + static_cast<std::uint32_t>(d));
    s[NamesOf(d).index] = db.index;
    s[NamesOf(d).main] = db.main;
    s[NamesOf(d).comment] = db.comment;
  }
}

// ---- checks of the files after a run

FilesCheck Untouched() {
  return [](const Snapshot& before, const Snapshot& after) {
    return before == after ? "" : "files changed: " + Differences(before, after);
  };
}

// Only `changed` may differ (they must still be there); `more` is checked too.
FilesCheck OnlyChanged(std::vector<std::string> changed, FilesCheck more = nullptr) {
  return [changed, more](const Snapshot& before, const Snapshot& after) {
    Snapshot b = before, a = after;
    std::string fault;
    for (const std::string& name : changed) {
      if (!a.count(name)) fault += name + " missing; ";
      b.erase(name);
      a.erase(name);
    }
    if (b != a) fault += "other files changed: " + Differences(b, a);
    if (more) fault += more(before, after);
    return fault;
  };
}

// The nine database files of a whole qvtest run, next to the unchanged rest.
FilesCheck DatabasesMade(FilesCheck more = nullptr) {
  return [more](const Snapshot& before, const Snapshot& after) {
    std::string fault;
    for (int d = 0; d < 3; ++d) {
      const Database db = GetDatabase(after, d);
      const std::string f = GeneratedDatabaseFault(db, true, db.index.size() / IndexRecord::kSize);
      if (!f.empty() || db.index.empty()) fault += NamesOf(d).main + ": " + (f.empty() ? "empty" : f);
    }
    Snapshot rest = after;
    for (int d = 0; d < 3; ++d)
      for (const std::string& n : {NamesOf(d).index, NamesOf(d).main, NamesOf(d).comment}) rest.erase(n);
    if (rest != before) fault += "other files changed: " + Differences(before, rest);
    if (more) fault += more(before, after);
    return fault;
  };
}

// Every generated main record of every database, decoded.
std::vector<MainRecord> GeneratedMainRecords(const Snapshot& after, int d) {
  std::vector<MainRecord> records;
  const Bytes& main = after.at(NamesOf(d).main);
  for (std::size_t at = 0; at + MainRecord::kSize <= main.size(); at += MainRecord::kSize)
    records.push_back(MainRecord::Decode(std::span(main).subspan(at, MainRecord::kSize)));
  return records;
}

// Prices of generated records never above their database's ceiling.
FilesCheck PricesWithin(std::int32_t rentCeiling, std::int32_t saleCeiling) {
  return [=](const Snapshot&, const Snapshot& after) {
    std::string fault;
    for (int d = 0; d < 3; ++d)
      for (const MainRecord& m : GeneratedMainRecords(after, d))
        if (m.Price > (d == 2 ? saleCeiling : rentCeiling)) {
          fault += NamesOf(d).main + ": price " + std::to_string(m.Price) + " above its ceiling; ";
          break;
        }
    return fault;
  };
}

// Dates of generated records in the month-first order: no month above 12,
// and some day above 12 in the second place.
std::string MonthFirstDates(const Snapshot&, const Snapshot& after) {
  bool dayAbove12Seen = false;
  for (int d = 0; d < 3; ++d)
    for (const MainRecord& m : GeneratedMainRecords(after, d)) {
      const std::string date = m.EntryDate.Text();
      if (date.size() != 8) return "entry date '" + date + "' is not 8 characters";
      if (std::stoi(date.substr(0, 2)) > 12) return "entry date " + date + " is not month first";
      if (std::stoi(date.substr(3, 2)) > 12) dayAbove12Seen = true;
    }
  return dayAbove12Seen ? "" : "no entry date shows its day in the second place";
}

// The main records of database d as a whole conversion to metres and
// month-first dates makes them (prices are left to the conversion tests).
FilesCheck ConvertedToMetresAndMonthFirst(int d) {
  return [d](const Snapshot& before, const Snapshot& after) -> std::string {
    const Database old = GetDatabase(before, d), now = GetDatabase(after, d);
    if (old.main.size() != now.main.size()) return NamesOf(d).main + " changed size; ";
    for (std::size_t at = 0; at + MainRecord::kSize <= old.main.size(); at += MainRecord::kSize) {
      const MainRecord o = MainRecord::Decode(std::span(old.main).subspan(at, MainRecord::kSize));
      const MainRecord n = MainRecord::Decode(std::span(now.main).subspan(at, MainRecord::kSize));
      const std::string e = o.EntryDate.Text();
      const std::string swapped = e.substr(3, 3) + e.substr(0, 3) + e.substr(6);
      const double metres = o.FloorArea / 10.76;
      if (n.EntryDate.Text() != swapped || n.FloorArea != static_cast<std::uint16_t>(metres + 0.5))
        return NamesOf(d).main + ": record " + std::to_string(at / MainRecord::kSize) + " not converted; ";
    }
    return "";
  };
}

// ---- what a case does to the directory

// `name` read-only: its write permissions taken away, or (enforced) refused
// by the system itself.
std::function<std::string(Scene&)> ReadOnly(const std::string& name,
                                            ReadOnlyFile::Kind kind = ReadOnlyFile::kAttribute) {
  return [name, kind](Scene& s) -> std::string {
    auto lock = std::make_unique<ReadOnlyFile>(s.dir / name, kind);
    if (!lock->Available())
      return "the system cannot be made to refuse writes to a file here (root: chattr +i or a bind mount)";
    s.locks.push_back(std::move(lock));
    return "";
  };
}

std::function<std::string(Scene&)> DirectoryAt(const std::string& name) {
  return [name](Scene& s) {
    std::filesystem::remove(s.dir / name);
    std::filesystem::create_directory(s.dir / name);
    return std::string();
  };
}

// The program's own directory with `mode` as its permissions, taken away by
// the program's process itself once inside, run as a user other than root
// (permissions do not bind root).
std::function<std::string(Scene&)> DirectoryMode(mode_t mode) {
  return [mode](Scene& s) -> std::string {
    const auto prefix = UnprivilegedPrefix();
    if (!prefix) return "running as root and unable to run a program as another user (setpriv)";
    if (::geteuid() == 0) {
      const std::string chown = "chown -R 65534:65534 " + ShellQuote(s.dir.Path());
      if (std::system(chown.c_str()) != 0) return "cannot hand the directory to nobody";
    }
    std::vector<std::string> argv = *prefix;
    argv.insert(argv.end(), s.launch.argv.begin(), s.launch.argv.end());
    s.launch.argv = argv;
    s.launch.inDirectory = [mode] { ::chmod(".", mode); };
    s.restoreMode = true;
    return "";
  };
}

std::function<void(Snapshot&)> ConfigEdit(std::function<void(Bytes&)> edit, bool withDatabases = false) {
  return [edit, withDatabases](Snapshot& s) {
    edit(s[kConfigName]);
    if (withDatabases) AddDatabases(s, 20, 5, 12);
  };
}

void RunCase(const Case& c) {
  SCOPED_TRACE(c.what);
  Scene scene;
  scene.launch = Plain(c.setup ? QvsetupPath() : QvtestPath());
  if (!c.command.empty()) scene.launch.argv = c.command;
  Snapshot files = DeliveredFiles();
  if (c.files) c.files(files);
  PutSnapshot(scene.dir.Path(), files);
  const std::string skip = c.arrange ? c.arrange(scene) : "";
  if (!skip.empty()) {
    std::cout << "[ skipped  ] " << c.what << ": " << skip << std::endl;
    return;
  }
  const Snapshot before = TakeSnapshot(scene.dir.Path());
  // A report may name the directory itself.
  std::string report = c.report;
  const std::string dir = std::filesystem::canonical(scene.dir.Path()).string();
  for (auto at = report.find(kDirectoryMark); at != std::string::npos; at = report.find(kDirectoryMark))
    report.replace(at, kDirectoryMark.size(), dir);
  const RunResult r = RunWithKeys(scene.launch, scene.dir.Path(), c.keys, 30s);
  if (scene.restoreMode) ::chmod(scene.dir.Path().c_str(), 0700);
  const Snapshot after = TakeSnapshot(scene.dir.Path());

  ASSERT_EQ(CrashOrHang(r), "") << r.err;
  EXPECT_EQ(r.status.code, c.exitCode) << r.status.Describe() << "\n" << r.err << r.out;
  EXPECT_EQ(r.err, report);
  for (const auto& [name, bytes] : after) EXPECT_FALSE(IsTemporary(name)) << name << " left behind";
  if (c.check) {
    EXPECT_EQ(c.check(before, after), "");
  }
}

// ---------------------------------------------------------------------------
// The configuration file.

TEST(BadFiles, Configuration) {
  ASSERT_EQ(DeliveredConfig().at(config_at::VideoMode), 3) << "the key scripts start from video mode 3";
  const auto resized = [](std::size_t size) {
    return [size](Snapshot& s) { s[kConfigName].resize(size, 0xEE); };
  };
  const auto everyLength = [](std::uint8_t length) {
    return ConfigEdit([length](Bytes& b) {
      for (const StringField& f : ConfigStrings()) b.at(f.at) = length;
    });
  };
  const auto ceilings = [](std::int32_t c) {
    return ConfigEdit([c](Bytes& b) {
      PutLong(b, config_at::MaxRent, c);
      PutLong(b, config_at::MaxSalePrice, c);
    });
  };
  // After the save the file is the first 455 bytes with the new video mode;
  // the abbreviations, derived again on every run, are the same texts (the
  // bytes behind their lengths mean nothing).
  const FilesCheck firstRecordSaved = OnlyChanged({kConfigName}, [](const Snapshot& before, const Snapshot& after) {
    Bytes expected(before.at(kConfigName).begin(), before.at(kConfigName).begin() + 455);
    expected[config_at::VideoMode] = 2;
    const Bytes& saved = after.at(kConfigName);
    if (saved.size() != 455) return std::string("QVCONFIG.DAT is not 455 bytes");
    for (std::size_t at = 0; at < 455; ++at) {
      const bool abbreviation = at >= 108 && at < 172;
      const std::size_t length = abbreviation ? expected[108 + (at - 108) / 16 * 16] : 0;
      const bool meaningful = !abbreviation || (at - 108) % 16 <= length;
      if (meaningful && saved[at] != expected[at]) return "QVCONFIG.DAT differs at byte " + std::to_string(at);
    }
    return std::string();
  });

  const std::vector<Case> cases = {
      {"qvsetup, QVCONFIG.DAT of 454 bytes", true, resized(454), {}, keys::Start(), 100,
       Report(100, kConfigName), Untouched()},
      {"qvtest, QVCONFIG.DAT of 454 bytes", false, resized(454), {}, "", 100, Report(100, kConfigName),
       Untouched()},
      {"qvsetup, QVCONFIG.DAT empty", true, resized(0), {}, keys::Start(), 100, Report(100, kConfigName),
       Untouched()},
      {"qvtest, QVCONFIG.DAT empty", false, resized(0), {}, "", 100, Report(100, kConfigName), Untouched()},
      {"qvsetup, QVCONFIG.DAT missing", true, [](Snapshot& s) { s.erase(kConfigName); }, {}, keys::Start(), 2,
       Report(2, kConfigName), Untouched()},
      {"qvsetup, QVCONFIG.DAT of 500 bytes, saved", true, resized(500), {}, kSaveModeTwo, 0, "",
       firstRecordSaved},
      {"qvtest, QVCONFIG.DAT of 500 bytes", false, resized(500), {}, "", 0, "", DatabasesMade()},
      {"qvsetup, every length byte 255, every stage shown and saved", true, everyLength(255), {}, kShowEveryStage,
       0, "",
       OnlyChanged({kConfigName},
                   [](const Snapshot& before, const Snapshot& after) -> std::string {
                     const Bytes& b = before.at(kConfigName);
                     const Bytes& a = after.at(kConfigName);
                     if (a.size() != 455) return "QVCONFIG.DAT is not 455 bytes";
                     // The labels and their capitals, once accepted, are 15
                     // characters; the abbreviations are derived from them.
                     for (std::size_t at = 108; at < 396; at += 16) {
                       const bool abbreviation = at < 172, suffix = at == 188 || at == 252;
                       if (suffix ? a[at] != b[at] : abbreviation ? a[at] > 15 : a[at] != 15)
                         return "text at " + std::to_string(at) + " saved with length " + std::to_string(a[at]);
                     }
                     // Texts that were not edited keep their bytes.
                     for (std::size_t at : {std::size_t{33}, std::size_t{79}, std::size_t{396}, std::size_t{450}})
                       if (a[at] != b[at]) return "the unedited text at " + std::to_string(at) + " changed";
                     return "";
                   })},
      {"qvtest, every length byte 255", false, everyLength(255), {}, "", 0, "", DatabasesMade()},
      {"qvsetup, every length byte one above its capacity, saved", true,
       ConfigEdit([](Bytes& b) {
         for (const StringField& f : ConfigStrings()) b.at(f.at) = static_cast<unsigned char>(f.capacity + 1);
       }),
       {}, kSaveModeTwo, 0, "", OnlyChanged({kConfigName})},
      {"qvtest, flags '?' (month-first dates)", false,
       ConfigEdit([](Bytes& b) {
         for (std::size_t at = 103; at <= 107; ++at) b.at(at) = '?';
       }),
       {}, "", 0, "", DatabasesMade(MonthFirstDates)},
      {"qvtest, flags lower-case 'y' (month-first dates)", false,
       ConfigEdit([](Bytes& b) {
         for (std::size_t at = 103; at <= 107; ++at) b.at(at) = 'y';
       }),
       {}, "", 0, "", DatabasesMade(MonthFirstDates)},
      {"qvsetup, flags '?', metres and month-first dates set and converted", true,
       ConfigEdit(
           [](Bytes& b) {
             for (std::size_t at = 103; at <= 107; ++at) b.at(at) = '?';
           },
           true),
       {}, kConvert, 0, "",
       [](const Snapshot& before, const Snapshot& after) {
         std::string fault;
         const Bytes& config = after.at(kConfigName);
         if (config.at(config_at::MetricAreas) != 'Y' || config.at(config_at::EuropeanDates) != 'N')
           fault += "flags not saved as typed; ";
         for (int d = 0; d < 3; ++d) fault += ConvertedToMetresAndMonthFirst(d)(before, after);
         return fault;
       }},
      {"qvtest, MaxFloorArea 0", false, ConfigEdit([](Bytes& b) { PutWord(b, config_at::MaxFloorArea, 0); }), {},
       "", 0, "", DatabasesMade()},
      {"qvsetup, MaxFloorArea 0, every stage shown and saved", true,
       ConfigEdit([](Bytes& b) { PutWord(b, config_at::MaxFloorArea, 0); }), {}, kShowEveryStage, 0, "",
       OnlyChanged({kConfigName})},
      {"qvtest, ceilings 0", false, ceilings(0), {}, "", 0, "", DatabasesMade(PricesWithin(0, 0))},
      {"qvtest, ceilings 126", false, ceilings(126), {}, "", 0, "", DatabasesMade(PricesWithin(126, 126))},
      {"qvtest, ceilings -2147483648", false, ceilings(INT32_MIN), {}, "", 0, "", DatabasesMade()},
      {"qvsetup, ceilings 0, every stage shown and saved", true, ceilings(0), {}, kShowEveryStage, 0, "",
       OnlyChanged({kConfigName})},
      {"qvsetup, ceilings 126, rent ceiling set to 1000 and converted", true,
       [](Snapshot& s) {
         PutLong(s[kConfigName], config_at::MaxRent, 126);
         PutLong(s[kConfigName], config_at::MaxSalePrice, 126);
         AddDatabases(s, 20, 5, 12);
       },
       {}, kConvert, 0, "",
       [](const Snapshot& before, const Snapshot& after) {
         std::string fault;
         for (int d = 0; d < 3; ++d) fault += ConvertedToMetresAndMonthFirst(d)(before, after);
         // Sales keep their codes: their ceiling did not change.
         if (GetDatabase(after, 2).index != GetDatabase(before, 2).index) fault += "Sales recoded; ";
         return fault;
       }},
  };
  for (const Case& c : cases) RunCase(c);
}

// ---------------------------------------------------------------------------
// District names and databases.

TEST(BadFiles, DistrictsAndDatabases) {
  const auto districtLengths = [](std::uint8_t length) {
    return [length](Snapshot& s) {
      for (std::size_t d = 0; d < 28; ++d) s[kDistrictsName].at(d * 29) = length;
    };
  };
  const auto withDatabases = [](Snapshot& s) { AddDatabases(s, 20, 5, 12); };
  // Database d's main file one record shorter than its index.
  const auto shortMain = [withDatabases](int d) {
    return [withDatabases, d](Snapshot& s) {
      withDatabases(s);
      Bytes& main = s[NamesOf(d).main];
      main.resize(main.size() - MainRecord::kSize);
    };
  };
  const std::vector<Case> cases = {
      {"qvsetup, every district length byte 255, names kept and saved", true, districtLengths(255), {},
       kDistrictsUnedited, 0, "",
       OnlyChanged({kDistrictsName, kDistrictHelpName},
                   [](const Snapshot& before, const Snapshot& after) -> std::string {
                     const Bytes& b = before.at(kDistrictsName);
                     const Bytes& a = after.at(kDistrictsName);
                     if (a.size() != 812) return "District.DTA is not 812 bytes";
                     if (after.at(kDistrictHelpName).size() != 2560) return "DISTHELP.DTA is not 2560 bytes";
                     // The names as read, 28 characters each, stored with their real length.
                     for (std::size_t d = 0; d < 28; ++d)
                       if (a[d * 29] != 28 || !std::equal(a.begin() + static_cast<long>(d * 29 + 1),
                                                          a.begin() + static_cast<long>(d * 29 + 29),
                                                          b.begin() + static_cast<long>(d * 29 + 1)))
                         return "district " + std::to_string(d + 1) + " not kept as read";
                     return "";
                   })},
      {"qvsetup, District.DTA of 27 records", true, [](Snapshot& s) { s[kDistrictsName].resize(27 * 29); }, {},
       kToDistricts, 100, Report(100, kDistrictsName), Untouched()},
      {"qvsetup, District.DTA of 30 records, renamed", true,
       [](Snapshot& s) { s[kDistrictsName].resize(30 * 29, 'Z'); }, {}, kDistrictRenamed, 0, "",
       OnlyChanged({kDistrictsName, kDistrictHelpName},
                   [](const Snapshot&, const Snapshot& after) {
                     return after.at(kDistrictsName).size() == 812 ? "" : "District.DTA is not 28 records";
                   })},
      {"qvsetup, District.DTA missing", true, [](Snapshot& s) { s.erase(kDistrictsName); }, {}, kToDistricts, 2,
       Report(2, kDistrictsName), Untouched()},
      {"qvsetup, Rentals main file shorter than its index", true, shortMain(0), {}, kConvert, 100,
       Report(100, "Rentmain.dta"), OnlyChanged({kConfigName})},
      {"qvsetup, Sales main file shorter than its index", true, shortMain(2), {}, kConvert, 100,
       Report(100, "Salemain.dta"),
       OnlyChanged({kConfigName, "RENTINDX.DTA", "RENTMAIN.DTA", "RECLINDX.DTA", "RECLMAIN.DTA"},
                   [](const Snapshot& before, const Snapshot& after) {
                     return ConvertedToMetresAndMonthFirst(0)(before, after) +
                            ConvertedToMetresAndMonthFirst(1)(before, after);
                   })},
      {"qvsetup, a main file with a part of a record after its last", true,
       [withDatabases](Snapshot& s) {
         withDatabases(s);
         s["RENTMAIN.DTA"].resize(s["RENTMAIN.DTA"].size() + 100, 0x5A);
       },
       {}, kConvert, 0, "",
       [](const Snapshot& before, const Snapshot& after) {
         const Bytes& b = before.at("RENTMAIN.DTA");
         const Bytes& a = after.at("RENTMAIN.DTA");
         if (a.size() != b.size() || !std::equal(a.end() - 100, a.end(), b.end() - 100))
           return std::string("the part after the last record was not kept");
         return std::string();
       }},
      {"qvsetup, no databases at all, converted", true, {}, {}, kConvert, 0, "", OnlyChanged({kConfigName})},
  };
  for (const Case& c : cases) RunCase(c);
}

// ---------------------------------------------------------------------------
// Files and directories the programs may not change.

TEST(BadFiles, ReadOnlyFilesAndDirectoriesInTheWay) {
  const auto withDatabases = [](Snapshot& s) { AddDatabases(s, 20, 5, 12); };
  const std::vector<Case> cases = {
      {"qvsetup, QVCONFIG.DAT read-only", true, {}, ReadOnly(kConfigName), keys::Start(), 5,
       Report(5, kConfigName), Untouched()},
      {"qvtest, QVCONFIG.DAT read-only", false, {}, ReadOnly(kConfigName), "", 5, Report(5, kConfigName),
       Untouched()},
      {"qvsetup, District.DTA read-only", true, {}, ReadOnly(kDistrictsName), kToDistricts, 5,
       Report(5, kDistrictsName), Untouched()},
      // Not asked about: a main file that cannot be written counts as missing.
      {"qvtest, RENTMAIN.DTA read-only", false, withDatabases, ReadOnly("RENTMAIN.DTA"), "", 5,
       Report(5, "rentmain.dta"), Untouched()},
      // An index that cannot be opened: the database is skipped.
      {"qvsetup, RENTINDX.DTA read-only in the conversion", true, withDatabases, ReadOnly("RENTINDX.DTA"),
       kConvert, 0, "",
       OnlyChanged({kConfigName, "RECLINDX.DTA", "RECLMAIN.DTA", "SALEMAIN.DTA"},
                   [](const Snapshot& before, const Snapshot& after) {
                     return ConvertedToMetresAndMonthFirst(1)(before, after) +
                            ConvertedToMetresAndMonthFirst(2)(before, after);
                   })},
      {"qvsetup, RENTMAIN.DTA read-only in the conversion", true, withDatabases, ReadOnly("RENTMAIN.DTA"),
       kConvert, 5, Report(5, "Rentmain.dta"), OnlyChanged({kConfigName})},
      // The same where the system itself refuses the writes.
      {"qvsetup, QVCONFIG.DAT refused by the system", true, {}, ReadOnly(kConfigName, ReadOnlyFile::kEnforced),
       keys::Start(), 5, Report(5, kConfigName), Untouched()},
      {"qvtest, RENTMAIN.DTA refused by the system", false, withDatabases,
       ReadOnly("RENTMAIN.DTA", ReadOnlyFile::kEnforced), "", 5, Report(5, "rentmain.dta"), Untouched()},
      {"qvsetup, RENTMAIN.DTA refused by the system in the conversion", true, withDatabases,
       ReadOnly("RENTMAIN.DTA", ReadOnlyFile::kEnforced), kConvert, 5, Report(5, "Rentmain.dta"),
       OnlyChanged({kConfigName})},
      {"qvsetup, QVCONFIG.DAT a directory", true, [](Snapshot& s) { s.erase(kConfigName); },
       DirectoryAt(kConfigName), keys::Start(), 5, Report(5, kConfigName), Untouched()},
      {"qvtest, QVCONFIG.DAT a directory", false, [](Snapshot& s) { s.erase(kConfigName); },
       DirectoryAt(kConfigName), "", 5, Report(5, kConfigName), Untouched()},
      {"qvsetup, District.DTA a directory", true, [](Snapshot& s) { s.erase(kDistrictsName); },
       DirectoryAt(kDistrictsName), kToDistricts, 5, Report(5, kDistrictsName), Untouched()},
      {"qvtest, RENTMAIN.DTA a directory", false, {}, DirectoryAt("RENTMAIN.DTA"), "", 5,
       Report(5, "rentmain.dta"), Untouched()},
      {"qvsetup, RENTMAIN.DTA a directory in the conversion", true,
       [withDatabases](Snapshot& s) {
         withDatabases(s);
         s.erase("RENTMAIN.DTA");
       },
       DirectoryAt("RENTMAIN.DTA"), kConvert, 5, Report(5, "Rentmain.dta"), OnlyChanged({kConfigName})},
      // Both district files are checked before either is replaced.
      {"qvsetup, DISTHELP.DTA a directory", true, {}, DirectoryAt(kDistrictHelpName), kDistrictRenamed, 5,
       Report(5, kDistrictHelpName), Untouched()},
      // Names like those of temporary files are the user's: left alone.
      {"qvsetup, QVCONFIG.DAT.NEW a directory", true, {}, DirectoryAt("QVCONFIG.DAT.NEW"), kSaveModeTwo, 0, "",
       OnlyChanged({kConfigName})},
      {"qvsetup, RENTINDX.DTA.NEW a directory in the conversion", true, withDatabases,
       DirectoryAt("RENTINDX.DTA.NEW"), kConvert, 0, "",
       OnlyChanged({kConfigName, "RENTINDX.DTA", "RENTMAIN.DTA", "RECLINDX.DTA", "RECLMAIN.DTA", "SALEINDX.DTA",
                    "SALEMAIN.DTA"},
                   [](const Snapshot& before, const Snapshot& after) {
                     return ConvertedToMetresAndMonthFirst(0)(before, after) +
                            ConvertedToMetresAndMonthFirst(1)(before, after) +
                            ConvertedToMetresAndMonthFirst(2)(before, after);
                   })},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(BadFiles, DirectoriesWithoutPermissions) {
  if (!UnprivilegedPrefix()) GTEST_SKIP() << "running as root and unable to run a program as another user (setpriv)";
  const std::vector<Case> cases = {
      // Not listed, so not locked against another run: nothing opens.
      {"qvsetup, directory with no permissions", true, {}, DirectoryMode(0), keys::Start(), 5, kCannotLock,
       Untouched()},
      {"qvtest, directory with no permissions", false, {}, DirectoryMode(0), "", 5, kCannotLock, Untouched()},
      // Readable but not writable: the save cannot put its new file beside
      // the old one, and rewrites the file in place instead.
      {"qvsetup, read-only directory, saved", true, {}, DirectoryMode(0500), kSaveModeTwo, 0, "",
       OnlyChanged({kConfigName})},
      {"qvtest, read-only directory", false, {}, DirectoryMode(0500), "", 5, Report(5, "rentmain.dta"),
       Untouched()},
      // Written and searched but not listed: its files would open by their
      // names, but the directory cannot be locked, so a run there could go on
      // beside another one; it is refused before anything is read.
      {"qvsetup, directory that cannot be listed", true, {}, DirectoryMode(0300),
       keys::Start() + keys::NoStages() + keys::Save() + "y" + keys::DistrictEdits() + "\r", 5, kCannotLock,
       Untouched()},
      {"qvtest, directory that cannot be listed", false, {}, DirectoryMode(0300), "", 5, kCannotLock, Untouched()},
      {"qvsetup, directory that cannot be listed, for anyone", true, {}, DirectoryMode(0333), keys::Start(), 5,
       kCannotLock, Untouched()},
      {"qvtest, directory that cannot be listed, for anyone", false, {}, DirectoryMode(0333), "", 5, kCannotLock,
       Untouched()},
      // qvdata alike, reading or writing: an import there could otherwise go
      // on beside a conversion.
      {"qvdata check, directory that cannot be listed", false, {}, DirectoryMode(0333), "", 5, kCannotLock,
       Untouched(), {QvdataPath(), "check"}},
      {"qvdata export, directory that cannot be listed", false, {}, DirectoryMode(0333), "", 5, kCannotLock,
       Untouched(), {QvdataPath(), "export", "--format", "jsonl", "-o", "all.jsonl"}},
      {"qvdata import, directory that cannot be listed", false, {}, DirectoryMode(0333), ImportRows(5, 1), 5,
       kCannotLock, Untouched(), {QvdataPath(), "import", "--database", "rentals", "-"}},
  };
  for (const Case& c : cases) RunCase(c);
}

}  // namespace
}  // namespace qv::e2e
