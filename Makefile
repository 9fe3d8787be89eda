# Quick start: `make show` plays the show, `make test` runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build show test sanitize tsan bench clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The show runs from the build folder, where the build puts exel.s3m.
show: build
	@cd $(BUILD_DIR) && ./qelth

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory sanitize

# Every test and the headless show again, built with AddressSanitizer,
# LeakSanitizer and UndefinedBehaviorSanitizer (part of make test).
sanitize: deps
	@scripts/sanitize.sh address $(BUILD_DIR)-sanitize $(JOBS)

# The same with ThreadSanitizer, and the live window's threads under Xvfb.
tsan: deps
	@scripts/sanitize.sh thread $(BUILD_DIR)-tsan $(JOBS)

bench: build
	@$(BUILD_DIR)/bench/qelth_bench

clean:
	@rm -rf $(BUILD_DIR) $(BUILD_DIR)-sanitize $(BUILD_DIR)-tsan
