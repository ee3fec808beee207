// The one entry of vtq_bench: every bench/*.cpp registers its benchmarks, this file runs them.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
