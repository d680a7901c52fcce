// Export: qvdata's export of three databases of 32,767 properties each, in
// every format, against reading the same nine files once with large buffers,
// the least any export has to do. Both sides run in this process on files in
// the page cache; the export writes its output durably (flushed, renamed) as
// the program does. Memory: the peak resident size of the qvdata program over
// the large databases against the same export of 3 x 1,000 properties, which
// stays flat when the records are streamed.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/ConfigRecord.h"
#include "common/Database.h"
#include "common/GeneratedPrice.h"
#include "platform/PosixFileSystem.h"
#include "qvdata/Export.h"
#include "qvdata/ExportFormats.h"
#include "qvdata/PropertyReader.h"
#include "testdata/PropertySynthesis.h"
#include "testdata/RandomSource.h"
#include "tests/bench/BenchSupport.h"
#include "tests/e2e/Tmux_support.h"

namespace qv::bench {

namespace {

constexpr std::size_t kBuffer = std::size_t{1} << 20;

ConfigRecord PrepareDirectory(const std::string& dir) {
  e2e::CopyFile(ShareDir() + "/QVCONFIG.DAT", dir + "/QVCONFIG.DAT");
  e2e::CopyFile(ShareDir() + "/District.DTA", dir + "/District.DTA");
  PosixFileSystem fs(dir);
  ConfigRecord c;
  LoadConfig(fs, c);
  return c;
}

// `count` generated properties in each of the three databases.
void WriteDatabases(const std::string& dir, const ConfigRecord& config, std::size_t count) {
  PosixFileSystem fs(dir);
  RandomSource random;
  random.SetState(0xE2901u);
  const PriceScales scales{PriceScale(config.MaxRent), PriceScale(config.MaxSalePrice)};
  for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales}) {
    OpenDatabase files = CreateDatabase(fs, GeneratorFileNames(db));
    std::vector<std::uint8_t> ib, mb, cb;
    for (std::size_t k = 0; k < count; ++k) {
      const ComposedProperty p = ComposeProperty(random, config, scales, static_cast<int>(k), db);
      const auto i = p.index.Encode();
      const auto m = p.main.Encode();
      const auto c = p.comment.Encode();
      ib.insert(ib.end(), i.begin(), i.end());
      mb.insert(mb.end(), m.begin(), m.end());
      cb.insert(cb.end(), c.begin(), c.end());
    }
    files.index->WriteRecords(0, ib);
    files.main->WriteRecords(0, mb);
    files.comment->WriteRecords(0, cb);
  }
}

std::vector<std::string> NineFiles(const std::string& dir) {
  PosixFileSystem fs(dir);
  std::vector<std::string> paths;
  for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales}) {
    const DatabaseFiles f = GeneratorFileNames(db);
    for (const std::string& n : {f.index, f.main, f.comment}) paths.push_back(fs.Resolve(n));
  }
  return paths;
}

// The baseline: every record of the nine files read once and decoded, the
// reading that any export of them does (qvdata's own reader, which streams the
// files in chunks and finds each comment record through its link).
std::size_t ReadRecordsOnce(const std::string& dir) {
  const PosixFileSystem fs(dir);
  std::size_t properties = 0;
  std::vector<Finding> findings;
  for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales}) {
    PropertyReader reader(fs, db);
    PropertyParts parts;
    for (std::uint64_t k = 0; k < reader.PropertyCount(); ++k) {
      reader.Read(k, parts, findings);
      benchmark::DoNotOptimize(parts);
      ++properties;
    }
  }
  return properties;
}

// For reference: the nine files' bytes read once, not decoded.
std::size_t ReadOnce(const std::vector<std::string>& paths, std::vector<char>& buffer) {
  std::size_t total = 0;
  for (const std::string& p : paths) {
    const int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(n);
    ::close(fd);
  }
  return total;
}

std::size_t Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

std::size_t SqliteRows(const std::string& path) {
  sqlite3* db = nullptr;
  std::size_t rows = 0;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT (SELECT count(*) FROM rentals) + (SELECT count(*) FROM recalls) + "
                               "(SELECT count(*) FROM sales)",
                           -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      rows = static_cast<std::size_t>(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return rows;
}

// The lines of a text file that begin with `prefix`.
std::size_t LinesStartingWith(const std::string& path, const std::string& prefix) {
  std::ifstream in(path, std::ios::binary);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) ++n;
  return n;
}

// The rows of the three property sheets of a workbook, header rows included.
std::size_t WorkbookRows(const std::string& path) {
  const std::string command =
      "unzip -p '" + path + "' xl/worksheets/sheet1.xml xl/worksheets/sheet2.xml xl/worksheets/sheet3.xml";
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return 0;
  std::size_t rows = 0;
  std::string tail;
  char chunk[1 << 16];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) {
    // "<row " may straddle two chunks: keep the last few characters.
    std::string text = tail + std::string(chunk, n);
    for (std::size_t at = 0; (at = text.find("<row ", at)) != std::string::npos; at += 5) ++rows;
    tail = text.substr(text.size() - std::min<std::size_t>(text.size(), 4));
  }
  ::pclose(p);
  return rows;
}

// Whether the output holds every property. The formats this bench has a
// reader of its own for are counted by it (the CSV header rows included); any
// other by the rows the export reported, each of its files there.
bool Complete(const ExportFormat& format, const std::string& out, std::size_t perDatabase, std::uint64_t exported) {
  const std::string_view name = format.Name;
  if (name == "xlsx") return WorkbookRows(out) == 3 * (perDatabase + 1);
  // Each row of the script is a line of its own, its database's name first.
  if (name == "sql")
    return LinesStartingWith(out, "('rentals', ") + LinesStartingWith(out, "('recalls', ") +
               LinesStartingWith(out, "('sales', ") ==
           3 * perDatabase;
  if (name == "csv")
    return Lines(out + "/rentals.csv") == perDatabase + 1 && Lines(out + "/recalls.csv") == perDatabase + 1 &&
           Lines(out + "/sales.csv") == perDatabase + 1;
  if (name == "jsonl") return Lines(out) == 3 * perDatabase;
  if (name == "sqlite") return SqliteRows(out) == 3 * perDatabase;
  if (exported != 3 * perDatabase) return false;
  if (format.Layout == OutputLayout::OneFile) return ::access(out.c_str(), F_OK) == 0;
  for (const DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales})
    if (Lines(out + "/" + std::string(DatabaseKey(db)) + "." + std::string(format.Extension)) < perDatabase)
      return false;
  return true;
}

// One export measured: a format, and for sql the dialect.
struct Variant {
  std::string label;
  const ExportFormat* format;
  SqlDialect dialect;
  const char* dialectName;  // for sql, else nullptr
  double limit;             // the time target as a ratio, or -1 for none
};

// Every format of the registry, the SQL script once per dialect; the time
// targets of those that have one.
std::vector<Variant> Variants() {
  const std::map<std::string_view, double> targets{{"csv", 3.0}, {"jsonl", 3.0}, {"sqlite", 6.0}};
  std::vector<Variant> out;
  for (const ExportFormat& f : ExportFormats()) {
    const auto target = targets.find(f.Name);
    const double limit = target == targets.end() ? -1 : target->second;
    const std::string label = "Export/" + std::string(f.Name);
    if (f.Name == "sql") {
      out.push_back({label + "-sqlite", &f, SqlDialect::Sqlite, "sqlite", limit});
      out.push_back({label + "-postgres", &f, SqlDialect::Postgres, "postgres", limit});
    } else {
      out.push_back({label, &f, SqlDialect::Sqlite, nullptr, limit});
    }
  }
  return out;
}

// Peak resident size of a qvdata export run as a process, in kilobytes.
long PeakKilobytes(const std::string& dir, const Variant& v, const std::string& out) {
  std::vector<std::string> args{BinDir() + "/qvdata", "export", "--force", "--format", std::string(v.format->Name)};
  if (v.dialectName != nullptr) args.insert(args.end(), {"--dialect", v.dialectName});
  args.insert(args.end(), {"-o", out});
  return bench::PeakKilobytes(args, dir, out + ".peak");
}

void Export(benchmark::State& state, const Variant& v) {
  const ExportFormat& format = *v.format;
  const std::string name(format.Name);
  const std::size_t count = Quick() ? 300 : 32767;
  e2e::TempDir dir, small, scratch;
  const ConfigRecord config = PrepareDirectory(dir.Path());
  WriteDatabases(dir.Path(), config, count);
  PrepareDirectory(small.Path());
  WriteDatabases(small.Path(), config, Quick() ? 30 : 1000);
  const std::vector<std::string> nine = NineFiles(dir.Path());
  std::vector<char> buffer(kBuffer);
  const std::size_t bytes = ReadOnce(nine, buffer);  // and into the page cache

  const std::string out = format.Layout == OutputLayout::FilePerDatabase
                              ? scratch / name
                              : scratch / ("out." + std::string(format.Extension));
  ExportOptions options;
  options.Format = name;
  options.Output = out;
  options.Force = true;
  options.Sql = v.dialect;
  std::FILE* warnings = std::fopen("/dev/null", "w");
  auto work = [&] { RunExport(dir.Path(), options, warnings, false); };
  const ExportResult first = RunExport(dir.Path(), options, warnings, false);
  if (!Complete(format, out, count, first.Rows)) {
    std::fclose(warnings);
    Fail(state, name + " export does not hold every property");
    return;
  }
  const int samples = Quick() ? 1 : 11;
  SidePair t, raw;
  for (auto _ : state) {
    t = TimeSideBySide(
        samples, [] {}, work, [] {}, [&] { benchmark::DoNotOptimize(ReadRecordsOnce(dir.Path())); });
    raw = TimeSideBySide(
        samples, [] {}, work, [] {}, [&] { benchmark::DoNotOptimize(ReadOnce(nine, buffer)); });
    state.SetIterationTime(Median(t.work));
  }
  std::fclose(warnings);
  const long large = PeakKilobytes(dir.Path(), v, scratch / "rss-large");
  const long little = PeakKilobytes(small.Path(), v, scratch / "rss-small");
  if (large < 0 || little < 0) {
    Fail(state, "qvdata export as a process failed");
    return;
  }
  const double w = Median(t.work), b = Median(t.baseline);
  const double rw = Median(raw.work), rb = Median(raw.baseline);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["read_ms"] = b * 1e3;
  state.counters["ratio"] = w / b;
  const std::string label = v.label;
  const std::string reproduce = BinDir() + "/bench_export --benchmark_filter=" + label;
  RecordTarget(label + ": export of 3 x 32,767 / reading and decoding every record once", w / b, v.limit, "x",
               reproduce);
  RecordTarget(label + ": export median", w * 1e3, -1, "ms", reproduce);
  RecordTarget(label + ": record reading median", b * 1e3, -1, "ms", reproduce);
  RecordTarget(label + ": export / the files' bytes read once, not decoded", rw / rb, -1, "x", reproduce);
  RecordTarget(label + ": byte reading median", rb * 1e3, -1, "ms", reproduce);
  // Streaming: 32 times the properties may not cost more than 4 MB more.
  RecordTarget(label + ": peak memory of qvdata, 3 x 32,767 minus 3 x 1,000", static_cast<double>(large - little) / 1024.0,
               4.0, "MB", reproduce);
  RecordTarget(label + ": peak memory of qvdata, 3 x 32,767", static_cast<double>(large) / 1024.0, -1, "MB", reproduce);
}

}  // namespace

}  // namespace qv::bench

int main(int argc, char** argv) {
  return qv::bench::RunBenchmarks(argc, argv, [] {
    static const std::vector<qv::bench::Variant> variants = qv::bench::Variants();
    for (const auto& v : variants) {
      benchmark::RegisterBenchmark(v.label.c_str(), [&v](benchmark::State& s) { qv::bench::Export(s, v); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  });
}
