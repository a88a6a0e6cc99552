/*
 * Times a price calculation and a number format in exact decimals, with operands parsed once
 * outside the timed loops.
 */
#include <benchmark/benchmark.h>

#include "base/decimal.h"

// A price rule in exact decimals: cost + profit %, rounded to cents.
static void BM_PriceRule(benchmark::State& state) {
    auto cost = *base::Decimal::parse("1234,56");
    auto pct = *base::Decimal::parse("33,33");
    for (auto _ : state) {
        // 1234.56 * 33.33 / 100 is 411.4788 at four places; added to the cost it gives 1646.0388,
        // rounded to 1646.04.
        auto sale =
            (cost + *base::Decimal::divide(cost * pct, base::Decimal::of(100), 4)).rounded(2);
        benchmark::DoNotOptimize(sale);
    }
}
BENCHMARK(BM_PriceRule);

static void BM_Format(benchmark::State& state) {
    auto v = *base::Decimal::parse("1234567,891");
    for (auto _ : state) benchmark::DoNotOptimize(v.format(2));
}
BENCHMARK(BM_Format);

BENCHMARK_MAIN();
