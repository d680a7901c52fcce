// Fuzz target: a whole qvsetup run on the fake console and an in-memory
// directory, over fuzzer-chosen QVCONFIG.DAT, District.DTA, DISTHELP.DTA and
// index and main files (any of them missing or read-only), with the rest of
// the input as the keys typed. The run ends normally, with a runtime error, or
// when the keys run out (the fake console then ends it, also inside a loop that
// only polls), so it can never hang.
//
// Promised whatever the files and keys: no crash and no undefined behaviour,
// and nothing is changed that the user did not confirm. The console watches
// every key against the screen it answers: QVCONFIG.DAT may change only after
// help line 5 of the save step was answered with Enter, the databases only
// after the conversion question was answered Y, District.DTA and DISTHELP.DTA
// only after help line 5 of the district names was answered with Enter. Each
// change is checked when it is made, and the files at the end: what was not
// confirmed is byte for byte as it was, a saved QVCONFIG.DAT is exactly the
// configuration edited, the comment files are never touched, and no temporary
// file is left behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/ConfigRecord.h"
#include "common/Database.h"
#include "common/Journal.h"
#include "common/Tables.h"
#include "platform/DosError.h"
#include "platform/Keys.h"
#include "platform/testing/FakeConsole.h"
#include "platform/testing/MemoryFileSystem.h"
#include "setup/SetupSession.h"
#include "tests/fuzz/FuzzSupport.h"

namespace qv::fuzz {
namespace {

constexpr std::string_view kDistrictQuestion = "Do you want to re-configure the district names. Y/N. ";
constexpr std::string_view kConvertQuestion = "Do you want the conversions to be made automatically Y/N. ";
constexpr std::string_view kCompletion = "                **** RE-CONFIGURATION COMPLETED ****";
// Idle polls allowed once the keys have run out; a waiting loop ends soon.
constexpr long kPollBudget = 16;

bool Shows(const TextScreen& screen, int column, int row, std::string_view text) {
  return screen.RowText(row, column, column + static_cast<int>(text.size()) - 1) == text;
}

// The fake console, noting each confirmation as the key that gives it is read:
// the answer belongs to the question on the screen at that moment.
class WatchingConsole : public FakeConsole {
 public:
  std::uint8_t ReadKey() override {
    const std::uint8_t key = FakeConsole::ReadKey();
    const TextScreen& screen = Screen();
    if (key == Key::Enter && Shows(screen, 1, 24, HelpLineTableEntry(5))) {
      // Help line 5 is asked by the save step, and after the district
      // question by the district names.
      (districtChosen ? districtConfirmed : configConfirmed) = true;
    }
    if (UpCase(key) == 'Y' && Shows(screen, 12, 12, kDistrictQuestion)) districtChosen = true;
    if (UpCase(key) == 'Y' && configConfirmed && Shows(screen, 1, 14, kConvertQuestion)) conversionConfirmed = true;
    return key;
  }

  bool configConfirmed = false;
  bool conversionConfirmed = false;
  bool districtChosen = false;
  bool districtConfirmed = false;
};

enum class Group { Config, Districts, Databases, Journal, Other };

Group GroupOf(const std::string& name) {
  const std::string file = Upper(WithoutTemporary(name, SetupRunInput::kFiles));
  if (file == Upper(kConfigFileName)) return Group::Config;
  if (file == Upper(kDistrictFileName) || file == Upper(kDistrictHelpFileName)) return Group::Districts;
  for (std::size_t i = 3; i < SetupRunInput::kFiles.size(); ++i)
    if (file == Upper(SetupRunInput::kFiles[i])) return Group::Databases;
  // The journal is written for the conversion and for the district files,
  // each only once it was asked for.
  if (Upper(name.substr(0, name.rfind(kTemporaryMarker))) == Upper(kJournalFileName)) return Group::Journal;
  return Group::Other;
}

bool Confirmed(const WatchingConsole& c, Group g) {
  switch (g) {
    case Group::Config: return c.configConfirmed;
    case Group::Districts: return c.districtConfirmed;
    case Group::Databases: return c.conversionConfirmed;
    case Group::Journal: return c.conversionConfirmed || c.districtConfirmed;
    case Group::Other: break;
  }
  return false;
}

// A comment file beside each database's main file: qvsetup never opens it.
Bytes CommentFile() { return Bytes(2 * 186, 0x5A); }

struct TextLength {
  const char* field;
  std::size_t length;  // the raw length byte
  std::size_t capacity;
};

struct CollectTextLengths {
  std::vector<TextLength> out;
  template <class T>
  void operator()(const char*, const T&) {}
  template <std::size_t N>
  void operator()(const char* field, const ShortString<N>& text) {
    out.push_back({field, text.Raw()[0], N});
  }
};

// The raw length byte of every text of a configuration, in record order.
std::vector<TextLength> TextLengths(const ConfigRecord& c) {
  CollectTextLengths collect;
  ConfigRecord::VisitFields(c, collect);
  return collect.out;
}

// What a saved configuration holds whatever was typed: the video mode chosen
// at the start, every number the user changed within the bounds its entry
// accepts, every flag changed Y or N, every text within its capacity, and the
// abbreviations derived from the labels as they now stand.
void CheckSavedConfig(const ConfigRecord& saved, const ConfigRecord& old) {
  QV_FUZZ_EXPECT(saved.VideoMode >= 1 && saved.VideoMode <= 3, "saved video mode " + std::to_string(saved.VideoMode));
  const auto within = [](const char* name, auto now, auto before, std::int64_t low, std::int64_t high) {
    QV_FUZZ_EXPECT(now == before || (now >= low && now <= high),
                   std::string(name) + " saved as " + std::to_string(now) + ", outside what its entry accepts");
  };
  // The floor-area bound is 765 or 7650 with the unit in force while typing.
  within("MinFloorArea", saved.MinFloorArea, old.MinFloorArea, 0, 7650);
  within("MaxFloorArea", saved.MaxFloorArea, old.MaxFloorArea, 0, 7650);
  within("MinNumeric1", saved.MinNumeric1, old.MinNumeric1, 0, 64000);
  within("MaxNumeric1", saved.MaxNumeric1, old.MaxNumeric1, 0, 64000);
  within("MinNumeric2", saved.MinNumeric2, old.MinNumeric2, 0, 64000);
  within("MaxNumeric2", saved.MaxNumeric2, old.MaxNumeric2, 0, 64000);
  within("MinRent", saved.MinRent, old.MinRent, 0, 99999);
  within("MaxRent", saved.MaxRent, old.MaxRent, 255, 999999);
  within("MinSalePrice", saved.MinSalePrice, old.MinSalePrice, 0, 99999999);
  within("MaxSalePrice", saved.MaxSalePrice, old.MaxSalePrice, 255, 99999999);
  within("MaxDistricts", saved.MaxDistricts, old.MaxDistricts, 1, 28);
  within("LeftMargin", saved.LeftMargin, old.LeftMargin, 0, 9);
  within("ClientPageLength", saved.ClientPageLength, old.ClientPageLength, 66, 72);
  within("InternalPageLength", saved.InternalPageLength, old.InternalPageLength, 48, 72);
  const std::pair<char, char> flags[] = {{saved.Numeric1IsMoney, old.Numeric1IsMoney},
                                         {saved.Numeric2IsMoney, old.Numeric2IsMoney},
                                         {saved.EuropeanDates, old.EuropeanDates},
                                         {saved.MetricAreas, old.MetricAreas},
                                         {saved.EjectAfterPrint, old.EjectAfterPrint}};
  for (const auto& [now, before] : flags)
    QV_FUZZ_EXPECT(now == before || now == 'Y' || now == 'N', "a flag saved as " + std::to_string(now));

  // A text read with a length byte beyond its capacity may stay so; one the
  // user typed may not.
  const std::vector<TextLength> now = TextLengths(saved), before = TextLengths(old);
  for (std::size_t i = 0; i < now.size(); ++i)
    QV_FUZZ_EXPECT(now[i].length <= now[i].capacity || now[i].length == before[i].length,
                   std::string(now[i].field) + " saved with a length byte beyond its capacity");

  ConfigRecord again = saved;
  DeriveAbbreviations(again);
  QV_FUZZ_EXPECT(again.Encode() == saved.Encode(), "the saved abbreviations are not those of the saved labels");
}

// The district files as the main program reads them: 28 names of at most 28
// characters, and the 2560 bytes of the code list screen.
void CheckDistrictFiles(const Snapshot& files) {
  const Bytes& names = files.at(Upper(kDistrictFileName));
  QV_FUZZ_EXPECT(names.size() == kDistrictCount * kDistrictRecordSize, "District.DTA is not 28 records");
  for (std::size_t d = 0; d < static_cast<std::size_t>(kDistrictCount); ++d)
    QV_FUZZ_EXPECT(names[d * kDistrictRecordSize] <= 28, "a district name's length byte is beyond 28");
  QV_FUZZ_EXPECT(files.contains(Upper(kDistrictHelpFileName)) &&
                     files.at(Upper(kDistrictHelpFileName)).size() == kDistrictHelpSize,
                 "DISTHELP.DTA is not 2560 bytes");
}

}  // namespace
}  // namespace qv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv;
  using namespace qv::fuzz;
  ByteReader in(data, size);
  const SetupRunInput input = SetupRunInput::Read(in);

  MemoryFileSystem fs;
  for (std::size_t i = 0; i < SetupRunInput::kFiles.size(); ++i) {
    if (!input.files[i]) continue;
    fs.Put(SetupRunInput::kFiles[i], *input.files[i]);
    if (input.readOnly & (1u << i)) fs.SetReadOnly(SetupRunInput::kFiles[i]);
  }
  for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales})
    fs.Put(GeneratorFileNames(db).comment, CommentFile());
  const Snapshot before = Take(fs);

  WatchingConsole console;
  console.SetPollBudget(kPollBudget);
  console.Type(std::string_view(reinterpret_cast<const char*>(input.keys.data()), input.keys.size()));
  WatchedFileSystem watched(fs, [&console](const std::string& operation, const std::string& name) {
    const Group g = GroupOf(name);
    QV_FUZZ_EXPECT(g != Group::Other, operation + " " + name + ": a file qvsetup never changes");
    QV_FUZZ_EXPECT(Confirmed(console, g), operation + " " + name + " without the user's confirmation");
  });
  SetupSession session(console, watched);

  bool completed = false;
  try {
    RunSetup(session);
    completed = true;
  } catch (const InputEnded&) {
  } catch (const DosError& e) {
    QV_FUZZ_EXPECT(e.Code() == kFileNotFound || e.Code() == kAccessDenied || e.Code() == kDiskReadError,
                   "an error the in-memory directory cannot give: " + e.Report());
  }
  if (completed) QV_FUZZ_EXPECT(Shows(console.Screen(), 1, 1, kCompletion), "the run ended without its completion screen");

  const Snapshot after = Take(fs);
  for (const auto& [name, bytes] : after) {
    const bool wasThere = before.contains(name);
    QV_FUZZ_EXPECT(wasThere || name == Upper(kDistrictHelpFileName), name + " was left behind");
    const Group g = GroupOf(name);
    if (wasThere && !Confirmed(console, g))
      QV_FUZZ_EXPECT(bytes == before.at(name), name + " changed without the user's confirmation");
  }
  for (const auto& [name, bytes] : before)
    QV_FUZZ_EXPECT(after.contains(name), name + " disappeared");
  // QV_FUZZ_TRACE=1 tells how far a run went, for looking into a corpus file.
  if (std::getenv("QV_FUZZ_TRACE") != nullptr)
    std::fprintf(stderr, "completed %d, saved %d, converted %d, districts %d, keys left %zu\n", completed,
                 console.configConfirmed, console.conversionConfirmed, console.districtConfirmed,
                 console.KeysLeft());
  if (console.configConfirmed) {
    const auto saved = session.Config.Encode();
    QV_FUZZ_EXPECT(after.at(Upper(kConfigFileName)) == Bytes(saved.begin(), saved.end()),
                   "the saved QVCONFIG.DAT is not the configuration edited");
    CheckSavedConfig(session.Config, ConfigRecord::Decode(before.at(Upper(kConfigFileName))));
  }
  if (console.districtConfirmed && completed) CheckDistrictFiles(after);
  return 0;
}
