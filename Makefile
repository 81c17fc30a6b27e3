# Kavro Terminal. `make run` starts the application, `make test` runs every test layer, `make bench` the
# benchmarks. Each installs what it needs first (scripts/setup).
SHELL := /bin/bash
.SHELLFLAGS := -eu -o pipefail -c
.DEFAULT_GOAL := help

BUILD ?= build
WERROR := $(if $(CI),ON,OFF)
CMAKE_COMMON := -G Ninja -DKAVRO_WERROR=$(WERROR)
# Sanitizer builds need only the host libraries and their tests.
CMAKE_SANITIZED := $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DKAVRO_BUILD_BENCH=OFF
# The PTY tests under ThreadSanitizer; address-space randomisation off, as TSan's shadow memory needs.
TSAN_RUN := setarch $(shell uname -m) -R

.PHONY: help setup host automation update-test-builds run screenshot package test test-host test-asan test-tsan test-windows test-ui test-browser test-app test-package fuzz-build test-fuzz fuzz bench bench-app clean

help:
	@echo "make run    build and start Kavro Terminal"
	@echo "make test   build and run every test layer"
	@echo "make bench  run the benchmarks"
	@echo "make bench-app  every whole-application benchmark, with a summary of ratios"
	@echo "make screenshot  a picture of the window with two tab sets, under build/screenshots/"
	@echo "make package  the .deb, under build/package/"

setup:
	@scripts/setup

host: setup
	@cmake -S . -B $(BUILD)/host $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@ninja -C $(BUILD)/host

# With a display, the application; without one, a session under Xvfb that ends with a screenshot.
run: host
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then \
	  $(BUILD)/host/src/kavro-terminal; \
	else \
	  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
	    scripts/run-headless $(BUILD)/host/src/kavro-terminal $(abspath $(BUILD))/screenshots/run-$$(date +%Y%m%d-%H%M%S).png \
	    2> >(grep -v '^dbus-daemon' >&2); \
	fi

# The window with two tab sets, as a PNG under build/screenshots/ (its path is printed).
screenshot: host
	@xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
	  scripts/screenshot $(BUILD)/host/src/kavro-terminal $(abspath $(BUILD))/screenshots/window-$$(date +%Y%m%d-%H%M%S).png \
	  2> >(grep -v '^dbus-daemon' >&2)

test: test-host test-asan test-tsan test-windows test-ui test-browser test-app test-package test-fuzz
	@echo "All test layers passed."

test-host: host
	@echo "== host tests"
	@$(BUILD)/host/tests/host_tests --gtest_brief=1

test-asan: setup
	@echo "== host tests under AddressSanitizer + UBSan"
	@cmake -S . -B $(BUILD)/asan $(CMAKE_SANITIZED) -DKAVRO_SANITIZE=address >/dev/null
	@ninja -C $(BUILD)/asan host_tests
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  $(BUILD)/asan/tests/host_tests --gtest_brief=1

test-tsan: setup
	@echo "== PTY tests under ThreadSanitizer"
	@cmake -S . -B $(BUILD)/tsan $(CMAKE_SANITIZED) -DKAVRO_SANITIZE=thread >/dev/null
	@ninja -C $(BUILD)/tsan host_tests
	@TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(TSAN_RUN) \
	  $(BUILD)/tsan/tests/host_tests --gtest_brief=1

# The host's core, the Windows backend and their tests, cross-built with mingw-w64 and run under Wine
# (docs/windows.md). -O2: GCC 12 warns falsely about string copies at -O3.
test-windows: setup
	@echo "== Windows host tests (mingw-w64 cross build, under Wine)"
	@cmake --no-warn-unused-cli -S . -B $(BUILD)/windows $(CMAKE_COMMON) -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64-x86_64.cmake) \
	  -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" >/dev/null
	@ninja -C $(BUILD)/windows windows_host_tests
	@scripts/windows-test $(BUILD)/windows/tests/windows_host_tests.exe $(BUILD)/wine-prefix

test-ui: setup
	@echo "== interface: types, lint, unit tests"
	@cd ui && npm run --silent typecheck && npm run --silent lint && npm run --silent test

test-browser: setup
	@echo "== interface in Chromium with a fake host"
	@cd ui && npm run --silent e2e

# The application with WebDriver allowed in and the update service's test settings: only for the full-stack
# tests. Its maker's origin is the test's own HTTPS server on this port (the sponsored feed's tests).
FEED_TEST_PORT := 47615
automation: setup
	@cmake -S . -B $(BUILD)/automation $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_AUTOMATION=ON -DKAVRO_UPDATE_TEST_SEAMS=ON \
	  -DKAVRO_WEB_ORIGIN=https://127.0.0.1:$(FEED_TEST_PORT) \
	  -DKAVRO_BUILD_TESTS=OFF -DKAVRO_BUILD_BENCH=OFF >/dev/null
	@ninja -C $(BUILD)/automation kavro-terminal

# The two programs of the update test, built from this tree with the update service's test settings and the
# installer kind deb: this version, copied out as kavro-terminal-current, and the next patch version as a
# .deb. One folder: the second build recompiles only what the version reaches and relinks.
UPDATE_TEST := $(BUILD)/update-test
NEXT_VERSION := $(shell sed -n 's/^project.[^ ]* VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt | \
  awk -F. '{ print $$1 "." $$2 "." $$3 + 1 }')
UPDATE_TEST_CMAKE := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_INSTALLER_KIND=deb -DKAVRO_UPDATE_TEST_SEAMS=ON \
  -DKAVRO_BUILD_TESTS=OFF -DKAVRO_BUILD_BENCH=OFF
update-test-builds: setup
	@cmake -S . -B $(UPDATE_TEST) $(CMAKE_COMMON) $(UPDATE_TEST_CMAKE) -DKAVRO_VERSION= >/dev/null
	@ninja -C $(UPDATE_TEST) kavro-terminal
	@cp $(UPDATE_TEST)/src/kavro-terminal $(UPDATE_TEST)/kavro-terminal-current
	@cmake -S . -B $(UPDATE_TEST) $(CMAKE_COMMON) $(UPDATE_TEST_CMAKE) -DKAVRO_VERSION=$(NEXT_VERSION) >/dev/null
	@ninja -C $(UPDATE_TEST)
	@rm -f $(UPDATE_TEST)/*.deb
	@cd $(UPDATE_TEST) && cpack -G DEB >/dev/null

test-app: automation host update-test-builds
	@echo "== full stack: the real application under Xvfb through WebKitWebDriver"
	@cd ui && KAVRO_APP=$(abspath $(BUILD))/automation/src/kavro-terminal KAVRO_FEED_TEST_PORT=$(FEED_TEST_PORT) \
	  KAVRO_UPDATE_TEST_DIR=$(abspath $(UPDATE_TEST)) \
	  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- npm run --silent fullstack

# The .deb, built with Debian's flags (-O2; GCC 12 warns falsely about string copies at -O3) and hardening;
# CPack strips the debug information. The executable in it records the installer kind "deb".
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package: setup
	@cmake -S . -B $(BUILD)/package $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_INSTALLER_KIND=deb \
	  -DKAVRO_BUILD_TESTS=OFF -DKAVRO_BUILD_BENCH=OFF \
	  -DCMAKE_C_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" >/dev/null
	@ninja -C $(BUILD)/package
	@rm -f $(BUILD)/package/*.deb
	@cd $(BUILD)/package && cpack -G DEB >/dev/null
	@ls $(BUILD)/package/*.deb

test-package: package
	@echo "== the package: contents, desktop entry, AppStream, lintian, the packaged program"
	@scripts/check-package $(BUILD)/package/*.deb

# libFuzzer targets (clang) for manifests, minisign keys and signatures, ZIP archives, the page's messages
# and arguments, terminal output as UTF-8, and the interface storage file. `make test`
# runs each for FUZZ_SECONDS; `make fuzz FUZZ_SECONDS=600` for a long run. New inputs found go to
# build/fuzz/corpus/, the seeds stay in tests/fuzz/corpus/.
FUZZ_SECONDS ?= 5
FUZZ_TARGETS := manifest minisign archive page_args utf8 storage
fuzz-build: setup
	@cmake -S . -B $(BUILD)/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DKAVRO_SANITIZE=fuzzer -DKAVRO_BUILD_FUZZ=ON -DKAVRO_BUILD_APP=OFF \
	  -DKAVRO_BUILD_TESTS=OFF -DKAVRO_BUILD_BENCH=OFF >/dev/null
	@ninja -C $(BUILD)/fuzz $(addprefix fuzz_,$(FUZZ_TARGETS))

fuzz test-fuzz: fuzz-build
	@echo "== fuzzing, $(FUZZ_SECONDS) s a target"
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(BUILD)/fuzz/corpus/$$t; \
	  log=$(BUILD)/fuzz/$$t.log; \
	  if ! $(BUILD)/fuzz/tests/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
	      -artifact_prefix=$(BUILD)/fuzz/$$t- $(BUILD)/fuzz/corpus/$$t tests/fuzz/corpus/$$t >$$log 2>&1; then \
	    tail -n 40 $$log; echo "fuzz_$$t found a fault; the input is saved as $(BUILD)/fuzz/$$t-*"; exit 1; \
	  fi; \
	  echo "fuzz_$$t: $$(sed -n 's/^stat::number_of_executed_units: *//p' $$log) runs, no fault"; \
	done

bench: host
	@$(BUILD)/host/bench/pty_bench
	@$(BUILD)/host/bench/shell_startup_bench
	@bench/terminal-latency.sh $(BUILD)/host/src/kavro-terminal
	@bench/find-count.sh $(BUILD)/host/src/kavro-terminal

# The whole application beside gnome-terminal, alacritty, xterm and a bare pseudo terminal, with one summary of
# ratios at the end (bench/app-all.sh; BENCH_RUNS runs each, the flood 3).
BENCH_RUNS ?= 5
bench-app: host
	@bench/app-all.sh $(BUILD)/host/src/kavro-terminal $(BENCH_RUNS)

clean:
	rm -rf $(BUILD)
