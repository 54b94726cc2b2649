# Set-up and everyday commands. See README.md and HACKING.md.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
WINDOWS_BUILD ?= build-windows
FUZZ_WORK ?= $(FUZZ_BUILD)/fuzz-work
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = maze_file game music command_line recording
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=
# What playing needs: the game, the maze tool and the maze file.
GAME_TARGETS = zarpel mazetool mazefile
# Every build made for the tests treats warnings as errors; a plain build does not.
TEST_FLAGS = -DZARPEL_WERROR=ON
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/hardening/lsan.supp

.PHONY: all deps deps-play deps-web configure configure-game build test test-quick test-sanitize test-thread \
	fuzz-build fuzz-short soak play install uninstall deb clean format-check tidy web windows \
	test-windows

all: build

deps:
	@bash scripts/install-deps.sh test

deps-play:
	@bash scripts/install-deps.sh play

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARPEL_TESTS=ON $(CMAKE_FLAGS) >/dev/null

# For playing and installing: a build folder that exists keeps its settings (tests included);
# a new one leaves the tests out, whose packages the play set does not bring.
configure-game: deps-play
	@if [ -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null; \
	else cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARPEL_TESTS=OFF \
		$(CMAKE_FLAGS) >/dev/null; fi

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Everything CI runs: the style, the suite, clang-tidy, the suite again under the sanitizers,
# the desktop host's threads under ThreadSanitizer, then a short run of every fuzz target.
test: format-check test-quick tidy test-sanitize test-thread fuzz-short

# Every tracked C++ file as .clang-format has it.
format-check: deps
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# clang-tidy (.clang-tidy) over the program and the tools, with the test build's flags.
tidy: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARPEL_TESTS=ON $(TEST_FLAGS) $(CMAKE_FLAGS) >/dev/null
	@bash scripts/tidy.sh $(BUILD) $(JOBS)

test-quick: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARPEL_TESTS=ON $(TEST_FLAGS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARPEL_SANITIZE=ON $(TEST_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) -LE nosanitize

# The desktop host's tests and the desktop end-to-end run under ThreadSanitizer; only what
# they need is built.
test-thread: deps
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARPEL_TSAN=ON $(TEST_FLAGS) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_sdl_host zarpel shell_reference_run mazefile
	@cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:exitcode=66 ./tests/shell/test_sdl_host
	@cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:exitcode=66 \
		ctest --output-on-failure -R '^shell\.desktop_end_to_end$$'

# The fuzz targets with libFuzzer (clang): FUZZ_SECONDS each, one after the other; the
# corpora grow in FUZZ_WORK from run to run. `make fuzz-short FUZZ_SECONDS=1800` is a long run.
fuzz-build: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DZARPEL_FUZZ=ON -DZARPEL_SDL=OFF $(TEST_FLAGS) >/dev/null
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

# The game for the browser in build-web/ (index.html, zarpel.js, zarpel.wasm, the page's
# scripts and the maze file), with Debian's Emscripten; serve it with any static server:
# python3 -m http.server -d build-web 8000, then open http://localhost:8000/.
deps-web:
	@bash scripts/install-deps.sh web

web: configure-game deps-web
	@JOBS=$(JOBS) bash scripts/build-web.sh build-web $(BUILD)

play: configure-game
	@cmake --build $(BUILD) -j $(JOBS) --target $(GAME_TARGETS)
	@$(BUILD)/zarpel /V

# make install [PREFIX=/usr/local] [DESTDIR=...]: the prefix is compiled in (where the maze
# file is looked for, the desktop entry's command), so it is set when configuring.
install: configure-game
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target $(GAME_TARGETS) manpages
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

uninstall:
	@DESTDIR="$(DESTDIR)" cmake --build $(BUILD) --target uninstall

# 64-bit Windows, cross-built with mingw-w64 into $(WINDOWS_BUILD): zarpel.exe, mazetool.exe and
# zarpel-<version>-windows-x64.zip. SDL2, libpng and zlib are built for it once from Debian's
# source packages into ~/.cache/zarpel (scripts/windows-deps.sh).
windows: configure-game
	@bash scripts/make-windows.sh $(WINDOWS_BUILD) $(BUILD)

# The Windows build under Wine alone (the test windows.under_wine, tests/windows/run.sh);
# skipped with one line where Wine or the cross compiler cannot be installed.
test-windows: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARPEL_TESTS=ON $(TEST_FLAGS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target zarpel mazetool mazefile shell_reference_run
	@cd $(BUILD) && ctest --output-on-failure -L windows

# zarpel_<version>_<arch>.deb in this folder, from a release build of its own in build-deb.
deb: deps-play
	@bash scripts/make-deb.sh $(CURDIR)/build-deb $(CURDIR)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD) build-deb build-web
