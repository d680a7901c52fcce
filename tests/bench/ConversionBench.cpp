// Conversion on disk: the conversion's file step, ConvertDatabaseFiles, over
// three databases of 32,767 records each and over one of 1,000,000, every
// conversion at once (price codes, date order, unit of area), against reading
// and writing the same files once with large buffers, which is all the disk has
// to do at the least. The conversion
// replaces each database's files durably (flushed, then renamed), so the
// baseline that counts makes its copies durable the same way; a copy left in
// the page cache is shown beside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ConfigRecord.h"
#include "common/Database.h"
#include "common/Journal.h"
#include "common/PropertyRecords.h"
#include "platform/PosixFileSystem.h"
#include "platform/testing/FakeConsole.h"
#include "setup/ConvertDatabases.h"
#include "testdata/GeneratorRun.h"
#include "testdata/PropertySynthesis.h"
#include "testdata/RandomSource.h"
#include "tests/bench/BenchSupport.h"
#include "tests/e2e/Tmux_support.h"

namespace qv::bench {

namespace {

constexpr std::size_t kCopyBuffer = std::size_t{1} << 20;

// Field offsets as the record layouts fix them, written out here so that the
// check does not lean on the code it checks.
constexpr std::size_t kIndexPriceCode = 5;
constexpr std::size_t kMainFloorArea = 6;
constexpr std::size_t kMainPrice = 8;
constexpr std::size_t kMainEntryDate = 35;
constexpr std::size_t kMainAvailableDate = 44;

ConfigRecord DeliveredConfig(const std::string& dir) {
  e2e::CopyFile(ShareDir() + "/QVCONFIG.DAT", dir + "/QVCONFIG.DAT");
  PosixFileSystem fs(dir);
  ConfigRecord c;
  LoadConfig(fs, c);
  return c;
}

// Writes `count` generated properties as the index and main file of `db`
// (the comment file is never opened by the conversion).
void WriteDatabase(const std::string& dir, const ConfigRecord& config, DatabaseNo db, std::size_t count) {
  PosixFileSystem fs(dir);
  OpenDatabase files = CreateDatabase(fs, GeneratorFileNames(db));
  RandomSource random;
  random.SetState(0x5EED0000u + static_cast<std::uint32_t>(db));
  PriceScales scales{PriceScale(config.MaxRent), PriceScale(config.MaxSalePrice)};
  constexpr std::size_t kChunk = 8192;
  std::vector<std::uint8_t> indexBytes, mainBytes;
  for (std::size_t k = 0; k < count;) {
    indexBytes.clear();
    mainBytes.clear();
    const std::size_t n = std::min(kChunk, count - k);
    for (std::size_t i = 0; i < n; ++i) {
      const ComposedProperty p = ComposeProperty(random, config, scales, static_cast<int>((k + i) % 32768), db);
      const auto ib = p.index.Encode();
      const auto mb = p.main.Encode();
      indexBytes.insert(indexBytes.end(), ib.begin(), ib.end());
      mainBytes.insert(mainBytes.end(), mb.begin(), mb.end());
    }
    files.index->WriteRecords(k, indexBytes);
    files.main->WriteRecords(k, mainBytes);
    k += n;
  }
  files.index->Close();
  files.main->Close();
  files.comment->Close();
}

std::vector<std::uint8_t> ReadWhole(const std::string& path) {
  const auto bytes = e2e::ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// Reads `from` and writes it as `to` with large buffers, then puts `to` in
// the place of `from`, durably when asked.
void CopyOver(const std::string& from, const std::string& to, bool durable) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) throw std::runtime_error("baseline: cannot open " + from);
  static std::vector<char> buffer(kCopyBuffer);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) throw std::runtime_error("baseline: read failed");
    if (n == 0) break;
    if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) throw std::runtime_error("baseline: write failed");
  }
  if (durable && ::fsync(out) != 0) throw std::runtime_error("baseline: fsync failed");
  ::close(in);
  ::close(out);
  if (::rename(to.c_str(), from.c_str()) != 0) throw std::runtime_error("baseline: rename failed");
}

void SyncDirectory(const std::string& dir) {
  const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
}

// The same directory with every flush to stable storage left out, so that the
// conversion's own work can be set against a copy that stays in the page cache.
class UnflushedFile : public RecordFile {
 public:
  explicit UnflushedFile(std::unique_ptr<RecordFile> f) : f_(std::move(f)) {}
  const std::string& Name() const override { return f_->Name(); }
  std::size_t RecordSize() const override { return f_->RecordSize(); }
  std::uint64_t RecordCount() override { return f_->RecordCount(); }
  void Read(std::uint64_t k, std::span<std::uint8_t> out) override { f_->Read(k, out); }
  void Write(std::uint64_t k, std::span<const std::uint8_t> in) override { f_->Write(k, in); }
  void ReadRecords(std::uint64_t k, std::span<std::uint8_t> out) override { f_->ReadRecords(k, out); }
  void WriteRecords(std::uint64_t k, std::span<const std::uint8_t> in) override { f_->WriteRecords(k, in); }
  void Truncate(std::uint64_t records) override { f_->Truncate(records); }
  void Flush() override {}
  void Close() override { f_->Close(); }

 private:
  std::unique_ptr<RecordFile> f_;
};

class UnflushedFileSystem : public FileSystem {
 public:
  explicit UnflushedFileSystem(const std::string& dir) : fs_(dir), dir_(dir) {}
  std::unique_ptr<RecordFile> Open(const std::string& name, std::size_t size) override {
    return std::make_unique<UnflushedFile>(fs_.Open(name, size));
  }
  std::unique_ptr<RecordFile> Create(const std::string& name, std::size_t size) override {
    return std::make_unique<UnflushedFile>(fs_.Create(name, size));
  }
  TemporaryFile CreateTemporary(const std::string& name, std::size_t size) override {
    TemporaryFile t = fs_.CreateTemporary(name, size);
    t.file = std::make_unique<UnflushedFile>(std::move(t.file));
    return t;
  }
  void CheckReplaceable(const std::string& name) override { fs_.CheckReplaceable(name); }
  // Plain renames, without making the directory durable.
  void Rename(const std::string& from, const std::string& to) override {
    if (::rename(fs_.Resolve(from).c_str(), fs_.Resolve(to).c_str()) != 0)
      throw std::runtime_error("rename failed");
  }
  void RenameBoth(const std::string& from1, const std::string& to1, const std::string& from2,
                  const std::string& to2) override {
    Rename(from1, to1);
    Rename(from2, to2);
  }
  void Remove(const std::string& name) override { fs_.Remove(name); }
  std::int64_t FreeSpace() override { return fs_.FreeSpace(); }

 private:
  PosixFileSystem fs_;
  std::string dir_;
};

struct Fixture {
  e2e::TempDir dir;
  ConfigRecord config;  // as stored: the old configuration
  std::vector<DatabaseNo> databases;
  std::size_t records = 0;
};

void CopyDatabases(const Fixture& f, bool durable) {
  const PosixFileSystem fs(f.dir.Path());
  for (DatabaseNo db : f.databases) {
    const DatabaseFiles names = GeneratorFileNames(db);
    for (const std::string* file : {&names.index, &names.main}) {
      const std::string path = fs.Resolve(*file);
      CopyOver(path, path + ".copy", durable);
    }
  }
  if (durable) SyncDirectory(f.dir.Path());
}

// The configuration after the user changed everything the records depend on.
ConfigRecord Changed(const ConfigRecord& old) {
  ConfigRecord c = old;
  c.EuropeanDates = old.EuropeanDates == 'Y' ? 'N' : 'Y';
  c.MetricAreas = old.MetricAreas == 'Y' ? 'N' : 'Y';
  c.MaxRent = old.MaxRent + 1000;
  c.MaxSalePrice = old.MaxSalePrice + 100000;
  return c;
}

std::string SwappedDate(const std::uint8_t* field) {
  const std::size_t length = std::min<std::size_t>(field[0], 8);
  const std::string text(reinterpret_cast<const char*>(field + 1), length);
  auto part = [&](std::size_t from, std::size_t n) { return from < text.size() ? text.substr(from, n) : std::string(); };
  return (part(3, 3) + part(0, 3) + part(6, 2)).substr(0, 8);
}

std::int32_t Le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Checks every record pair of one database after one conversion against its
// bytes before, field by field; an empty string when all is right.
std::string CheckConverted(const std::vector<std::uint8_t>& indexBefore, const std::vector<std::uint8_t>& mainBefore,
                           const std::vector<std::uint8_t>& indexAfter, const std::vector<std::uint8_t>& mainAfter,
                           std::int32_t ceiling, bool toMetres) {
  if (indexBefore.size() != indexAfter.size() || mainBefore.size() != mainAfter.size()) return "file sizes changed";
  const std::int32_t scale = ceiling / 254;
  const std::size_t count = indexBefore.size() / IndexRecord::kSize;
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint8_t* ib = &indexBefore[k * IndexRecord::kSize];
    const std::uint8_t* ia = &indexAfter[k * IndexRecord::kSize];
    const std::uint8_t* mb = &mainBefore[k * MainRecord::kSize];
    const std::uint8_t* ma = &mainAfter[k * MainRecord::kSize];
    const std::string where = " in record " + std::to_string(k);
    for (std::size_t i = 0; i < IndexRecord::kSize; ++i)
      if (i != kIndexPriceCode && ib[i] != ia[i]) return "index byte " + std::to_string(i) + " changed" + where;
    const std::int32_t price = Le32(mb + kMainPrice);
    const std::uint8_t code =
        price >= ceiling ? 0 : static_cast<std::uint8_t>(static_cast<std::uint32_t>(255 - price / scale) & 0xFF);
    if (ia[kIndexPriceCode] != code) return "price code" + where;
    const double area = Le16(mb + kMainFloorArea);
    const double converted = toMetres ? area / 10.76 : area * 10.76;
    const auto expected = static_cast<std::uint16_t>(std::min(std::floor(converted + 0.5), 65535.0));
    if (Le16(ma + kMainFloorArea) != expected) return "floor area" + where;
    for (std::size_t field : {kMainEntryDate, kMainAvailableDate}) {
      const std::string swapped = SwappedDate(mb + field);
      if (ma[field] != mb[field] || std::memcmp(ma + field + 1, swapped.data(), swapped.size()) != 0)
        return "date at offset " + std::to_string(field) + where;
      for (std::size_t i = swapped.size() + 1; i < 9; ++i)
        if (ma[field + i] != mb[field + i]) return "bytes behind a date" + where;
    }
    for (std::size_t i = 0; i < MainRecord::kSize; ++i) {
      const bool changed = (i >= kMainFloorArea && i < kMainFloorArea + 2) ||
                             (i >= kMainEntryDate && i < kMainEntryDate + 9) ||
                             (i >= kMainAvailableDate && i < kMainAvailableDate + 9);
      if (!changed && mb[i] != ma[i]) return "main byte " + std::to_string(i) + " changed" + where;
    }
  }
  return {};
}

// The cost of a record in the small case, for the comparison of the two sizes.
double gThreeDatabasesPerRecord = 0;

void Conversion(benchmark::State& state, std::vector<DatabaseNo> databases, std::size_t perDatabase,
                const std::string& name) {
  Fixture f;
  f.databases = databases;
  f.config = DeliveredConfig(f.dir.Path());
  for (DatabaseNo db : databases) WriteDatabase(f.dir.Path(), f.config, db, perDatabase);
  f.records = perDatabase * databases.size();

  PosixFileSystem fs(f.dir.Path());
  const ConfigRecord config = Changed(f.config);
  const ChangeFlags flags = ComputeChangeFlags(config, f.config);
  // The file step of every database, as the save step runs it, without its
  // progress display.
  const auto convert = [&](FileSystem& files) {
    for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales})
      ConvertDatabaseFiles(files, SetupFileNames(db), ConversionFor(db, flags, config), {});
  };

  // The first conversion is checked record by record against the files before it.
  const DatabaseFiles first = GeneratorFileNames(databases.front());
  const std::string indexPath = fs.Resolve(first.index), mainPath = fs.Resolve(first.main);
  const auto indexBefore = ReadWhole(indexPath);
  const auto mainBefore = ReadWhole(mainPath);
  convert(fs);
  const std::int32_t ceiling = databases.front() == DatabaseNo::Sales ? config.MaxSalePrice : config.MaxRent;
  const std::string wrong = CheckConverted(indexBefore, mainBefore, ReadWhole(indexPath), ReadWhole(mainPath), ceiling, config.MetricAreas == 'Y');
  if (!wrong.empty()) {
    Fail(state, name + ": conversion wrong: " + wrong);
    return;
  }

  // Later conversions redo the same work on the converted files: the dates
  // swap back, the areas shrink again, the price codes stay.
  UnflushedFileSystem unflushedFs(f.dir.Path());
  const int samples = Quick() ? 1 : (f.records > 500000 ? 7 : 15);
  SidePair durable, cached, journalled;
  for (auto _ : state) {
    durable = TimeSideBySide(samples, nullptr, [&] { convert(fs); }, nullptr,
                             [&] { CopyDatabases(f, true); });
    cached = TimeSideBySide(samples, nullptr, [&] { convert(unflushedFs); }, nullptr,
                            [&] { CopyDatabases(f, false); });
    // The save step's whole conversion, journalled (the checksums of the
    // files before it, the journal made durable three times), against the
    // bare file steps.
    journalled = TimeSideBySide(
        samples, nullptr,
        [&] { ConvertJournalled(fs, f.config, config, SetupFileNames, [](DatabaseNo) { return ConversionProgress{}; }); },
        nullptr, [&] { convert(fs); });
    state.SetIterationTime(Median(durable.work));
  }
  RecordTarget(name + ": journalled conversion / bare file steps", Median(journalled.work) / Median(journalled.baseline),
               -1, "x", BinDir() + "/bench_conversion --benchmark_filter=" + name);
  const double work = Median(durable.work);
  const double base = Median(durable.baseline);
  const double unflushedWork = Median(cached.work);
  const double plain = Median(cached.baseline);
  state.counters["records"] = static_cast<double>(f.records);
  state.counters["ns_per_record"] = work * 1e9 / static_cast<double>(f.records);
  state.counters["durable_copy_ms"] = base * 1e3;
  state.counters["cached_copy_ms"] = plain * 1e3;
  state.counters["unflushed_ms"] = unflushedWork * 1e3;
  state.counters["ratio"] = work / base;

  const std::string reproduce = BinDir() + "/bench_conversion --benchmark_filter=" + name;
  RecordTarget(name + ": ConvertDatabaseFiles / durable large-buffer copy", work / base, 1.5, "x", reproduce);
  RecordTarget(name + ": ConvertDatabaseFiles without its flushes / page-cache copy", unflushedWork / plain, 1.5, "x",
               reproduce);
  RecordTarget(name + ": ConvertDatabaseFiles (durable) / page-cache copy", work / plain, -1, "x", reproduce);
  RecordTarget(name + ": ConvertDatabaseFiles per record", work * 1e9 / static_cast<double>(f.records), -1, "ns",
               reproduce);
  RecordTarget(name + ": ConvertDatabaseFiles median", work * 1e3, -1, "ms", reproduce);
  const double perRecord = work / static_cast<double>(f.records);
  if (databases.size() == 3) {
    gThreeDatabasesPerRecord = perRecord;
  } else if (gThreeDatabasesPerRecord > 0) {
    // Linear cost: a record costs about the same in the large database as in the small ones.
    RecordTarget("Conversion: cost per record, 1,000,000 records / 3 x 32,767", perRecord / gThreeDatabasesPerRecord,
                 1.5, "x", BinDir() + "/bench_conversion");
  }
  RecordTarget(name + ": durable copy median", base * 1e3, -1, "ms", reproduce);
}

// The --set arguments that turn the stored configuration `from` into `to`.
std::vector<std::string> SetArguments(const ConfigRecord& to) {
  auto flag = [](char c) { return std::string(c == 'Y' ? "true" : "false"); };
  return {"--set", "european_dates=" + flag(to.EuropeanDates), "--set", "metric_areas=" + flag(to.MetricAreas),
          "--set", "max_rent=" + std::to_string(to.MaxRent), "--set", "max_sale_price=" + std::to_string(to.MaxSalePrice)};
}

// The whole qvsetup process converting three databases (its journal, the
// checksums, the durable replacement of six files and QVCONFIG.DAT) against a
// durable copy of the six files: each copied with large buffers and fsynced,
// then renamed into place, and the directory fsynced. Every sample converts:
// the configuration goes back and forth between the delivered one and one
// with every field the records depend on changed.
void ConversionProcess(benchmark::State& state, std::size_t perDatabase, std::size_t smallPerDatabase) {
  const std::vector<DatabaseNo> all = {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales};
  Fixture f, small;
  f.databases = small.databases = all;
  f.config = DeliveredConfig(f.dir.Path());
  small.config = DeliveredConfig(small.dir.Path());
  for (DatabaseNo db : all) {
    WriteDatabase(f.dir.Path(), f.config, db, perDatabase);
    WriteDatabase(small.dir.Path(), small.config, db, smallPerDatabase);
  }
  const ConfigRecord changed = Changed(f.config);
  std::vector<std::string> qvsetup[2] = {{BinDir() + "/qvsetup"}, {BinDir() + "/qvsetup"}};
  for (const std::string& a : SetArguments(changed)) qvsetup[0].push_back(a);
  for (const std::string& a : SetArguments(f.config)) qvsetup[1].push_back(a);

  // One checked run: every record of the first database converted.
  PosixFileSystem fs(f.dir.Path());
  const DatabaseFiles names = GeneratorFileNames(DatabaseNo::Rentals);
  const auto indexBefore = ReadWhole(fs.Resolve(names.index)), mainBefore = ReadWhole(fs.Resolve(names.main));
  const int status = RunProcess(qvsetup[0], f.dir.Path());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Fail(state, "qvsetup --set did not end normally");
  const std::string wrong = CheckConverted(indexBefore, mainBefore, ReadWhole(fs.Resolve(names.index)),
                                           ReadWhole(fs.Resolve(names.main)), changed.MaxRent, changed.MetricAreas == 'Y');
  if (!wrong.empty()) return Fail(state, "qvsetup's conversion wrong: " + wrong);
  if (fs.Exists(kJournalFileName)) return Fail(state, "qvsetup left its journal");

  int next = 1;
  const auto convert = [&] {
    RunProcess(qvsetup[next], f.dir.Path());
    next = 1 - next;
  };
  const int samples = Quick() ? 1 : 15;
  SidePair t;
  for (auto _ : state) {
    t = TimeSideBySide(samples, nullptr, convert, nullptr, [&] { CopyDatabases(f, true); });
    state.SetIterationTime(Median(t.work));
  }
  const double work = Median(t.work), base = Median(t.baseline);
  state.counters["durable_copy_ms"] = base * 1e3;
  state.counters["ratio"] = work / base;
  const std::string name = "Conversion/Process";
  const std::string reproduce = BinDir() + "/bench_conversion --benchmark_filter=" + name;
  RecordTarget(name + ": qvsetup converting 3 x 32,767 / durable copy of the six files", work / base, 1.25, "x",
               reproduce);
  RecordTarget(name + ": qvsetup median", work * 1e3, -1, "ms", reproduce);
  RecordTarget(name + ": durable copy median", base * 1e3, -1, "ms", reproduce);
  // Memory: the same conversion of 3 x 1,000 against 3 x 32,767.
  e2e::TempDir scratch;
  const long large = PeakKilobytes(qvsetup[next], f.dir.Path(), scratch / "peak");
  RunProcess(qvsetup[0], small.dir.Path());
  const long little = PeakKilobytes(qvsetup[1], small.dir.Path(), scratch / "peak");
  if (large < 0 || little < 0) return Fail(state, "qvsetup under bench_peak failed");
  RecordTarget(name + ": peak memory of qvsetup, 3 x 32,767 minus 3 x 1,000", static_cast<double>(large - little) / 1024.0,
               4.0, "MB", reproduce);
  RecordTarget(name + ": peak memory of qvsetup, 3 x 32,767", static_cast<double>(large) / 1024.0, -1, "MB", reproduce);
}

}  // namespace

}  // namespace qv::bench

int main(int argc, char** argv) {
  using namespace qv;
  using namespace qv::bench;
  return RunBenchmarks(argc, argv, [] {
    // The quick mode keeps the shapes (three databases, one large one) on
    // little data.
    const std::size_t three = Quick() ? 300 : 32767;
    const std::size_t one = Quick() ? 3000 : 1000000;
    benchmark::RegisterBenchmark("Conversion/ThreeDatabases", [three](benchmark::State& s) {
      Conversion(s, {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales}, three,
                 "Conversion/ThreeDatabases");
    })->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Conversion/Process", [three](benchmark::State& s) {
      ConversionProcess(s, three, Quick() ? 30 : 1000);
    })->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Conversion/OneMillion", [one](benchmark::State& s) {
      Conversion(s, {DatabaseNo::Rentals}, one, "Conversion/OneMillion");
    })->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  });
}
