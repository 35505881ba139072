# The two commands of the README, and a few for developers. Each one first runs scripts/setup,
# which installs only what is missing.
.PHONY: run test bench bench-desktop tsan setup clean

JOBS ?= $(shell nproc)

setup:
	@./scripts/setup

test: setup
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

tsan: setup
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan

bench: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	@set -e; for b in build/release/benchmarks/*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; "$$b" --benchmark_min_time=0.2; done

# The whole program measured as it runs (memory, CPU, wake-ups, start-up), beside the headless
# runner: bench/desktop-process.sh.
bench-desktop: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target quobe quobe-headless quobe-drive
	bench/desktop-process.sh build/release

# The tracker program in the tray; on a machine without a display, on a virtual screen.
run: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target quobe quobe-drive
	exec scripts/run-desktop build/release/bin/quobe

clean:
	rm -rf build
