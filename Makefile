# Vesk: the two commands of the README.
#   make run   – set up what is missing, build, start the application
#   make test  – set up what is missing, build, run every test
# More: make asan-test (tests under AddressSanitizer/UBSan), make bench (benchmarks).

BUILD    ?= build
JOBS     ?= $(shell nproc)
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: run test einrichten bauen web asan-test bench

einrichten:
	bash tools/einrichten.sh

web: einrichten
	@if [ -f web/package.json ] && [ -f web/vite.config.ts ]; then npm --prefix web run --silent build; fi

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) $(CMAKE_FLAGS)

bauen: einrichten web $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: bauen
	$(BUILD)/bin/vesk

test: bauen
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

asan-test:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DVESK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

bench: web
	bash tools/einrichten.sh --bench
	cmake -S . -B build-bench $(CMAKE_GEN) -DVESK_BENCH=ON -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bin/bench_*; do [ -x "$$b" ] && "$$b"; done; true
