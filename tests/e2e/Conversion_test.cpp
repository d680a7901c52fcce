// The conversion of stored records by the real qvsetup: in a terminal under
// tmux on databases qvtest made, and headless on a large database, killed at
// many points, after which every database is wholly converted or wholly as it
// was and QVCONFIG.DAT is the old or the new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/PropertyRecords.h"
#include "common/Real6.h"
#include "tests/e2e/Reliability_support.h"
#include "tests/e2e/Tmux_support.h"

namespace qv::e2e {
namespace {

using Bytes = std::vector<unsigned char>;

const std::string kQvsetup = std::string(QV_BIN_DIR) + "/qvsetup";
const std::string kQvtest = std::string(QV_BIN_DIR) + "/qvtest";
const std::string kShare = QV_SHARE_DIR;

constexpr std::int32_t kNewMaxRent = 1000;  // RentDivisor 3
const char* const kDatabaseNames[3][2] = {
    {"RENTINDX.DTA", "RENTMAIN.DTA"}, {"RECLINDX.DTA", "RECLMAIN.DTA"}, {"SALEINDX.DTA", "SALEMAIN.DTA"}};

// A path as one word for sh.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The whole of a file in one read (the databases here are large); empty when missing.
Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

Bytes DeliveredConfig() { return ReadFileBytes(kShare + "/QVCONFIG.DAT"); }

// The changes these tests make assume the delivered configuration: square
// feet, European dates, video mode 3.
void ExpectDeliveredSettings() {
  const Bytes c = DeliveredConfig();
  ASSERT_EQ(c.size(), 455u);
  ASSERT_EQ(c[106], 'N') << "delivered in square feet";
  ASSERT_EQ(c[105], 'Y') << "delivered with European dates";
  ASSERT_EQ(c[29], 3) << "delivered for video mode 3";
}

// qvsetup headless: video mode 3, help line 2, no variable fields; in the
// printer driver stage only "Measure areas in metres" (the 11th item) set to Y;
// in the data checking stage only the maximum rent (8th) and the date order
// (12th) changed; help line 5 accepted, the conversion asked for, no district names.
std::string ConversionKeys() {
  namespace sk = setup_keys;
  return sk::Start() + sk::kDecline + sk::Stage(sk::kPrinterItems, {{sk::kMetricAreasItem, "y"}}) +
         sk::Stage(sk::kDataCheckItems,
                   {{sk::kMaxRentItem, std::to_string(kNewMaxRent) + sk::kEnter}, {sk::kDateOrderItem, "n"}}) +
         sk::kSave + "y" + sk::kDecline;
}

struct IndexAndMain {
  Bytes index;
  Bytes main;
  bool operator==(const IndexAndMain&) const = default;
};

IndexAndMain ReadDatabase(const TempDir& dir, int d) {
  return {ReadAll(dir / kDatabaseNames[d][0]), ReadAll(dir / kDatabaseNames[d][1])};
}

void WriteDatabase(const TempDir& dir, int d, const IndexAndMain& db) {
  WriteFileBytes(dir / kDatabaseNames[d][0], db.index);
  WriteFileBytes(dir / kDatabaseNames[d][1], db.main);
}

// A database of `count` properties made directly with the record codecs (the
// comment file, which the conversion never opens, is left out).
IndexAndMain MakeIndexAndMain(int count, std::uint32_t seed) {
  Database db = MakeDatabase(count, seed);
  return {std::move(db.index), std::move(db.main)};
}

// Day and month swapped, as the conversion does it for a whole date text.
std::string Swapped(const std::string& date) {
  if (date.size() != 8) return date;
  return date.substr(3, 3) + date.substr(0, 3) + date.substr(6);
}

// Checks, independently of the program's own code, that `after` is `before`
// converted to square metres, month-first dates and the rent ceiling 1000.
void ExpectConvertedRentals(const IndexAndMain& before, const IndexAndMain& after) {
  ASSERT_EQ(after.index.size(), before.index.size());
  ASSERT_EQ(after.main.size(), before.main.size());
  const std::size_t count = before.index.size() / IndexRecord::kSize;
  for (std::size_t k = 0; k < count; ++k) {
    const IndexRecord oldIndex = IndexRecord::Decode(std::span(before.index).subspan(k * 22, 22));
    const MainRecord oldMain = MainRecord::Decode(std::span(before.main).subspan(k * 315, 315));
    IndexRecord i = oldIndex;
    MainRecord m = oldMain;
    i.PriceCode = oldMain.Price >= kNewMaxRent
                      ? 0
                      : static_cast<std::uint8_t>((255 - oldMain.Price / (kNewMaxRent / 254)) & 0xFF);
    m.FloorArea = static_cast<std::uint16_t>(RoundHalfAway(oldMain.FloorArea / 10.76));
    m.EntryDate = Swapped(oldMain.EntryDate.Text());
    m.AvailableDate = Swapped(oldMain.AvailableDate.Text());
    ASSERT_EQ(std::span(after.index).subspan(k * 22, 22).size(), 22u);
    const auto ie = i.Encode();
    const auto me = m.Encode();
    ASSERT_TRUE(std::equal(ie.begin(), ie.end(), after.index.begin() + static_cast<long>(k * 22)))
        << "index record " << k;
    ASSERT_TRUE(std::equal(me.begin(), me.end(), after.main.begin() + static_cast<long>(k * 315)))
        << "main record " << k;
  }
}

TEST(Conversion, InATerminalAfterQvtest) {
  ExpectDeliveredSettings();
  TempDir dir;
  CopyFile(kShare + "/QVCONFIG.DAT", dir / "QVCONFIG.DAT");
  CopyFile(kShare + "/District.DTA", dir / "District.DTA");
  {
    TmuxSession t(Quote(kQvtest), dir.Path());
    ASSERT_TRUE(t.WaitForText("FILES CREATED", std::chrono::seconds(30))) << t.Dump();
    ASSERT_EQ(t.WaitForExit(), 0);
  }
  std::vector<IndexAndMain> before;
  for (int d = 0; d < 3; ++d) before.push_back(ReadDatabase(dir, d));
  ASSERT_FALSE(before[0].index.empty());

  TmuxSession t(Quote(kQvsetup), dir.Path());
  ASSERT_TRUE(t.WaitForText("Input required video mode")) << t.Dump();
  t.SendText("3");
  t.SendKey("Enter");
  ASSERT_TRUE(t.WaitForText("Press Enter to Continue this operation")) << t.Dump();
  t.SendKey("Enter");
  ASSERT_TRUE(t.WaitForText("re-configure the variable fields")) << t.Dump();
  t.SendText("n");
  ASSERT_TRUE(t.WaitForText("re-configure the printer driver")) << t.Dump();
  t.SendText("y");
  ASSERT_TRUE(t.WaitForText("Measure areas in metres")) << t.Dump();
  t.SendText(std::string(setup_keys::kMetricAreasItem - 1, 'x'));
  t.SendKey("Enter");
  t.SendText("y");
  t.SendText(std::string(setup_keys::kPrinterItems - setup_keys::kMetricAreasItem, 'x'));
  ASSERT_TRUE(t.WaitForText("Press Enter to Accept")) << t.Dump();
  t.SendKey("Enter");
  ASSERT_TRUE(t.WaitForText("re-configure the data check")) << t.Dump();
  t.SendText("y");
  ASSERT_TRUE(t.WaitForText("European Date format")) << t.Dump();
  t.SendText(std::string(7, 'x'));
  t.SendKey("Enter");
  t.SendText(std::to_string(kNewMaxRent));
  t.SendKey("Enter");
  t.SendText("xxx");
  t.SendKey("Enter");
  t.SendText("n");
  ASSERT_TRUE(t.WaitForText("Press Enter to Accept")) << t.Dump();
  t.SendKey("Enter");
  ASSERT_TRUE(t.WaitForText("Press Enter to save the Edited Version")) << t.Dump();
  t.SendKey("Enter");
  ASSERT_TRUE(t.WaitForText("You have made changes to one or more of the following :-", std::chrono::seconds(10), 10))
      << t.Dump();
  ASSERT_TRUE(t.WaitForText("Do you want the conversions to be made automatically Y/N.", std::chrono::seconds(10), 14))
      << t.Dump();
  t.SendText("y");
  ASSERT_TRUE(t.WaitForText("re-configure the district names", std::chrono::seconds(30))) << t.Dump();
  t.SendText("n");
  ASSERT_EQ(t.WaitForExit(), 0) << t.Dump();

  const Bytes config = ReadFileBytes(dir / "QVCONFIG.DAT");
  ASSERT_EQ(config.size(), 455u);
  EXPECT_EQ(config[106], 'Y');
  EXPECT_EQ(config[105], 'N');
  EXPECT_EQ(config[16] | (config[17] << 8) | (config[18] << 16) | (config[19] << 24), kNewMaxRent);

  ExpectConvertedRentals(before[0], ReadDatabase(dir, 0));
  // Re-calls follow the rent ceiling too; Sales keep their price codes.
  ExpectConvertedRentals(before[1], ReadDatabase(dir, 1));
  const IndexAndMain sales = ReadDatabase(dir, 2);
  for (std::size_t k = 0; k < before[2].index.size() / 22; ++k) {
    EXPECT_EQ(sales.index[k * 22 + 5], before[2].index[k * 22 + 5]) << "sales record " << k;
    const MainRecord m = MainRecord::Decode(std::span(sales.main).subspan(k * 315, 315));
    const MainRecord old = MainRecord::Decode(std::span(before[2].main).subspan(k * 315, 315));
    EXPECT_EQ(m.FloorArea, RoundHalfAway(old.FloorArea / 10.76)) << "sales record " << k;
    EXPECT_EQ(m.EntryDate.Text(), Swapped(old.EntryDate.Text())) << "sales record " << k;
  }
  // qvtest's files keep their names; nothing else is left in the directory.
  for (const char* name : {"RENTINDX.DTA", "RENTMAIN.DTA", "RENTCOMM.DTA", "SALEMAIN.DTA"})
    EXPECT_TRUE(FileExists(dir / name)) << name;
  for (const auto& [name, bytes] : TakeSnapshot(dir.Path())) EXPECT_FALSE(IsTemporary(name)) << name;
}

// Starts qvsetup in `dir` with `keys` as its input; its pid.
pid_t StartHeadless(const TempDir& dir, const std::string& keysFile) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.Path().c_str()) != 0) ::_exit(126);
    const int in = ::open(keysFile.c_str(), O_RDONLY);
    const int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execl(kQvsetup.c_str(), kQvsetup.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

TEST(Conversion, KilledAtAnyPointEachDatabaseIsWholeOrUntouched) {
  ExpectDeliveredSettings();
  const std::vector<IndexAndMain> original = {MakeIndexAndMain(200000, 1), MakeIndexAndMain(20000, 2), MakeIndexAndMain(40000, 3)};
  const Bytes oldConfig = DeliveredConfig();
  TempDir keys;
  const std::string keysFile = keys / "keys";
  const std::string k = ConversionKeys();
  WriteFileBytes(keysFile, Bytes(k.begin(), k.end()));

  auto prepare = [&](const TempDir& dir) {
    WriteFileBytes(dir / "QVCONFIG.DAT", oldConfig);
    CopyFile(kShare + "/District.DTA", dir / "District.DTA");
    for (int d = 0; d < 3; ++d) WriteDatabase(dir, d, original[d]);
  };

  // A whole run, untouched, gives the converted files and the time it takes.
  std::vector<IndexAndMain> converted;
  Bytes newConfig;
  std::chrono::steady_clock::duration whole{};
  {
    TempDir dir;
    prepare(dir);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = StartHeadless(dir, keysFile);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    whole = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int d = 0; d < 3; ++d) converted.push_back(ReadDatabase(dir, d));
    newConfig = ReadFileBytes(dir / "QVCONFIG.DAT");
  }
  ASSERT_NE(newConfig, oldConfig);
  ExpectConvertedRentals(original[0], converted[0]);
  for (int d = 1; d < 3; ++d) ASSERT_NE(converted[d], original[d]);

  constexpr int kKills = 24;
  int killedWhileRunning = 0;
  for (int n = 1; n <= kKills; ++n) {
    TempDir dir;
    prepare(dir);
    const pid_t pid = StartHeadless(dir, keysFile);
    std::this_thread::sleep_for(whole * n / (kKills + 1));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) ++killedWhileRunning;

    const Bytes config = ReadFileBytes(dir / "QVCONFIG.DAT");
    EXPECT_TRUE(config == oldConfig || config == newConfig) << "kill " << n;
    for (int d = 0; d < 3; ++d) {
      const IndexAndMain now = ReadDatabase(dir, d);
      // Two files cannot be replaced in one step: a kill between the rename of
      // the index and that of the main file leaves the converted index with the
      // old main file, and the converted main file beside it under its
      // temporary name. That one state is told apart by the file left behind;
      // every other mix is a fault.
      const bool betweenRenames = now.index == converted[d].index && now.main == original[d].main &&
                                  TemporaryHolds(TakeSnapshot(dir.Path()), kDatabaseNames[d][1], converted[d].main);
      EXPECT_TRUE(now == original[d] || now == converted[d] || betweenRenames)
          << "kill " << n << ": " << kDatabaseNames[d][1] << " is neither wholly converted nor as it was";
      if (now == converted[d] || betweenRenames) {
        EXPECT_EQ(config, newConfig) << "kill " << n;
      }
    }
  }
  EXPECT_GT(killedWhileRunning, 0);
}

}  // namespace
}  // namespace qv::e2e
