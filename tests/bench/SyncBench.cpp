// Sync: qvdata sync of three databases of 32,767 properties each into a
// PostgreSQL server of the benchmark's own, against psql's \copy of the csv
// export of the same files into tables of the same columns; a sync with
// nothing changed against the first sync; one changed property (one row
// written); with --watch, the time from the last write of a change until the
// mirror shows it, and the CPU time spent while nothing changes; the peak
// memory of a first sync of 3 x 32,767 against 3 x 1,000.
#include <fcntl.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/PropertyRecords.h"
#include "qvdata/SqlTables.h"
#include "tests/bench/BenchSupport.h"
#include "tests/e2e/Tmux_support.h"
#include "tests/qvdata/Postgres_support.h"

namespace qv::bench {

namespace {

std::string Qvdata() { return BinDir() + "/qvdata"; }

bool Ok(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// A directory of `perDatabase` generated properties in each database.
void Prepare(const std::string& dir, int perDatabase) {
  e2e::CopyFile(ShareDir() + "/QVCONFIG.DAT", dir + "/QVCONFIG.DAT");
  e2e::CopyFile(ShareDir() + "/District.DTA", dir + "/District.DTA");
  // qvtest shares 2/5, 1/5, 2/5 out; one run per database size keeps it simple:
  // generate 5/2 of the count and cut every database to `perDatabase`.
  RunProcess({BinDir() + "/qvtest", "--seed", "11", "--properties", std::to_string(std::min(81919, perDatabase * 5 / 2 + 5)),
              "--yes"},
             dir);
  for (const char* stem : {"RENT", "RECL", "SALE"}) {
    const std::string s(stem);
    if (::truncate((dir + "/" + s + "INDX.DTA").c_str(), static_cast<off_t>(perDatabase) * IndexRecord::kSize) != 0 ||
        ::truncate((dir + "/" + s + "MAIN.DTA").c_str(), static_cast<off_t>(perDatabase) * MainRecord::kSize) != 0 ||
        ::truncate((dir + "/" + s + "COMM.DTA").c_str(), static_cast<off_t>(perDatabase) * CommentRecord::kSize) != 0)
      return;
  }
}

// Re-calls hold at most 16,383 properties when generated: the other two are
// copied over them, so that all three hold `perDatabase`.
void FillRecalls(const std::string& dir) {
  for (const char* part : {"INDX", "MAIN", "COMM"})
    e2e::CopyFile(dir + "/SALE" + part + ".DTA", dir + "/RECL" + part + ".DTA");
}

// Edits the price of sales record k in place, as the main program does.
void EditPrice(const std::string& dir, std::uint64_t k, std::int32_t price) {
  std::fstream f(dir + "/SALEMAIN.DTA", std::ios::in | std::ios::out | std::ios::binary);
  std::array<std::uint8_t, MainRecord::kSize> bytes{};
  f.seekg(static_cast<std::streamoff>(k * MainRecord::kSize));
  f.read(reinterpret_cast<char*>(bytes.data()), MainRecord::kSize);
  MainRecord m = MainRecord::Decode(bytes);
  m.Price = price;
  const auto out = m.Encode();
  f.seekp(static_cast<std::streamoff>(k * MainRecord::kSize));
  f.write(reinterpret_cast<const char*>(out.data()), MainRecord::kSize);
}

// CPU time (user + system) of a process so far, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) {
      stime = std::stol(f);
      break;
    }
  }
  return utime + stime;
}

std::string Query(PGconn* c, const std::string& sql) {
  PGresult* r = PQexec(c, sql.c_str());
  std::string v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
  PQclear(r);
  return v;
}

void Sync(benchmark::State& state) {
  test::PostgresCluster pg;
  if (!pg.Running()) {
    Fail(state, "PostgreSQL cannot be started here: " + pg.Why());
    return;
  }
  const int count = Quick() ? 300 : 32767;
  e2e::TempDir dir, small, scratch;
  Prepare(dir.Path(), count);
  FillRecalls(dir.Path());
  Prepare(small.Path(), Quick() ? 30 : 1000);
  FillRecalls(small.Path());
  // The baseline's input: the csv export, and tables of the export's columns.
  if (!Ok(RunProcess({Qvdata(), "export", "-o", scratch.Path()}, dir.Path()))) {
    Fail(state, "the csv export failed");
    return;
  }
  std::string tables;
  for (const DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales})
    tables += CreatePropertyTable(db, SqlDialect::Postgres) + ";\n";
  std::string copies;
  for (const char* t : {"rentals", "recalls", "sales"})
    copies += std::string("\\copy ") + t + " FROM '" + scratch / (std::string(t) + ".csv") + "' CSV HEADER\n";
  std::ofstream(scratch / "copy.sql") << copies;
  const std::string psql = pg.Programs() + "/psql";
  const auto freshDatabase = [&](const std::string& name, const std::string& setup) {
    pg.Psql("postgres", "DROP DATABASE IF EXISTS " + name + ";\nCREATE DATABASE " + name + ";\n");
    if (!setup.empty()) pg.Psql(name, setup);
  };
  const std::string uri = pg.Uri("mirror");
  int syncStatus = 0, copyStatus = 0;
  const auto firstSync = [&] { syncStatus = RunProcess({Qvdata(), "sync", "--to", uri}, dir.Path()); };
  const auto copy = [&] {
    copyStatus = RunProcess({psql, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", pg.Socket(), "-U", "qv", "-d", "baseline",
                             "-f", scratch / "copy.sql"},
                            "/");
  };
  const int samples = Quick() ? 1 : 7;
  SidePair first, unchanged;
  for (auto _ : state) {
    first = TimeSideBySide(
        samples, [&] { freshDatabase("mirror", ""); }, firstSync, [&] { freshDatabase("baseline", tables); }, copy);
    state.SetIterationTime(Median(first.work));
  }
  const auto loaded = pg.Psql("mirror", "SELECT (SELECT count(*) FROM rentals) + (SELECT count(*) FROM recalls) + "
                                        "(SELECT count(*) FROM sales);\n");
  const auto copied = pg.Psql("baseline", "SELECT (SELECT count(*) FROM rentals) + (SELECT count(*) FROM recalls) + "
                                          "(SELECT count(*) FROM sales);\n");
  if (!Ok(syncStatus) || !Ok(copyStatus) || loaded.out != std::to_string(3 * count) + "\n" || copied.out != loaded.out) {
    Fail(state, "the sync or the copy did not load every property: " + loaded.out + " / " + copied.out);
    return;
  }
  // Nothing changed: the files read, nothing written.
  unchanged = TimeSideBySide(
      samples, [] {}, firstSync, [&] { freshDatabase("mirror", ""); }, firstSync);
  // The second side left a fresh mirror each time; one change on it.
  EditPrice(dir.Path(), 7, 4711);
  const std::string versions = "SELECT count(DISTINCT xmin::text) FROM sales;\n";
  const std::string before = pg.Psql("mirror", versions).out;
  const auto t0 = std::chrono::steady_clock::now();
  const std::string reportFile = scratch / "one.err";
  RunProcess({Qvdata(), "sync", "--to", uri}, dir.Path(), reportFile);
  const double one = Seconds(std::chrono::steady_clock::now() - t0);
  const std::string report = e2e::ReadFileBytes(reportFile).empty()
                                 ? ""
                                 : std::string(reinterpret_cast<const char*>(e2e::ReadFileBytes(reportFile).data()),
                                               e2e::ReadFileBytes(reportFile).size());
  const std::string after = pg.Psql("mirror", versions).out;
  const bool oneRow = report.find("qvdata: sales: 1 changed, 0 new, 0 removed") != std::string::npos &&
                      !before.empty() && !after.empty() && std::stoi(after) == std::stoi(before) + 1;
  if (!oneRow) std::fprintf(stderr, "one change: %s before %s after %s\n", report.c_str(), before.c_str(), after.c_str());

  // --watch: an edit until it shows, and no CPU while nothing changes.
  const pid_t watch = ::fork();
  if (watch == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::chdir(dir.Path().c_str()) != 0) ::_exit(126);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(Qvdata().c_str(), Qvdata().c_str(), "sync", "--watch", "--to", uri.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  PGconn* conn = PQconnectdb(("dbname=mirror user=qv host=" + pg.Socket()).c_str());
  std::vector<double> latency;
  const auto showing = [&](int price) {
    return Query(conn, "SELECT price FROM sales WHERE branch = '' AND record_no = 7") == std::to_string(price);
  };
  for (int wait = 0; wait < 600 && !showing(4711); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int i = 0; i < (Quick() ? 2 : 15); ++i) {
    const int price = 5000 + i;
    EditPrice(dir.Path(), 7, price);
    const auto written = std::chrono::steady_clock::now();
    while (!showing(price) && std::chrono::steady_clock::now() - written < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    latency.push_back(Seconds(std::chrono::steady_clock::now() - written));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const long idleBefore = CpuTicks(watch);
  std::this_thread::sleep_for(std::chrono::seconds(Quick() ? 1 : 3));
  const long idleTicks = CpuTicks(watch) - idleBefore;
  PQfinish(conn);
  ::kill(watch, SIGTERM);
  int watchStatus = 0;
  ::waitpid(watch, &watchStatus, 0);

  // Memory of a first sync, large against small.
  const auto peak = [&](const std::string& from, const std::string& database) {
    freshDatabase(database, "");
    rusage usage{};
    const int status = RunProcess({Qvdata(), "sync", "--to", pg.Uri(database)}, from, {}, &usage);
    return Ok(status) ? usage.ru_maxrss : -1L;
  };
  const long large = peak(dir.Path(), "mem_large"), little = peak(small.Path(), "mem_small");
  if (!oneRow || large < 0 || little < 0 || !WIFSIGNALED(watchStatus) || WTERMSIG(watchStatus) != SIGTERM) {
    Fail(state, "one change was not one row, the watch did not end by its signal, or a sync failed: " + report);
    return;
  }
  const std::string reproduce = BinDir() + "/bench_sync";
  const double w = Median(first.work), b = Median(first.baseline);
  RecordTarget("Sync: first sync of 3 x 32,767 into PostgreSQL / psql \\copy of the csv export", w / b, 1.3, "x",
               reproduce);
  RecordTarget("Sync: first sync median", w * 1e3, -1, "ms", reproduce);
  RecordTarget("Sync: psql \\copy median", b * 1e3, -1, "ms", reproduce);
  RecordTarget("Sync: nothing changed / first sync", Median(unchanged.work) / Median(unchanged.baseline), 0.1, "x",
               reproduce);
  RecordTarget("Sync: nothing changed median", Median(unchanged.work) * 1e3, -1, "ms", reproduce);
  RecordTarget("Sync: one changed property, one sync", one * 1e3, -1, "ms", reproduce);
  RecordTarget("Sync --watch: last write until the mirror shows it (median)", Median(latency), 0.5, "s", reproduce);
  RecordTarget("Sync --watch: CPU ticks while nothing changes", static_cast<double>(idleTicks), 1, "ticks", reproduce);
  RecordTarget("Sync: peak memory of qvdata, 3 x 32,767 minus 3 x 1,000", static_cast<double>(large - little) / 1024.0,
               4.0, "MB", reproduce);
  RecordTarget("Sync: peak memory of qvdata, 3 x 32,767", static_cast<double>(large) / 1024.0, -1, "MB", reproduce);
}

}  // namespace

}  // namespace qv::bench

int main(int argc, char** argv) {
  return qv::bench::RunBenchmarks(argc, argv, [] {
    benchmark::RegisterBenchmark("Sync/postgres", qv::bench::Sync)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  });
}
