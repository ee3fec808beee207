# The two everyday commands: `make run` and `make test`. Each does the whole set-up first.
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench format

deps:
	./scripts/install-deps

configure: deps
	cmake --preset default

build: configure
	cmake --build --preset default -j $(JOBS)

# The workstation when a display is available, the local back end alone otherwise.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  ./build/verdal-tessan-workspace-app; \
	else \
	  echo "make run: no display (DISPLAY and WAYLAND_DISPLAY unset), starting build/vtq-local-api instead"; \
	  ./build/vtq-local-api; \
	fi

# The benchmarks are built too (not run), so that a change cannot leave them broken unseen.
test: build
	cmake --build --preset default -j $(JOBS) --target vtq_bench
	ctest --preset default -j $(JOBS)

# The back end's benchmarks, then the page benchmark (the demo shop's cash desk in the browser rig
# against build/vtq-local-api; PAGE_BENCH_REPS repetitions of each action per engine), then a day
# of PAGE_BENCH_DAY tickets in one session (one JSON line: first and last tickets, X, Z, verifier).
PAGE_BENCH_REPS ?= 5
PAGE_BENCH_DAY ?= 1000
bench: configure
	cmake --build --preset default -j $(JOBS) --target vtq_bench vtq-local-api
	./build/vtq_bench
	node bench/page_bench.mjs --reps $(PAGE_BENCH_REPS)
	node bench/page_bench.mjs --day $(PAGE_BENCH_DAY)

format:
	find src tests bench -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

# The back end and its tests under AddressSanitizer + UndefinedBehaviorSanitizer (CI runs it), and
# the concurrency tests under ThreadSanitizer.
.PHONY: asan tsan reliability soak
asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# The crash and full-disk tests with many rounds (ROUNDS kills per test; several minutes).
ROUNDS ?= 50
reliability: build
	VTQ_RELIABILITY_ROUNDS=$(ROUNDS) ./build/vtq_tests --gtest_filter='CrashDuring*:DiskFull*'

# A cash desk's long day: four desks selling and the page's sync timers for SOAK_SECONDS (ten
# minutes); the default run has a one-minute version (CTest label `soak`).
SOAK_SECONDS ?= 600
soak: build
	VTQ_SOAK_SECONDS=$(SOAK_SECONDS) ./build/vtq_soak
