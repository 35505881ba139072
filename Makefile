# The two commands of the README, and a few for developers. Each one first runs scripts/setup,
# which installs only what is missing.
.PHONY: run web-service test bench bench-desktop tsan tsan-run fuzz package setup clean

JOBS ?= $(shell nproc)

setup:
	@./scripts/setup

# Everything under AddressSanitizer and UBSan, then the concurrency tests (label tsan) under
# ThreadSanitizer, for which only their programs are built.
test: setup
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan
	$(MAKE) --no-print-directory tsan-run

tsan: setup
	$(MAKE) --no-print-directory tsan-run

tsan-run:
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan

bench: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	@set -e; for b in build/release/benchmarks/*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; "$$b" --benchmark_min_time=0.2; done
	@echo "== the pages in Chromium: the Live page's pushes, a long History"; cd apps/tracker/web && \
	  QUOBE_WEB_DIST=$(CURDIR)/build/release/apps/tracker/web/dist \
	  QUOBE_WEB_CACHE=$(CURDIR)/build/release/apps/tracker/web/vitest-cache \
	  npm run --silent bench:browser

# Every fuzz target for FUZZ_SECONDS each, from its seed corpus in fuzz/<target>/corpus. What the
# fuzzer learns stays in build/fuzz/corpus; a crash is written to build/fuzz/crashes/<target>/
# and stops the run.
FUZZ_SECONDS ?= 60
fuzz: setup
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	@set -e; for f in build/fuzz/fuzzers/*; do \
	  [ -x "$$f" ] || continue; name=$$(basename "$$f"); \
	  [ -d "fuzz/$$name/corpus" ] || continue; \
	  mkdir -p "build/fuzz/corpus/$$name" "build/fuzz/crashes/$$name"; \
	  echo "== $$name, $(FUZZ_SECONDS) s"; \
	  ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14 "$$f" -max_total_time=$(FUZZ_SECONDS) \
	    -print_final_stats=1 -artifact_prefix="build/fuzz/crashes/$$name/" \
	    "build/fuzz/corpus/$$name" "fuzz/$$name/corpus"; \
	done

# The Linux update package of the release build (cmake/QuobePackage.cmake); with
# SIGNING_KEY=<minisign secret key file>, also its signature for the feed (scripts/sign-package).
package: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	cd build/release && cpack
	@if [ -n "$(SIGNING_KEY)" ]; then \
	  scripts/sign-package "build/release/quobe-$$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' \
	    build/release/CMakeCache.txt)-linux-x86_64.tar.gz" "$(SIGNING_KEY)"; fi

# The whole program measured as it runs (memory, CPU, wake-ups, start-up), beside the headless
# runner: bench/desktop-process.sh.
bench-desktop: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target quobe quobe-headless quobe-drive quobe-tray-floor
	bench/desktop-process.sh build/release

# The tracker program in the tray; on a machine without a display, on a virtual screen. The
# developer tools that README.md and tools/README.md send a newcomer to come with it
# (scripts/tests/readme-programs-test holds the docs to that).
run: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target quobe quobe-drive quobe-headless json-form quobe-web-service
	exec scripts/run-desktop build/release/bin/quobe

# The scripted web service of one driver's account, for QUOBE_API_URL=http://127.0.0.1:8080 make run
# (tools/README.md); WEB_SERVICE_PORT names another port.
WEB_SERVICE_PORT ?= 8080
web-service: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target quobe-web-service
	exec build/release/tools/web-service/quobe-web-service --account --port $(WEB_SERVICE_PORT)

clean:
	rm -rf build
