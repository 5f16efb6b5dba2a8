# Vesk: the two commands of the README.
#   make run   – set up what is missing, build, start the application
#   make test  – set up what is missing, build, run every test
# More: make asan-test (tests under AddressSanitizer/UBSan), make bench (benchmarks),
#       make fuzz (the bridge and document readers under libFuzzer, FUZZ_SEKUNDEN long).

BUILD    ?= build
JOBS     ?= $(shell nproc)
FUZZ_SEKUNDEN ?= 600
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: run test einrichten bauen web asan-test bench fuzz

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
	node bench/vorschau.browser.mjs || true
	node bench/spieler.browser.mjs || true
	xvfb-run -a -s "-screen 0 1600x1000x24" node bench/start.mjs build-bench/bin/vesk || true
	dbus-run-session -- tests/e2e/xvfb.sh -s "-screen 0 1920x1200x24" node bench/antwort.mjs build-bench/bin/vesk_anmeldung_e2e build-bench/testmodelle build-bench/antwort-bilder || true

fuzz:
	bash tools/einrichten.sh --fuzz
	cmake -S . -B build-fuzz $(CMAKE_GEN) -DVESK_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS) --target vesk_fuzz
	mkdir -p build-fuzz/korpus
	build-fuzz/bin/vesk_fuzz -max_total_time=$(FUZZ_SEKUNDEN) -max_len=262144 -rss_limit_mb=4096 \
	  -artifact_prefix=build-fuzz/ build-fuzz/korpus tests/fuzz/saat tests/daten/auftraege
