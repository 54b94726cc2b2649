# Set-up and everyday commands. See README.md.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test play clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

play: build
	@cd $(BUILD) && ./zarpel /V

clean:
	rm -rf $(BUILD)
