// Writes the seed corpora of the three fuzz targets into <folder>/generator,
// <folder>/conversion and <folder>/setup_run: the delivered files, databases
// made by a qvtest run, key scripts that walk qvsetup through each of its
// confirmations, and the damaged files that matter (short, long, ceilings of
// 0 and 126, MaxFloorArea 0, flags and length bytes out of range, a main file
// shorter than its index, missing and read-only files). Run it again after a
// change of an input layout:  fuzz_seed_writer tests/fuzz/corpus
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "common/ConfigRecord.h"
#include "common/Database.h"
#include "data/DeliveredConfig.h"
#include "data/DeliveredDistricts.h"
#include "platform/testing/FakeConsole.h"
#include "platform/testing/MemoryFileSystem.h"
#include "testdata/GeneratorRun.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/SetupKeys.h"

namespace qv::fuzz {
namespace {

namespace fsys = std::filesystem;

void WriteSeed(const fsys::path& folder, const std::string& name, const Bytes& bytes) {
  fsys::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
}

Bytes Encoded(const ConfigRecord& c) {
  const auto bytes = c.Encode();
  return {bytes.begin(), bytes.end()};
}

// The nine files of a qvtest run with room for `budget` properties.
MemoryFileSystem GeneratedDatabases(const ConfigRecord& config, int budget) {
  MemoryFileSystem fs;
  fs.Put(kConfigFileName, Encoded(config));
  fs.SetFreeSpace(static_cast<std::int64_t>(budget) * 550);
  FakeConsole console;
  console.SetTime({10, 30, 15, 42});
  RunGenerator(console, fs);
  return fs;
}

constexpr DatabaseNo kOrder[] = {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales};

void WriteGeneratorSeeds(const fsys::path& folder) {
  const ConfigRecord delivered = delivered::DeliveredConfig();
  const Bytes clock = {9, 41, 7, 63};
  auto seed = [&](const std::string& name, const ConfigRecord& c) {
    Bytes b = Encoded(c);
    b.insert(b.end(), clock.begin(), clock.end());
    WriteSeed(folder, name, b);
  };
  seed("delivered", delivered);
  ConfigRecord c = delivered;
  c.MetricAreas = 'Y';
  c.EuropeanDates = 'N';
  c.MaxFloorArea = 765;
  seed("metric_month_first", c);
  c = delivered;
  c.MaxFloorArea = 0;
  seed("max_floor_area_0", c);
  c = delivered;
  c.MaxRent = 0;
  c.MaxSalePrice = 126;
  seed("ceilings_0_and_126", c);
  c = delivered;
  c.MaxRent = -1;
  c.MaxSalePrice = INT32_MIN;
  c.MaxFloorArea = 1;
  seed("negative_ceilings", c);
  c = delivered;
  c.MaxRent = INT32_MAX;
  c.MaxSalePrice = INT32_MAX;
  c.MaxFloorArea = 1;
  c.MaxNumeric1 = 0;
  c.MaxNumeric2 = 65535;
  seed("largest_ceilings", c);
  c = delivered;
  c.MetricAreas = 'y';
  c.EuropeanDates = 0;
  seed("flags_not_y_or_n", c);

  Bytes damaged = Encoded(delivered);
  for (std::size_t at : {33u, 172u, 220u, 268u, 300u, 450u}) damaged[at] = 0xFF;  // lengths beyond capacity
  damaged.insert(damaged.end(), clock.begin(), clock.end());
  WriteSeed(folder, "length_bytes_255", damaged);

  Bytes shortFile = Encoded(delivered);
  shortFile.pop_back();
  WriteSeed(folder, "one_byte_short", shortFile);
  Bytes longFile = Encoded(delivered);
  longFile.resize(600, 0xAB);
  WriteSeed(folder, "longer_than_a_record", longFile);
}

void WriteConversionSeeds(const fsys::path& folder) {
  const ConfigRecord old = delivered::DeliveredConfig();
  MemoryFileSystem generated = GeneratedDatabases(old, 10);
  auto input = [&](const ConfigRecord& config) {
    ConversionInput in;
    in.oldConfig = Encoded(old);
    in.newConfig = Encoded(config);
    for (int i = 0; i < 3; ++i) {
      const DatabaseFiles names = GeneratorFileNames(kOrder[i]);
      in.databases[i].index = generated.Get(names.index);
      in.databases[i].main = generated.Get(names.main);
    }
    return in;
  };

  ConfigRecord c = old;
  c.MetricAreas = 'Y';
  c.EuropeanDates = 'N';
  c.MaxRent = 1000;
  c.MaxSalePrice = 999999;
  WriteSeed(folder, "every_change", input(c).Write());

  c = old;
  c.MaxSalePrice = 254;
  WriteSeed(folder, "sale_ceiling_254", input(c).Write());

  c = old;
  c.MaxRent = 126;
  c.MetricAreas = 'N';
  ConversionInput back = input(c);
  back.oldConfig[106] = 'Y';  // the stored records were in square metres
  WriteSeed(folder, "to_feet_rent_ceiling_126", back.Write());

  c = old;
  c.MaxRent = INT32_MIN;
  c.EuropeanDates = 'x';
  ConversionInput odd = input(c);
  // A main file shorter than its index, a trailing part, dates of odd lengths.
  odd.databases[0].main->resize(odd.databases[0].main->size() - 315);
  odd.databases[1].index->push_back(0x77);
  (*odd.databases[1].main)[35] = 5;
  (*odd.databases[1].main)[44] = 200;
  WriteSeed(folder, "short_main_and_odd_dates", odd.Write());

  c = old;
  c.EuropeanDates = 'N';
  ConversionInput missing = input(c);
  missing.databases[0].index.reset();
  missing.databases[2].main.reset();
  WriteSeed(folder, "missing_index_and_main", missing.Write());
}

// Keys of one run of qvsetup, stage by stage.
namespace keys {
using namespace setup_keys;
const std::string kMode = Mode(3);
const std::string kContinue = kEnter;  // help line 2
// Numeric field 1 renamed, the other eleven items passed, help line 1.
const std::string kVariableFields = Stage(kVariableFieldItems, {{1, "Bedrooms" + kEnter}}, 'n');
// Areas switched to square metres.
const std::string kPrinter = Stage(kPrinterItems, {{kMetricAreasItem, "Y"}}, 'n');
// The rent ceiling to 1000 and the dates to month first.
const std::string kDataCheck = Stage(kDataCheckItems, {{kMaxRentItem, "1000" + kEnter}, {kDateOrderItem, "N"}}, 'n');
// District 1 renamed on the first screen, both screens accepted.
const std::string kDistricts = "Y" + DistrictScreens({{1, "North"}});
}  // namespace keys

void WriteSetupRunSeeds(const fsys::path& folder) {
  const ConfigRecord config = delivered::DeliveredConfig();
  MemoryFileSystem generated = GeneratedDatabases(config, 8);
  auto world = [&](const std::string& typed) {
    SetupRunInput in;
    in.files[0] = Encoded(config);
    in.files[1] = delivered::DeliveredDistrictFile();
    in.files[2] = Bytes(2560, 0x20);
    for (int i = 0; i < 3; ++i) {
      const DatabaseFiles names = GeneratorFileNames(kOrder[i]);
      in.files[3 + 2 * i] = generated.Get(names.index);
      in.files[4 + 2 * i] = generated.Get(names.main);
    }
    in.keys.assign(typed.begin(), typed.end());
    return in;
  };
  using namespace keys;
  const std::string stages = kVariableFields + kPrinter + kDataCheck;

  WriteSeed(folder, "convert_and_rename_districts",
            world(kMode + kContinue + stages + kSave + "Y" + kDistricts + "\r").Write());
  WriteSeed(folder, "save_without_conversion", world(kMode + kContinue + stages + kSave + "N" + "N").Write());
  WriteSeed(folder, "abandon_at_save", world(kMode + kContinue + stages + kAbandon + "N").Write());
  WriteSeed(folder, "abandon_districts", world(kMode + kContinue + kNoStages + kAbandon + kDistricts + "x").Write());
  WriteSeed(folder, "leave_at_help_line_2", world("2\rq" + kAbandon).Write());

  SetupRunInput readOnly = world(kMode + kContinue + stages + kSave + "Y" + "N");
  readOnly.readOnly = 1u << 5;  // the Re-calls index: that database is skipped
  WriteSeed(folder, "read_only_index", readOnly.Write());

  SetupRunInput noDistricts = world(kMode + kContinue + kNoStages + kSave + kDistricts + "\r");
  noDistricts.files[1].reset();
  WriteSeed(folder, "missing_district_file", noDistricts.Write());

  SetupRunInput shortMain = world(kMode + kContinue + kNoStages.substr(0, 2) + kDataCheck + kSave + "Y" + "N");
  shortMain.files[4]->resize(100);
  WriteSeed(folder, "main_shorter_than_index", shortMain.Write());

  SetupRunInput shortConfig = world(kMode);
  shortConfig.files[0]->resize(300);
  WriteSeed(folder, "short_configuration", shortConfig.Write());
}

}  // namespace
}  // namespace qv::fuzz

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seed_writer <corpus folder>\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  qv::fuzz::WriteGeneratorSeeds(root / "generator");
  qv::fuzz::WriteConversionSeeds(root / "conversion");
  qv::fuzz::WriteSetupRunSeeds(root / "setup_run");
  return 0;
}
