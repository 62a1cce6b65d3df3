# Front door for the CMake build: `make run` and `make test` are all a newcomer needs.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# CI sets WERROR=ON: warnings then fail the build (users with a newer compiler are not stopped).
WERROR ?= OFF
# Debian's python3, which has python3-scipy, for the side-by-side benchmark.
SCIPY_PYTHON ?= /usr/bin/python3

.PHONY: all configure build run plot test test-sanitize fuzz bench callgrind mutants clean

all: build

# Configuring again is cheap when nothing changed, and keeps WERROR as asked.
configure:
	cmake -S . -B $(BUILD) -DSTIRLING_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD) --parallel

# The program reads stirling.dat from its working directory. Only the program is built, so
# running it needs no test framework.
run: configure
	cmake --build $(BUILD) --parallel --target stirling
	cd examples && ../$(BUILD)/stirling

# The picture of the example study: examples/stirling.svg.
plot: configure
	cmake --build $(BUILD) --parallel --target stirling-plot
	cd examples && ../$(BUILD)/stirling-plot

test: build
	@test -x $(BUILD)/tests/stirling_tests || \
	  { echo "make test needs GoogleTest (Debian: libgtest-dev)"; exit 1; }
	ctest --test-dir $(BUILD) --output-on-failure

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer; any report fails.
test-sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSTIRLING_SANITIZE=ON \
	  -DSTIRLING_WERROR=$(WERROR)
	cmake --build $(SANITIZE_BUILD) --parallel
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure

# The table reader under libFuzzer for FUZZ_SECONDS, from the committed seeds; what it finds
# is kept in $(FUZZ_BUILD)/corpus and any failing input is written to $(FUZZ_BUILD)/.
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DSTIRLING_FUZZ=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTIRLING_WERROR=$(WERROR)
	cmake --build $(FUZZ_BUILD) --parallel
	mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/fuzz/read_table_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=8192 \
	  -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus fuzz/seeds

# Benchmarks of the numerical core, then path_integral side by side with SciPy.
bench: build
	$(BUILD)/bench/stirling_bench
	$(SCIPY_PYTHON) bench/compare_scipy.py $(BUILD)/bench/stirling_bench

# Instructions of the whole program on a full table against a program that prints one line.
callgrind: build
	bench/callgrind.sh $(BUILD)

# stirling.exe and stirling-plot.exe for 64-bit Windows, cross-compiled with MinGW-w64 and
# linked statically: each needs no DLL beyond those of Windows itself.
WINDOWS_BUILD ?= build-windows
.PHONY: windows test-windows
windows:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DSTIRLING_WERROR=$(WERROR)
	cmake --build $(WINDOWS_BUILD) --parallel

# The .exe files under wine on the fixtures, each run compared with the Linux program's.
# Skipped, not failed, without the cross compiler or wine.
test-windows:
	@if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then \
	  $(MAKE) --no-print-directory windows configure && \
	  cmake --build $(BUILD) --parallel --target stirling stirling-plot && \
	  tests/windows/run_under_wine.sh $(WINDOWS_BUILD) $(BUILD); \
	else \
	  echo "Windows tests skipped: no MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix)"; \
	fi

# Mutants of src/ made by tools/mutants.py, each built and run against the suite, in copies of
# the tree under $(BUILD)/mutants (the report: $(BUILD)/mutants/report.txt). By default a sample
# of fixed seed that takes about half an hour; MUTANTS_FLAGS=--all for every mutant, --help for
# the others (a file, a seed, a sample size, the workers, the survivors of the last run again).
MUTANTS_FLAGS ?=
mutants:
	python3 tools/mutants.py --out $(BUILD)/mutants $(MUTANTS_FLAGS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD)
