// Encoder throughput: a label print fills one EAN-13 pattern per label row.
#include <benchmark/benchmark.h>

#include "print/barras.h"

static void BM_BarraEAN13(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(print::BarraEAN13("5000004711006"));
}
BENCHMARK(BM_BarraEAN13);

static void BM_Barra128B(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(print::Barra128B("PAO DE QUEIJO 500G LOTE 4711"));
}
BENCHMARK(BM_Barra128B);
BENCHMARK_MAIN();
