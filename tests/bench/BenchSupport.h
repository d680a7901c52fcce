// BenchSupport: what the benchmark programs share. Each measurement takes its
// samples of the work and of its baseline alternately inside one benchmark
// run, so that both see the same machine at the same moment, and records the
// median of each and their ratio as a target that is met or missed. The
// programs print every target at the end.
//
// `--qv_quick` runs every measurement once on small data, as `make test` does:
// it checks that the benchmarks still work and measure what they claim (the
// files converted right, the screen drawn as the program holds it), never
// their speed.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qv::bench {

bool Quick();

// Where the programs and the delivered data files of this build are.
std::string BinDir();
std::string ShareDir();

double Median(std::vector<double> values);

// Takes `samples` timings of `work` and of `baseline`, alternately, each
// preceded by its own `prepare` (not timed). Seconds; a side without work
// times nothing.
struct SidePair {
  std::vector<double> work;
  std::vector<double> baseline;
};
SidePair TimeSideBySide(int samples, const std::function<void()>& prepareWork, const std::function<void()>& work,
                        const std::function<void()>& prepareBaseline, const std::function<void()>& baseline);

double Seconds(std::chrono::steady_clock::duration d);

// Runs a program (argv[0] a path) with stdin from /dev/null and stdout and
// stderr into `out` (or /dev/null) in `directory`; its wait status. With
// `usage`, the process's resource use (its peak resident size) too.
int RunProcess(const std::vector<std::string>& argv, const std::string& directory, const std::string& out = {},
               struct rusage* usage = nullptr);

// The peak resident size, in kilobytes, of a program (argv[0] a path) run as
// RunProcess runs it, with `report` as a scratch file; -1 when it does not end
// with status 0. It runs under bench_peak, whose small process is the one it
// is forked from: a child of the benchmark would count the benchmark's pages.
long PeakKilobytes(const std::vector<std::string>& argv, const std::string& directory, const std::string& report);

// A figure with a limit, shown in the summary. `limit` < 0: reported only.
void RecordTarget(const std::string& name, double value, double limit, const std::string& unit,
                  const std::string& reproduce);
// A measurement that could not check what it measured (wrong bytes, wrong
// screen): reported, and the program ends with a failure.
void Fail(benchmark::State& state, const std::string& what);

// Runs the registered benchmarks and prints the targets; the exit code is 1
// when a check failed, or (outside the quick mode) a target was missed.
int RunBenchmarks(int argc, char** argv, const std::function<void()>& registerAll);

}  // namespace qv::bench
