# Front door for the CMake build: `make run` and `make test` are all a newcomer needs.
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all build run test clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --parallel

# The program reads stirling.dat from its working directory.
run: build
	cd examples && ../$(BUILD)/stirling

test: build
	ctest --test-dir $(BUILD) --output-on-failure

clean:
	rm -rf $(BUILD)
