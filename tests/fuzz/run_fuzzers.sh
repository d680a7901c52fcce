#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer included) and runs the three of them side by side
# for a bounded time each, starting from the checked-in seed corpora. Inputs
# the fuzzer finds interesting go to <build>/fuzz-corpus/<target>, not into the
# source tree; an input that breaks a promise is saved in <build>/fuzz-findings
# and fails the run. To keep a finding as a regression test, copy it into
# tests/fuzz/corpus/<target>/.
#
# Usage: tests/fuzz/run_fuzzers.sh [--if-available] [build dir] [seconds per target]
#   --if-available  when clang with libFuzzer is missing, say so and succeed
set -euo pipefail
cd "$(dirname "$0")/../.."

optional=no
if [ "${1:-}" = "--if-available" ]; then
  optional=yes
  shift
fi
build=${1:-build-fuzz}
seconds=${2:-60}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
targets=(generator conversion setup_run)

cxx=${FUZZ_CXX:-$(command -v clang++ || command -v clang++-14 || true)}
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
  'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }' >"$probe/probe.cpp"
if [ -z "$cxx" ] || ! "$cxx" -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  if [ "$optional" = yes ]; then
    echo "fuzz: clang with libFuzzer not found, fuzzing skipped"
    exit 0
  fi
  echo "fuzz: needs clang++ with libFuzzer (set FUZZ_CXX to choose one)" >&2
  exit 1
fi

# A build directory set up for another compiler is set up afresh.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx" "$build/CMakeCache.txt"; then
  rm -f "$build/CMakeCache.txt"
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" -DQV_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_targets

findings="$build/fuzz-findings"
mkdir -p "$findings"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/fuzz-corpus/$t"
  echo "fuzz_$t: ${seconds} s"
  # -timeout turns a run that stops making progress (a hang) into a finding.
  "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/$t-" "$build/fuzz-corpus/$t" "tests/fuzz/corpus/$t" \
    >"$build/fuzz-$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz-$t.log")
    echo "fuzz_$t: ${runs:-?} runs without a finding"
  else
    echo "fuzz_$t: FINDING (input saved in $findings), the end of $build/fuzz-$t.log:" >&2
    tail -n 40 "$build/fuzz-$t.log" >&2
    status=1
  fi
done
exit $status
