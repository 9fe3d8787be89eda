# Quick start: `make show` plays the show, `make test` runs every test.
# While working: `make check` builds and runs the native tests only.
BUILD_DIR ?= build
WEB_DIR ?= build-web
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# make install: PREFIX/bin/qelth and PREFIX/share/...; DESTDIR for a staging tree.
PREFIX ?= /usr/local

.PHONY: all deps configure build show web web-serve check test sanitize tsan bench clean \
	install uninstall deb deb-check

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release \
		-DQELTH_WEB_SITE_DIR=$(abspath $(WEB_DIR))/site -DQELTH_DEB_DIR=$(CURDIR) >/dev/null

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

# The loop to run while working: what the native tests need, built, and the
# native tests run (no web page, no sanitizer pass; make test runs those too).
check: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target qelth_tests qelth_demo_tests
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -E '^web_'

test: build web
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

# The program, its song, manual page, desktop entry, icons and metainfo.
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# Removes what the last make install wrote (listed in the build folder).
uninstall:
	@DESTDIR="$(DESTDIR)" cmake --build $(BUILD_DIR) --target uninstall

# qelth_VERSION_ARCH.deb in this folder (dpkg-deb on an install tree).
deb: build
	@cmake --build $(BUILD_DIR) --target deb

# The package built and checked by lintian (errors fail it).
deb-check: deb
	@packaging/check-deb.sh $(CURDIR)

clean:
	@rm -rf $(BUILD_DIR) $(BUILD_DIR)-sanitize $(BUILD_DIR)-tsan $(WEB_DIR)
