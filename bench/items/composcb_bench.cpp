// The internal bar code: the item card composes one when asked.
#include <benchmark/benchmark.h>

#include "items/composcb.h"

static void BM_COMPOSCB(benchmark::State& state) {
    const base::Decimal code = base::Decimal::of(314159);
    for (auto _ : state) benchmark::DoNotOptimize(est::COMPOSCB(code));
}
BENCHMARK(BM_COMPOSCB);
BENCHMARK_MAIN();
