# The two commands of the README, and a few for developers. Each one first runs scripts/setup,
# which installs only what is missing.
.PHONY: run test bench tsan setup clean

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

run: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	@echo "The tracker program is not built yet." >&2; exit 1

clean:
	rm -rf build
