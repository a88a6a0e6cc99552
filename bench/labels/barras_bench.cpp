// Encoder throughput: a label print fills one EAN-13 pattern per label row.
#include <benchmark/benchmark.h>

#include "labels/barras.h"

static void BM_BarraEAN13(benchmark::State& state) {
    // The 13 digits end in their correct check digit: 10 + 3 * 8 = 34, and 6 brings it to 40.
    for (auto _ : state) benchmark::DoNotOptimize(est::BarraEAN13("5000004711006"));
}
BENCHMARK(BM_BarraEAN13);

static void BM_COMPOSCB(benchmark::State& state) {
    const base::Decimal code = base::Decimal::of(314159);
    // DoNotOptimize keeps the call alive, since nothing else uses its result.
    for (auto _ : state) benchmark::DoNotOptimize(est::COMPOSCB(code));
}
BENCHMARK(BM_COMPOSCB);

static void BM_Barra128B(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(est::Barra128B("PAO DE QUEIJO 500G LOTE 4711"));
}
BENCHMARK(BM_Barra128B);
BENCHMARK_MAIN();
