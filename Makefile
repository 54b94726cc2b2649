# Set-up and everyday commands. See README.md and HACKING.md.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_WORK ?= $(FUZZ_BUILD)/fuzz-work
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = maze_file game music command_line
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/hardening/lsan.supp

.PHONY: all deps configure build test test-quick test-sanitize fuzz-build fuzz-short soak play clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Everything CI runs: the suite, the suite again under the sanitizers, then a short run of
# every fuzz target.
test: test-quick test-sanitize fuzz-short

test-quick: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARPEL_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) -LE nosanitize

# The fuzz targets with libFuzzer (clang): FUZZ_SECONDS each, one after the other; the
# corpora grow in FUZZ_WORK from run to run. `make fuzz-short FUZZ_SECONDS=1800` is a long run.
fuzz-build: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DZARPEL_FUZZ=ON -DZARPEL_SDL=OFF -DZARPEL_WERROR=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))

fuzz-short: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
		bash tests/fuzz/run.sh $$t $(FUZZ_SECONDS) $(FUZZ_BUILD) $(FUZZ_WORK) || exit 1; \
	done

# The long soak: 10,000 demo and 1,000 play games under the sanitizers (figures in
# docs/hardening.md).
soak: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARPEL_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target zarpel_soak
	@cd $(ASAN_BUILD) && $(SANITIZER_ENV) ./tests/hardening/zarpel_soak --demo 10000 --play 1000

play: build
	@cd $(BUILD) && ./zarpel /V

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
