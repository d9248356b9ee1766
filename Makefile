# make run   - installs what is missing, builds the program and starts it
# make test  - installs what is missing, builds and runs every test
BUILD   ?= build
JOBS    ?= $(shell nproc)
GEN     := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench fuzz clean

all: build

deps:
	@bash tools/setup-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(GEN) $(CMAKE_FLAGS)

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# only the program and what it links: no test or benchmark is built
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target contabilita
	$(BUILD)/bin/contabilita

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

# The mutation fuzzers, time-boxed (FUZZ_SECONDS per driver) instead of the
# fixed number of inputs of the test run.
FUZZ_SECONDS ?= 60
fuzz: build
	CTB_FUZZ_SECONDS=$(FUZZ_SECONDS) $(BUILD)/tests/dbf/test_dbf --gtest_filter='Fuzz.*'

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD)
