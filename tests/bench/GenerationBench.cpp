// Generation: whole qvtest runs, end to end as processes, headless with nothing
// typed, against a process that only writes the same bytes to the nine files
// (bench_writer): the 500 properties the free space gives (200 Rentals, 100
// Re-calls, 200 Sales), and the largest budget of --properties, 81,919
// (32,767 Rentals, 16,383 Re-calls, 32,767 Sales). Before each run of either
// side the nine files are removed, so that both create them anew and qvtest
// asks nothing.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/Database.h"
#include "common/PropertyRecords.h"
#include "tests/bench/BenchSupport.h"
#include "tests/e2e/Tmux_support.h"

namespace qv::bench {

namespace {

std::vector<std::string> NineFiles() {
  std::vector<std::string> names;
  for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales}) {
    const DatabaseFiles f = GeneratorFileNames(db);
    names.push_back(f.main);
    names.push_back(f.index);
    names.push_back(f.comment);
  }
  return names;
}

// Where qvtest leaves them: a new file takes the upper-case spelling.
std::string OnDisk(const std::string& name) {
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

void RemoveNine(const e2e::TempDir& dir) {
  for (const std::string& name : NineFiles()) ::unlink((dir / OnDisk(name)).c_str());
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One size of run: qvtest's arguments and the properties of each database.
struct GenerationRun {
  const char* name;                   // "Qvtest500"
  std::vector<std::string> arguments;  // after the program
  std::size_t properties[3];          // Rentals, Re-calls, Sales
  int samples;                        // outside the quick mode
  double ratioLimit;                  // qvtest / writer; -1 for a figure not judged
};

const GenerationRun kFreeSpaceBudget{"Qvtest500", {}, {200, 100, 200}, 41, 2.0};
// A fixed seed, so that every sample writes the same bytes as the writer's
// image. The writer only copies bytes, and here qvtest composes 164 times the
// properties; the ratio is judged all the same, with the time a property
// costs beside it.
const GenerationRun kLargestBudget{
    "Qvtest81919", {"--properties", "81919", "--seed", "1"}, {32767, 16383, 32767}, 21, 1.5};

// The nine files and the writer's image of them, with room to spare (qvtest
// sizes its default budget by the free space: 275,000 bytes give all 500).
double FreeSpaceNeeded(const GenerationRun& run) {
  double bytes = 0;
  for (const std::size_t n : run.properties)
    bytes += static_cast<double>(n) * (IndexRecord::kSize + MainRecord::kSize + CommentRecord::kSize);
  return 2 * bytes + 1e6;
}

void Generation(benchmark::State& state, const GenerationRun& run) {
  e2e::TempDir dir;
  e2e::TempDir scratch;
  e2e::CopyFile(ShareDir() + "/QVCONFIG.DAT", dir / "QVCONFIG.DAT");
  struct statvfs fs {};
  if (::statvfs(dir.Path().c_str(), &fs) != 0 ||
      static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize) < FreeSpaceNeeded(run)) {
    state.SkipWithError("too little free space for the nine files and their image");
    return;
  }
  const std::string writer = BinDir() + "/bench_writer";
  std::vector<std::string> qvtest = {BinDir() + "/qvtest"};
  qvtest.insert(qvtest.end(), run.arguments.begin(), run.arguments.end());

  // One checked run: the whole budget, and the closing screen.
  const std::string screen = scratch / "screen.txt";
  const int status = RunProcess(qvtest, dir.Path(), screen);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Fail(state, "qvtest did not end normally: " + Slurp(screen));
    return;
  }
  if (Slurp(screen).find("FILES CREATED, TYPE QVSETUP TO CONFIGURE QUORVEL OR QV TO RUN IT") == std::string::npos) {
    Fail(state, "qvtest did not show its closing message");
    return;
  }
  // The image of the nine files for the writer, checked for the full budget.
  const std::size_t* expected = run.properties;
  std::string header, contents;
  std::size_t total = 0;
  for (std::size_t i = 0; i < NineFiles().size(); ++i) {
    const std::string name = OnDisk(NineFiles()[i]);
    const std::string bytes = Slurp(dir / name);
    const std::size_t recordSize = i % 3 == 0 ? MainRecord::kSize : i % 3 == 1 ? IndexRecord::kSize : CommentRecord::kSize;
    if (bytes.size() != expected[i / 3] * recordSize) {
      Fail(state, name + " holds " + std::to_string(bytes.size()) + " bytes");
      return;
    }
    header += name + " " + std::to_string(bytes.size()) + " " + std::to_string(recordSize) + "\n";
    contents += bytes;
    total += bytes.size();
  }
  const std::string image = scratch / "image";
  {
    std::ofstream out(image, std::ios::binary);
    out << header << '\n' << contents;
  }
  // The writer leaves exactly those bytes, either way.
  for (bool byRecord : {false, true}) {
    RemoveNine(dir);
    std::vector<std::string> args = {writer, image, dir.Path()};
    if (byRecord) args.insert(args.begin() + 1, "--by-record");
    if (RunProcess(args, dir.Path()) != 0) {
      Fail(state, "bench_writer failed");
      return;
    }
    std::string written;
    for (const std::string& name : NineFiles()) written += Slurp(dir / OnDisk(name));
    if (written != contents) {
      Fail(state, "bench_writer wrote other bytes");
      return;
    }
  }

  const int samples = Quick() ? 1 : run.samples;
  SidePair t, ordered;
  for (auto _ : state) {
    t = TimeSideBySide(
        samples, [&] { RemoveNine(dir); }, [&] { RunProcess(qvtest, dir.Path()); }, [&] { RemoveNine(dir); },
        [&] { RunProcess({writer, image, dir.Path()}, dir.Path()); });
    // For reference: one request per record, index, main, comment for each
    // property, the order qvtest used before it wrote its records in chunks.
    ordered = TimeSideBySide(
        samples, [&] { RemoveNine(dir); }, [&] { RunProcess(qvtest, dir.Path()); }, [&] { RemoveNine(dir); },
        [&] { RunProcess({writer, "--by-record", image, dir.Path()}, dir.Path()); });
    state.SetIterationTime(Median(t.work));
  }
  const double work = Median(t.work), base = Median(t.baseline);
  const double orderedWork = Median(ordered.work), orderedBase = Median(ordered.baseline);
  state.counters["bytes"] = static_cast<double>(total);
  state.counters["writer_ms"] = base * 1e3;
  state.counters["ratio"] = work / base;
  const std::string name = std::string("Generation/") + run.name;
  const std::string reproduce = BinDir() + "/bench_generation --benchmark_filter=" + name;
  const double properties = static_cast<double>(run.properties[0] + run.properties[1] + run.properties[2]);
  RecordTarget(name + ": qvtest process / writer process", work / base, run.ratioLimit, "x", reproduce);
  RecordTarget(name + ": qvtest median", work * 1e3, -1, "ms", reproduce);
  RecordTarget(name + ": qvtest median per property", work * 1e6 / properties, -1, "us", reproduce);
  RecordTarget(name + ": writer median", base * 1e3, -1, "ms", reproduce);
  RecordTarget(name + ": qvtest process / record-by-record writer process", orderedWork / orderedBase, -1, "x",
               reproduce);
  RecordTarget(name + ": record-by-record writer median", orderedBase * 1e3, -1, "ms", reproduce);
  if (run.ratioLimit < 0 || run.properties[0] < 32767) return;
  // Memory: the largest budget against 1,000 a database (2,500 split 2:1:2 as
  // the budget is), each run from the small bench_peak.
  RemoveNine(dir);
  const long large = PeakKilobytes(qvtest, dir.Path(), scratch / "peak");
  RemoveNine(dir);
  const long little = PeakKilobytes({BinDir() + "/qvtest", "--properties", "2500", "--seed", "1"}, dir.Path(),
                                   scratch / "peak");
  if (large < 0 || little < 0) return Fail(state, "qvtest under bench_peak failed");
  RecordTarget(name + ": peak memory of qvtest, 81,919 minus 2,500 properties",
               static_cast<double>(large - little) / 1024.0, 4.0, "MB", reproduce);
  RecordTarget(name + ": peak memory of qvtest, 81,919 properties", static_cast<double>(large) / 1024.0, -1, "MB",
               reproduce);
}

}  // namespace

}  // namespace qv::bench

int main(int argc, char** argv) {
  return qv::bench::RunBenchmarks(argc, argv, [] {
    for (const auto* run : {&qv::bench::kFreeSpaceBudget, &qv::bench::kLargestBudget}) {
      benchmark::RegisterBenchmark((std::string("Generation/") + run->name).c_str(),
                                   [run](benchmark::State& state) { qv::bench::Generation(state, *run); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  });
}
