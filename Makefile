# Front door for the CMake build: `make run` and `make test` are all a newcomer needs.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# Debian's python3, which has python3-scipy, for the side-by-side benchmark.
SCIPY_PYTHON ?= /usr/bin/python3

.PHONY: all build run plot test test-sanitize fuzz bench callgrind clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --parallel

# The program reads stirling.dat from its working directory.
run: build
	cd examples && ../$(BUILD)/stirling

# The picture of the example study: examples/stirling.svg.
plot: build
	cd examples && ../$(BUILD)/stirling-plot

test: build
	ctest --test-dir $(BUILD) --output-on-failure

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer; any report fails.
test-sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSTIRLING_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) --parallel
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure

# The table reader under libFuzzer for FUZZ_SECONDS, from the committed seeds; what it finds
# is kept in $(FUZZ_BUILD)/corpus and any failing input is written to $(FUZZ_BUILD)/.
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DSTIRLING_FUZZ=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) --parallel
	mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/read_table_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=8192 \
	  -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus fuzz/seeds

# Benchmarks of the numerical core, then path_integral side by side with SciPy.
bench: build
	$(BUILD)/stirling_bench
	$(SCIPY_PYTHON) bench/compare_scipy.py $(BUILD)/stirling_bench

# Instructions of the whole program on a full table against a program that prints one line.
callgrind: build
	bench/callgrind.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
