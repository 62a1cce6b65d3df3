# Front door for the CMake build: `make run` and `make test` are all a newcomer needs.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
SHARED_BUILD ?= build-shared
PORTABLE_BUILD ?= build-portable
PACKAGE_BUILD ?= build-package
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# CI sets WERROR=ON: warnings then fail the build (users with a newer compiler are not stopped).
WERROR ?= OFF
# Debian's python3, which has python3-scipy, for the side-by-side benchmark.
SCIPY_PYTHON ?= /usr/bin/python3
# One compiler and one test at a time for each processor: an unbounded build (make -j) of the
# sanitizer tree starts dozens of compilers and runs out of memory on a small machine.
JOBS ?= $(shell nproc 2>/dev/null || echo 4)
TEST_JOBS ?= $(JOBS)

.PHONY: all configure build run plot prerequisites test test-shared test-sanitize test-faults format-check fuzz \
  bench callgrind portable package test-package mutants clean

all: build

# Configuring again is cheap when nothing changed, and keeps WERROR as asked.
configure:
	cmake -S . -B $(BUILD) -DSTIRLING_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD) --parallel $(JOBS)

# The program reads stirling.dat from its working directory. Only the program is built, so
# running it needs no test framework.
run: configure
	cmake --build $(BUILD) --parallel $(JOBS) --target stirling
	cd examples && ../$(BUILD)/stirling

# The picture of the example study: examples/stirling.svg.
plot: configure
	cmake --build $(BUILD) --parallel $(JOBS) --target stirling-plot
	cd examples && ../$(BUILD)/stirling-plot

# make test first makes sure its tests can run: what they need is installed (as root, with
# apt-get) or named in one apt-get line, and the layout of the sources is checked, which takes
# a second. CHECK_PREREQUISITES=no skips the first step.
CHECK_PREREQUISITES ?= yes
prerequisites:
	@if [ "$(CHECK_PREREQUISITES)" != no ]; then tools/prerequisites.sh; fi

test: prerequisites format-check build
	@test -x $(BUILD)/tests/stirling_tests || \
	  { echo "make test needs GoogleTest (Debian: libgtest-dev)"; exit 1; }
	ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)

# The generated tests with fresh seeds, EXPLORE_ROUNDS rounds: make test runs their fixed seeds
# only. Each failure is printed with the command that replays it.
EXPLORE_ROUNDS ?= 5
.PHONY: explore
explore: build
	tools/explore.sh $(BUILD) $(EXPLORE_ROUNDS)

# The whole suite with the library built shared (libstirling.so.1): the consumers then link it.
test-shared:
	cmake -S . -B $(SHARED_BUILD) -DBUILD_SHARED_LIBS=ON -DSTIRLING_WERROR=$(WERROR)
	cmake --build $(SHARED_BUILD) --parallel $(JOBS)
	ctest --test-dir $(SHARED_BUILD) --output-on-failure -j $(TEST_JOBS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer; any report fails.
test-sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSTIRLING_SANITIZE=ON \
	  -DSTIRLING_WERROR=$(WERROR)
	cmake --build $(SANITIZE_BUILD) --parallel $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(TEST_JOBS)

# Every C and C++ source of the repository laid out as .clang-format says; a file that is not
# fails the target and clang-format names the lines. Outside a git checkout, the source folders.
FORMAT_SOURCES = $(shell git ls-files --cached --others --exclude-standard \
  '*.c' '*.h' '*.cpp' '*.hpp' 2>/dev/null || \
  find library programs platform include python tests bench fuzz -name '*.[ch]' -o -name '*.[ch]pp')
format-check:
	@command -v clang-format >/dev/null || \
	  { echo "make format-check needs clang-format (Debian: clang-format)"; exit 1; }
	@clang-format --dry-run -Werror $(FORMAT_SOURCES) && \
	  echo "$(words $(FORMAT_SOURCES)) sources follow .clang-format"


# Every system call of a run failed and interrupted in turn (under strace) and every allocation
# failed in turn, whole: in the plain build (as make test does) and under the sanitizers, where
# make test-sanitize runs a quick sample.
FAULT_TESTS = '^(FaultSweep|AllocationSweep)\.'
test-faults: build
	STIRLING_FAULTS=full ctest --test-dir $(BUILD) --output-on-failure -R $(FAULT_TESTS)
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSTIRLING_SANITIZE=ON \
	  -DSTIRLING_WERROR=$(WERROR)
	cmake --build $(SANITIZE_BUILD) --parallel $(JOBS) --target fault_tests
	STIRLING_FAULTS=full ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -R $(FAULT_TESTS)

# The table reader, then the path integral against the general routines, under libFuzzer for
# FUZZ_SECONDS each, from the committed seeds of each (fuzz/seeds/<target>); what they find is
# kept in $(FUZZ_BUILD)/corpus/<target> and any failing input is written to $(FUZZ_BUILD)/.
# A path integral's recipe is a few dozen bytes (fuzz/path_integral_fuzzer.cpp); a table is text.
fuzz_run = mkdir -p $(FUZZ_BUILD)/corpus/$(1) && \
  $(FUZZ_BUILD)/fuzz/$(1)_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=$(2) \
    -artifact_prefix=$(FUZZ_BUILD)/$(1)- $(FUZZ_BUILD)/corpus/$(1) fuzz/seeds/$(1)
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DSTIRLING_FUZZ=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTIRLING_WERROR=$(WERROR)
	cmake --build $(FUZZ_BUILD) --parallel $(JOBS)
	$(call fuzz_run,read_table,8192)
	$(call fuzz_run,path_integral,64)

# Benchmarks of the numerical core, then path_integral side by side with SciPy.
bench: build
	$(BUILD)/bench/stirling_bench
	$(SCIPY_PYTHON) bench/compare_scipy.py $(BUILD)/bench/stirling_bench $(BUILD)/python

# Fully static programs, $(PORTABLE_BUILD)/stirling and $(PORTABLE_BUILD)/stirling-plot: each
# a single file that runs on any Linux of the machine's architecture.
portable:
	cmake -S . -B $(PORTABLE_BUILD) -DSTIRLING_STATIC=full -DBUILD_TESTING=OFF \
	  -DSTIRLING_WERROR=$(WERROR)
	cmake --build $(PORTABLE_BUILD) --parallel $(JOBS) --target stirling stirling-plot one_line

# Instructions of the whole program on a full table against a program that prints one line,
# for the default (dynamically linked) programs and the fully static ones of make portable.
callgrind: build portable
	bench/callgrind.sh $(BUILD) $(PORTABLE_BUILD)

# The Debian packages of debian/ (stirling, libstirling1, libstirling-dev, python3-stirling and
# their -dbgsym packages), built by dpkg-buildpackage -b from a copy of the checkout in
# $(PACKAGE_BUILD)/, where they land with the source package; then lintian -I --pedantic on the
# source and every .deb, where any tag that debian/*lintian-overrides does not justify fails.
LINTIAN_FAIL_ON = error,warning,info,pedantic
package:
	@for tool in dpkg-buildpackage:dpkg-dev dh:debhelper dh_python3:dh-python lintian:lintian; do \
	  command -v $${tool%%:*} >/dev/null || \
	    { echo "make package needs $${tool%%:*} (Debian: $${tool#*:})"; exit 1; }; \
	done
	PACKAGE_JOBS=$(JOBS) tools/debian_packages.sh $(PACKAGE_BUILD)
	lintian -I --pedantic --fail-on $(LINTIAN_FAIL_ON) $(PACKAGE_BUILD)/*.deb $(PACKAGE_BUILD)/*.dsc

# make package, then the packages checked: a second build in another folder a minute later
# gives the same bytes, and the four packages unpacked into one temporary root work together.
test-package: package
	tests/debian/packages_test.sh $(PACKAGE_BUILD)

# stirling.exe and stirling-plot.exe for 64-bit Windows, cross-compiled with MinGW-w64 and
# linked statically: each needs no DLL beyond those of Windows itself.
WINDOWS_BUILD ?= build-windows
.PHONY: windows test-windows
windows:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DSTIRLING_WERROR=$(WERROR)
	cmake --build $(WINDOWS_BUILD) --parallel $(JOBS)

# The .exe files under wine on the fixtures, each run compared with the Linux program's.
# Skipped, not failed, without the cross compiler or wine.
test-windows:
	@if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then \
	  $(MAKE) --no-print-directory windows configure && \
	  cmake --build $(BUILD) --parallel $(JOBS) --target stirling stirling-plot && \
	  tests/windows/run_under_wine.sh $(WINDOWS_BUILD) $(BUILD); \
	else \
	  echo "Windows tests skipped: no MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix)"; \
	fi

# Mutants of the sources (library/, programs/, platform/) made by tools/mutants.py, each built and run against the suite, in copies of
# the tree under $(BUILD)/mutants (the report: $(BUILD)/mutants/report.txt). By default a sample
# of fixed seed that takes about half an hour; MUTANTS_FLAGS=--all for every mutant, --help for
# the others (a file, a seed, a sample size, the workers, the survivors of the last run again).
MUTANTS_FLAGS ?=
mutants:
	python3 tools/mutants.py --out $(BUILD)/mutants $(MUTANTS_FLAGS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD) $(SHARED_BUILD) \
	  $(PORTABLE_BUILD) $(PACKAGE_BUILD)
