// Import: qvdata import against qvtest writing the same number of properties.
//  - Import/Qvtest500/{csv,jsonl}: the three `qvdata import --replace` runs
//    (Rentals, Re-calls, Sales) of qvtest's own 500 properties as exported,
//    against one qvtest run that writes them, each a process, sampled
//    alternately. The imported files are checked equal to qvtest's first.
//  - Import/Largest/{csv,jsonl}: 3 x 32,767 rows imported in this process
//    (every value checked, three durable files per database renamed into
//    place) against the generator's own work for as many properties in this
//    process (composing them and writing the three files in chunks), and the
//    peak resident size of the qvdata program importing 32,767 rows against
//    1,000 (streaming keeps it flat), started through bench_peak.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/ConfigRecord.h"
#include "common/Database.h"
#include "common/GeneratedPrice.h"
#include "platform/PosixFileSystem.h"
#include "qvdata/Export.h"
#include "qvdata/Import.h"
#include "testdata/PropertySynthesis.h"
#include "testdata/RandomSource.h"
#include "tests/bench/BenchSupport.h"
#include "tests/e2e/Tmux_support.h"

namespace qv::bench {

namespace {

// Fixes the order everything here relies on: inputs[d] from ExportRows belongs to kDatabases[d],
// and inputs[2] is therefore the Sales input that PeakImportKilobytes needs.
const DatabaseNo kDatabases[] = {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales};

// A file that cannot be opened reads as an empty string rather than as an error, so callers notice
// it only by comparing sizes or contents.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Joins index, main and comment of each database in kDatabases order, with nothing between them.
// Two directories give equal strings when their files match, and a missing file shortens the
// result.
std::string NineFilesBytes(const std::string& dir) {
  PosixFileSystem fs(dir);
  std::string all;
  for (DatabaseNo db : kDatabases) {
    const DatabaseFiles f = GeneratorFileNames(db);
    for (const std::string& n : {f.index, f.main, f.comment}) all += Slurp(fs.Resolve(n));
  }
  return all;
}

void RemoveNine(const std::string& dir) {
  PosixFileSystem fs(dir);
  for (DatabaseNo db : kDatabases) {
    const DatabaseFiles f = GeneratorFileNames(db);
    for (const std::string& n : {f.index, f.main, f.comment}) fs.Remove(n);
  }
}

// The same word serves as the export format, the --format argument and the last part of the
// benchmark's name, so changing it changes all three.
const char* Name(ImportFormat f) { return f == ImportFormat::Csv ? "csv" : "jsonl"; }

// The rows of `dir`'s databases in `format` under `rows`: three CSV files, or
// one JSON Lines file of all three.
std::vector<std::string> ExportRows(const std::string& dir, ImportFormat format, const std::string& rows) {
  ExportOptions o;
  o.Format = Name(format);
  // CSV is given the directory, where one file per database is then expected, while JSON Lines is
  // given a single file path.
  o.Output = format == ImportFormat::Csv ? rows : rows + "/all.jsonl";
  o.Force = true;
  std::FILE* null = std::fopen("/dev/null", "w");
  RunExport(dir, o, null, false);
  std::fclose(null);
  std::vector<std::string> inputs;
  // For JSON Lines the same path is pushed three times, so callers can index by database in either
  // format; the --database argument or option then tells the imports apart.
  for (DatabaseNo db : kDatabases)
    inputs.push_back(format == ImportFormat::Csv ? rows + "/" + std::string(DatabaseKey(db)) + ".csv" : *o.Output);
  return inputs;
}

// Takes a raw wait status, so a process ended by a signal counts as failed as well as one with a
// nonzero exit code.
bool Exited0(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::vector<std::string> ImportArgs(DatabaseNo db, ImportFormat format, const std::string& input) {
  return {BinDir() + "/qvdata", "import", "--replace", "--format", Name(format), "--database",
          std::string(DatabaseKey(db)), input};
}

// Runs qvtest once in `dir`, exports its files to `rows`, and imports them into `target`. Only
// when the imported bytes equal the generated ones does the timing start, so a wrong import never
// yields a figure.
void AgainstQvtest(benchmark::State& state, ImportFormat format) {
  e2e::TempDir dir, target, rows;
  e2e::CopyFile(ShareDir() + "/QVCONFIG.DAT", dir / "QVCONFIG.DAT");
  e2e::CopyFile(ShareDir() + "/District.DTA", dir / "District.DTA");
  e2e::CopyFile(ShareDir() + "/QVCONFIG.DAT", target / "QVCONFIG.DAT");
  e2e::CopyFile(ShareDir() + "/District.DTA", target / "District.DTA");
  const std::string qvtest = BinDir() + "/qvtest";
  if (!Exited0(RunProcess({qvtest}, dir.Path()))) return Fail(state, "qvtest did not end normally");
  const std::string generated = NineFilesBytes(dir.Path());
  // Each property has one record in each of the three files, so 200 + 100 + 200 properties give
  // 500 records of each kind. A smaller budget, chosen when the disk is nearly full, is caught
  // here.
  if (generated.size() != 500 * (IndexRecord::kSize + MainRecord::kSize + CommentRecord::kSize))
    return Fail(state, "qvtest did not write 500 properties (too little free space?)");
  const std::vector<std::string> inputs = ExportRows(dir.Path(), format, rows.Path());
  auto importAll = [&] {
    bool ok = true;
    // The process is run before `ok` is consulted, so a failed import does not keep the later
    // databases from being imported.
    for (std::size_t d = 0; d < 3; ++d) ok = Exited0(RunProcess(ImportArgs(kDatabases[d], format, inputs[d]), target.Path())) && ok;
    return ok;
  };
  if (!importAll() || NineFilesBytes(target.Path()) != generated)
    return Fail(state, std::string(Name(format)) + " import did not give qvtest's files back");

  // One sample in quick mode; otherwise an odd number, so that the median is a single measured
  // sample.
  const int samples = Quick() ? 1 : 41;
  SidePair t;
  for (auto _ : state) {
    // The import needs no preparation because --replace lets it run over the files of the previous
    // sample. qvtest has its nine files removed first, so each of its samples creates them again.
    t = TimeSideBySide(
        samples, [] {}, [&] { importAll(); }, [&] { RemoveNine(dir.Path()); },
        [&] { RunProcess({qvtest}, dir.Path()); });
    // The benchmark is registered with manual time and one iteration, so the library's figure is
    // this median and the repetition happens inside TimeSideBySide.
    state.SetIterationTime(Median(t.work));
  }
  const double w = Median(t.work), b = Median(t.baseline);
  state.counters["qvtest_ms"] = b * 1e3;
  state.counters["ratio"] = w / b;
  const std::string label = std::string("Import/Qvtest500/") + Name(format);
  const std::string reproduce = BinDir() + "/bench_import --benchmark_filter=" + label;
  // The -1 in place of a limit records the figure without judging it. With medians of 0.030 s and
  // 0.010 s the ratio recorded is 3.
  RecordTarget(label + ": three imports of 500 properties / qvtest writing them", w / b, -1, "x", reproduce);
  RecordTarget(label + ": import median (three processes)", w * 1e3, -1, "ms", reproduce);
  RecordTarget(label + ": qvtest median", b * 1e3, -1, "ms", reproduce);
}

// The generator's work for `count` properties of each database: composed and
// written to the three files in chunks, as qvtest writes them.
void Generate(const std::string& dir, const ConfigRecord& config, std::size_t count) {
  PosixFileSystem fs(dir);
  RandomSource random;
  // The same starting state on each call repeats the same random sequence, so samples do
  // comparable work. The one source runs on through all three databases, so their order affects
  // what each receives.
  random.SetState(0x1A9017u);
  const PriceScales scales{PriceScale(config.MaxRent), PriceScale(config.MaxSalePrice)};
  constexpr std::size_t kChunk = 128;
  for (DatabaseNo db : kDatabases) {
    OpenDatabase files = CreateDatabase(fs, GeneratorFileNames(db));
    std::vector<std::uint8_t> chunks[3];
    // `first` is the record number at which the pending chunk begins; it moves on only after that
    // chunk is written.
    for (std::size_t k = 0, first = 0; k < count; ++k) {
      const ComposedProperty p = ComposeProperty(random, config, scales, static_cast<int>(k), db);
      const auto i = p.index.Encode();
      const auto m = p.main.Encode();
      const auto c = p.comment.Encode();
      chunks[0].insert(chunks[0].end(), i.begin(), i.end());
      chunks[1].insert(chunks[1].end(), m.begin(), m.end());
      chunks[2].insert(chunks[2].end(), c.begin(), c.end());
      // Writes when the chunk is full or the last property is reached. A count of 300 writes at k
      // = 127, 255 and 299: records 0 to 127, 128 to 255, and the remaining 44 from 256. Without
      // the second condition that tail would be lost.
      if (k + 1 - first == kChunk || k + 1 == count) {
        // All three files are written from the same record number, which keeps record k of each
        // belonging to property k.
        files.index->WriteRecords(first, chunks[0]);
        files.main->WriteRecords(first, chunks[1]);
        files.comment->WriteRecords(first, chunks[2]);
        // Clearing keeps the vectors' capacity, so later chunks need no new allocation.
        for (auto& chunk : chunks) chunk.clear();
        first = k + 1;
      }
    }
  }
}

// Peak resident size of qvdata importing `input`, in kilobytes.
long PeakImportKilobytes(const std::string& dir, ImportFormat format, const std::string& input,
                         const std::string& report) {
  // The database is fixed to Sales, so `input` must hold Sales rows. A negative result means the
  // measured run failed.
  return PeakKilobytes(ImportArgs(DatabaseNo::Sales, format, input), dir, report);
}

// Generates a large and a small set, exports both, and checks that the large one survives an
// import unchanged. It then times import against generation in this process, and measures memory
// in separate qvdata processes.
void Largest(benchmark::State& state, ImportFormat format) {
  const std::size_t count = Quick() ? 300 : 32767;
  e2e::TempDir dir, small, target, rows, smallRows;
  for (const e2e::TempDir* d : {&dir, &small, &target}) {
    e2e::CopyFile(ShareDir() + "/QVCONFIG.DAT", *d / "QVCONFIG.DAT");
    e2e::CopyFile(ShareDir() + "/District.DTA", *d / "District.DTA");
  }
  ConfigRecord config;
  {
    PosixFileSystem fs(dir.Path());
    LoadConfig(fs, config);
  }
  Generate(dir.Path(), config, count);
  Generate(small.Path(), config, Quick() ? 30 : 1000);
  const std::vector<std::string> inputs = ExportRows(dir.Path(), format, rows.Path());
  const std::vector<std::string> smallInputs = ExportRows(small.Path(), format, smallRows.Path());
  std::FILE* null = std::fopen("/dev/null", "w");
  // Returns the refusals summed over the three databases; the check below accepts only zero. The
  // lambda uses `null`, which must stay open until the last sample is done.
  auto importAll = [&] {
    std::uint64_t refusals = 0;
    for (std::size_t d = 0; d < 3; ++d) {
      ImportOptions o;
      o.Format = format;
      o.Database = kDatabases[d];
      o.Input = inputs[d];
      o.Replace = true;
      refusals += RunImport(target.Path(), o, null, false).Refusals;
    }
    return refusals;
  };
  // The import has to come first, since it creates the files in `target` that the right-hand side
  // reads; any refusal skips the comparison.
  const bool same = importAll() == 0 && NineFilesBytes(target.Path()) == NineFilesBytes(dir.Path());
  if (!same) {
    std::fclose(null);
    return Fail(state, std::string(Name(format)) + " import did not give the generated files back");
  }
  // The baseline writes to a directory of its own, leaving the files in `dir` that were exported
  // and compared untouched.
  e2e::TempDir generated;
  const int samples = Quick() ? 1 : 11;
  SidePair t;
  for (auto _ : state) {
    t = TimeSideBySide(
        samples, [] {}, [&] { importAll(); }, [] {}, [&] { Generate(generated.Path(), config, count); });
    state.SetIterationTime(Median(t.work));
  }
  std::fclose(null);
  // Both runs import into the same `target`, the small one replacing the large one's Sales rows,
  // and each has its own report file.
  const long large = PeakImportKilobytes(target.Path(), format, inputs[2], rows / "rss-large");
  const long little = PeakImportKilobytes(target.Path(), format, smallInputs[2], rows / "rss-small");
  if (large < 0 || little < 0) return Fail(state, "qvdata import as a process failed");
  const double w = Median(t.work), b = Median(t.baseline);
  state.counters["generate_ms"] = b * 1e3;
  state.counters["ratio"] = w / b;
  const std::string label = std::string("Import/Largest/") + Name(format);
  const std::string reproduce = BinDir() + "/bench_import --benchmark_filter=" + label;
  RecordTarget(label + ": import of 3 x 32,767 / composing and writing them", w / b, -1, "x", reproduce);
  RecordTarget(label + ": import median", w * 1e3, -1, "ms", reproduce);
  RecordTarget(label + ": generation median", b * 1e3, -1, "ms", reproduce);
  // Subtracting the small run removes the memory both need, leaving what grows with the rows. For
  // example, 9,216 KB against 8,192 KB gives 1.0 MB, within the limit of 4.0.
  RecordTarget(label + ": peak memory of qvdata import, 32,767 minus 1,000 rows",
               static_cast<double>(large - little) / 1024.0, 4.0, "MB", reproduce);
  RecordTarget(label + ": peak memory of qvdata import, 32,767 rows", static_cast<double>(large) / 1024.0, -1, "MB",
               reproduce);
}

}  // namespace

}  // namespace qv::bench

int main(int argc, char** argv) {
  return qv::bench::RunBenchmarks(argc, argv, [] {
    for (const qv::ImportFormat f : {qv::ImportFormat::Csv, qv::ImportFormat::Jsonl}) {
      const std::string name = qv::bench::Name(f);
      // This name must equal the label built inside the function, because the recorded reproduce
      // command filters by that label. The lambda copies `f`, as it runs after the loop variable
      // has gone.
      benchmark::RegisterBenchmark(("Import/Qvtest500/" + name).c_str(),
                                   [f](benchmark::State& s) { qv::bench::AgainstQvtest(s, f); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("Import/Largest/" + name).c_str(),
                                   [f](benchmark::State& s) { qv::bench::Largest(s, f); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  });
}
