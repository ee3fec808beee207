# The two everyday commands: `make run` and `make test`. Each does the whole set-up first.
# JOBS: the tests run side by side (half the cores and one); BUILD_JOBS: the compilers (three
# quarters of the cores); scripts/suites takes a third of the cores for the browser flows. Each
# of them uses more than one core of its own (a test's back end, a browser's processes, a
# compiler's memory), and past these counts the work took no less time but a quarter to a half more
# processor time (docs/testing.md).
JOBS ?= $(shell echo $$(( $$(nproc) / 2 + 1 )))
BUILD_JOBS ?= $(shell echo $$(( ($$(nproc) * 3 + 3) / 4 )))
export JOBS

# Each stage says how long it took (scripts/timed); `make test` and `make asan` end with the
# stages of their run. A caller that gathers several runs (.ci/run) names the file itself.
ifndef VTQ_STAGE_TIMES
VTQ_STAGE_TIMES := $(shell mktemp -t vtq-stages.XXXXXX)
endif
export VTQ_STAGE_TIMES
TIMED = ./scripts/timed

.PHONY: deps configure build run test slow bench bench-month format

deps:
	$(TIMED) install ./scripts/install-deps $(DEPS)

configure: deps
	$(TIMED) configure cmake --preset default

build: configure
	$(TIMED) build cmake --build --preset default -j $(BUILD_JOBS)

# The workstation when a display is available, the local back end alone otherwise; it installs
# only what building and running need (every other target installs what the tests need too).
run: DEPS = run
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  ./build/verdal-tessan-workspace-app; \
	else \
	  echo "make run: no display (DISPLAY and WAYLAND_DISPLAY unset), starting build/vtq-local-api instead"; \
	  ./build/vtq-local-api; \
	fi

# One build serves every suite but the window's (asan-build): the back end, its tests, the long
# day, the fuzzers and the benchmarks (built, not run, so that a change cannot leave them broken
# unseen), all under AddressSanitizer and UndefinedBehaviorSanitizer, so that the browser flows
# drive an instrumented back end too. The window programs come from the program's build, made
# next (its output kept in build/window-build.log, shown when it fails; the suites run whatever
# it gives); then the C++ cases, the one-minute long day, the fuzzers, the page's modules, the
# browser flows and the window. One stage at a time: overlapped, they took no less time and more
# processor time. Each stage is timed; cases labelled `slow` wait for `make slow`.
WINDOW_TARGETS = verdal-tessan-workspace-app vtq-shell-test-app vtq_write_budget
test: asan-build configure
	@$(TIMED) "build (window)" cmake --build --preset default -j $(BUILD_JOBS) \
	    --target $(WINDOW_TARGETS) > build/window-build.log 2>&1; built=$$?; \
	  if [ $$built -eq 0 ]; then tail -n 1 build/window-build.log; else cat build/window-build.log; fi; \
	  ./scripts/suites asan cpp soak fuzz page browser; asan=$$?; \
	  gui=1; [ $$built -eq 0 ] && ./scripts/suites default gui && gui=0; \
	  $(TIMED) --summary; [ $$asan -eq 0 ] && [ $$gui -eq 0 ]

# The cases too long for every run (docs/testing.md says what each takes), in the same build.
slow: asan-build
	$(TIMED) "asan: slow" ctest --preset asan-slow -j $(JOBS)

# The back end's benchmarks, then the page benchmark (the demo shop's cash desk in the browser rig
# against build/vtq-local-api; PAGE_BENCH_REPS repetitions of each action per engine), then a day
# of PAGE_BENCH_DAY tickets in one session (one JSON line: first and last tickets, X, Z, verifier).
PAGE_BENCH_REPS ?= 5
PAGE_BENCH_DAY ?= 1000
bench: configure
	cmake --build --preset default -j $(BUILD_JOBS) --target vtq_bench vtq-local-api
	./build/vtq_bench
	node bench/page_bench.mjs --reps $(PAGE_BENCH_REPS)
	node bench/page_bench.mjs --day $(PAGE_BENCH_DAY)

# The month apart, since it runs for 30 to 55 minutes: PAGE_BENCH_MONTH sessions of
# PAGE_BENCH_MONTH_DAY tickets (the earlier ones filled through the page and closed with their
# Z), then a lone day of as many, the baseline; the last line is the month's figures over the day's.
PAGE_BENCH_MONTH ?= 30
PAGE_BENCH_MONTH_DAY ?= 300
bench-month: configure
	cmake --build --preset default -j $(BUILD_JOBS) --target vtq-local-api
	node bench/page_bench.mjs --days $(PAGE_BENCH_MONTH) --day $(PAGE_BENCH_MONTH_DAY)

format:
	find src tests bench -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

# The sanitizer build alone with its C++ cases, and the concurrency tests under ThreadSanitizer.
.PHONY: asan asan-build tsan reliability soak
asan-build: deps
	$(TIMED) "asan: configure" cmake --preset asan
	$(TIMED) "asan: build" cmake --build --preset asan -j $(BUILD_JOBS)

asan: asan-build
	./scripts/suites asan cpp; status=$$?; $(TIMED) --summary; exit $$status

tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(BUILD_JOBS)
	ctest --preset tsan -j $(JOBS)

# The crash and full-disk tests with many rounds (ROUNDS kills per test; several minutes).
ROUNDS ?= 50
reliability: build
	cmake --build --preset default -j $(BUILD_JOBS) --target vtq_tests
	VTQ_RELIABILITY_ROUNDS=$(ROUNDS) ./build/vtq_tests --gtest_filter='CrashDuring*:DiskFull*'

# A cash desk's long day: four desks selling and the page's sync timers for SOAK_SECONDS (ten
# minutes); the default run has a one-minute version (CTest label `soak`).
SOAK_SECONDS ?= 600
soak: build
	VTQ_SOAK_SECONDS=$(SOAK_SECONDS) ./build/vtq_soak
