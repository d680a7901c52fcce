# Wraps CMake. `make run` builds the programs alone and runs them in demo/ on
# the delivered data; `make test` builds and runs every test. `make install`
# installs under PREFIX (`make uninstall` removes it again), `make lint` runs
# the static checks, `make package` builds the Debian package, `make
# install-test` runs only the staged-install test, `make fresh-test` the README's
# install line and `make test` on a fresh Debian root.
BUILD ?= build
SANBUILD ?= build-sanitize
LINTBUILD ?= build-lint
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all configure build build-all run test test-sanitize lint package install uninstall install-test fresh-test clean

all: build

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

# The programs, the delivered data and the manual pages: no test is built.
build: configure
	cmake --build $(BUILD) -j $(JOBS) --target programs

# Everything, the tests included.
build-all: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: | build
	mkdir -p demo
	cp -n $(BUILD)/share/quorvel/QVCONFIG.DAT $(BUILD)/share/quorvel/District.DTA demo/

run: build demo
	cd demo && ../$(BUILD)/bin/qvtest && ../$(BUILD)/bin/qvsetup

test: build-all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(SANBUILD) -j $(JOBS)
	cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# clang-tidy (.clang-tidy), cppcheck (.cppcheck-suppressions), the manual
# pages and, where lintian is installed, the Debian package; any finding fails
# the target.
lint:
	JOBS=$(JOBS) CMAKE_FLAGS="$(CMAKE_FLAGS)" .ci/lint $(LINTBUILD)

# The Debian package of the Release build, left in $(BUILD).
package: build
	cd $(BUILD) && cpack -G DEB

# PREFIX=~/.local for a user's own tree; DESTDIR stages it elsewhere.
# The list of what was installed is kept as $(BUILD)/installed_files.txt for
# `make uninstall` (cmake's own install_manifest.txt is rewritten by every
# install, the staged-install test's too).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)
	cp $(BUILD)/install_manifest.txt $(BUILD)/installed_files.txt

# What the last `make install` put in place, by the list it kept (give the same
# DESTDIR); the directories it made are left.
uninstall:
	@test -f $(BUILD)/installed_files.txt || { echo "uninstall: no $(BUILD)/installed_files.txt: nothing was installed with make install from $(BUILD)"; exit 1; }
	@while IFS= read -r f || [ -n "$$f" ]; do \
	  if [ -e "$(DESTDIR)$$f" ] || [ -L "$(DESTDIR)$$f" ]; then rm -f -- "$(DESTDIR)$$f" && echo "removed $(DESTDIR)$$f"; fi; \
	done <$(BUILD)/installed_files.txt
	rm -f $(BUILD)/installed_files.txt

install-test: build-all
	cd $(BUILD) && ctest --output-on-failure -R '^InstalledTree\.'

# The README's install line and `make test` on a fresh Debian minimal root made
# by debootstrap from this machine's mirror (as root; needs debootstrap and the
# network), in $(BUILD)/fresh-root, removed afterwards.
fresh-test:
	JOBS=$(JOBS) .ci/fresh-test $(BUILD)/fresh-root

clean:
	rm -rf $(BUILD) $(SANBUILD) $(LINTBUILD) $(LINTBUILD)-package build-notests

# The benchmarks of tests/bench in full (Release build): conversion, generation,
# terminal output, export, import and sync, each against its baseline from the same run (the
# exports also against the Python peers of tests/bench, run by /usr/bin/python3 with
# python3-xlsxwriter). Every program prints its targets; the target exits non-zero
# while one is missed.
# BENCH_ARGS reach every program (e.g. --benchmark_filter=Terminal/Idle).
.PHONY: bench
bench: build-all
	@test -x $(BUILD)/bin/bench_terminal || { echo "bench: needs Google Benchmark (libbenchmark-dev)"; exit 1; }
	@status=0; for b in conversion generation terminal export import sync; do \
	  echo "== bench_$$b"; $(BUILD)/bin/bench_$$b $(BENCH_ARGS) || status=1; \
	done; exit $$status

# The libFuzzer targets of tests/fuzz, built with clang in $(FUZZBUILD) and run
# side by side for FUZZ_SECONDS each from the seed corpora; a finding is saved
# in $(FUZZBUILD)/fuzz-findings and fails the target.
FUZZBUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz:
	JOBS=$(JOBS) tests/fuzz/run_fuzzers.sh $(FUZZBUILD) $(FUZZ_SECONDS)
