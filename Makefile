# Quick start: `make show` plays the show, `make test` runs every test.
BUILD_DIR ?= build
WEB_DIR ?= build-web
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build show web web-serve test bench clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release \
		-DQELTH_WEB_SITE_DIR=$(abspath $(WEB_DIR))/site >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The show runs from the build folder, where the build puts exel.s3m.
show: build
	@cd $(BUILD_DIR) && ./qelth

# The web page: static files in $(WEB_DIR)/site for any static server.
web: build
	@scripts/build-web.sh $(BUILD_DIR) $(WEB_DIR) $(JOBS)

web-serve: web
	@node web/serve.mjs $(WEB_DIR)/site

test: build web
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	@$(BUILD_DIR)/bench/qelth_bench

clean:
	@rm -rf $(BUILD_DIR) $(WEB_DIR)
