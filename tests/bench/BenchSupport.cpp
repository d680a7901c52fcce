// BenchSupport: what the benchmark programs share.
#include "tests/bench/BenchSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string_view>

namespace qv::bench {

namespace {

// Runs the registered benchmarks and turns the figures they record into a printed list of targets
// and an exit code. RunBenchmarks sets the quick flag, registers and runs the benchmarks, then
// judges what RecordTarget collected meanwhile, while Fail marks the whole run as failed. Child
// programs go through RunProcess, also when PeakKilobytes starts its measuring helper. The flags
// and the target list are shared by the whole process without locking.
bool gQuick = false;
bool gFailed = false;

// A negative limit makes the figure informational: it is printed without a verdict and cannot
// count as missed.
struct Target {
  std::string name;
  double value;
  double limit;
  std::string unit;
  std::string reproduce;
};
std::vector<Target>& Targets() {
  static std::vector<Target> targets;
  return targets;
}

// Three significant digits, except that 1234.6 prints as 1235 rather than 1.23e+03, and 0.005 as
// 5.00e-03.
std::string Figure(double v) {
  char text[64];
  if (v != 0 && (v < 0.01 && v > -0.01)) std::snprintf(text, sizeof text, "%.2e", v);
  else std::snprintf(text, sizeof text, v >= 1000 && v < 1e6 ? "%.0f" : "%.3g", v);
  return text;
}

}  // namespace

bool Quick() { return gQuick; }

std::string BinDir() { return QV_BIN_DIR; }

// Returns the raw wait status, not the exit code: a child that exits with 1 gives 256, so callers
// need WIFEXITED and WEXITSTATUS.
int RunProcess(const std::vector<std::string>& argv, const std::string& directory, const std::string& out,
               struct rusage* usage) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string output = out.empty() ? "/dev/null" : out;
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    // Opened before the chdir, so a relative output path is resolved against the caller's
    // directory, but a relative program path against the new one.
    const int o = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(o, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage ignored {};
  while (::wait4(pid, &status, 0, usage != nullptr ? usage : &ignored) < 0) {
  }
  return status;
}
std::string ShareDir() { return QV_SHARE_DIR; }
std::string PeerDir() { return QV_BENCH_DIR; }

// The helper runs in `directory` while the report is removed and read from the caller's, so a
// relative report path works only when the two are the same. Removing the old report keeps an
// earlier figure from being taken for this one.
long PeakKilobytes(const std::vector<std::string>& argv, const std::string& directory, const std::string& report) {
  std::vector<std::string> args{BinDir() + "/bench_peak", report};
  args.insert(args.end(), argv.begin(), argv.end());
  ::unlink(report.c_str());
  const int status = RunProcess(args, directory);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  std::FILE* in = std::fopen(report.c_str(), "r");
  if (in == nullptr) return -1;
  long kilobytes = -1;
  if (std::fscanf(in, "%ld", &kilobytes) != 1) kilobytes = -1;
  std::fclose(in);
  return kilobytes > 0 ? kilobytes : -1;
}

// Sorts its own copy; 4, 1, 3, 2 gives 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

SidePair TimeSideBySide(int samples, const std::function<void()>& prepareWork, const std::function<void()>& work,
                        const std::function<void()>& prepareBaseline, const std::function<void()>& baseline) {
  SidePair out;
  auto timed = [](const std::function<void()>& f) {
    // A missing function counts as zero seconds, but still adds a sample, so both vectors stay
    // equally long.
    if (!f) return 0.0;
    const auto start = std::chrono::steady_clock::now();
    f();
    return Seconds(std::chrono::steady_clock::now() - start);
  };
  for (int i = 0; i < samples; ++i) {
    // The order alternates too, so that neither side always runs on caches
    // the other one warmed.
    if (i % 2 == 0) {
      if (prepareWork) prepareWork();
      out.work.push_back(timed(work));
      if (prepareBaseline) prepareBaseline();
      out.baseline.push_back(timed(baseline));
    } else {
      if (prepareBaseline) prepareBaseline();
      out.baseline.push_back(timed(baseline));
      if (prepareWork) prepareWork();
      out.work.push_back(timed(work));
    }
  }
  return out;
}

void RecordTarget(const std::string& name, double value, double limit, const std::string& unit,
                  const std::string& reproduce) {
  Targets().push_back({name, value, limit, unit, reproduce});
}

// SkipWithError does not leave the benchmark function; the caller must still return.
void Fail(benchmark::State& state, const std::string& what) {
  gFailed = true;
  std::cerr << "CHECK FAILED: " << what << '\n';
  state.SkipWithError(what.c_str());
}

int RunBenchmarks(int argc, char** argv, const std::function<void()>& registerAll) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    // Taken out here, as the library would report it as unrecognized.
    if (std::strcmp(argv[i], "--qv_quick") == 0) gQuick = true;
    else args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
  // Runs after the flags are read, so registration can already ask Quick().
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  bool missed = false;
  std::cout << "\nTargets" << (gQuick ? " (quick mode: small data, one sample; figures not meaningful)" : "")
            << ":\n";
  for (const Target& t : Targets()) {
    const bool met = t.limit < 0 || t.value <= t.limit;
    if (!met) missed = true;
    std::cout << "  " << (t.limit < 0 ? "      " : met ? "met   " : "MISSED") << "  " << t.name << ": "
              << Figure(t.value) << ' ' << t.unit;
    if (t.limit >= 0) std::cout << " (at most " << Figure(t.limit) << ')';
    std::cout << "\n          reproduce: " << t.reproduce << '\n';
  }
  if (gFailed) {
    std::cout << "A measurement failed its check (see above).\n";
    return 1;
  }
  // Quick mode forgives missed targets, but not a failed check, which has returned 1 above.
  return (missed && !gQuick) ? 1 : 0;
}

}  // namespace qv::bench
