// The suppliers list over 10,000 and 100,000 items with some 2,000
// suppliers (one item in twenty without one): the whole function (its
// questions by keys, the tally in TEMPFORN, the pages, PDF on the file
// printer) and the tally alone, whose per-item look-up and write in
// TEMPFORN with INDXFORN is where the time goes:
//   BM_SuppliersListEndToEnd   relfoest from its first question to the PDF file
//   BM_Tally                   TEMPFORN emptied, indexed and counted
// Run from the release tree: build/release/bench/reports/bench_reports
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "generated_stock.h"
#include "items/estoque.h"
#include "reports/relfoest.h"
#include "run/tables.h"
#include "run_fixture.h"
#include "xbase/reindex.h"
#include "xbase/table.h"

using est::testing::make_run;

namespace {

// Item `code` of the generated stock beyond its status and code.
void fill_item(xbase::Table& w, uint32_t code, std::mt19937& rng) {
    (void)w.set_text(est::kEnome, "ITEM " + std::to_string(code));
    if (rng() % 20 != 0) (void)w.set_text(est::kEforn, "FORN " + std::to_string(rng() % 2000));
}

est::bench::GeneratedStock& stock(uint32_t n) {
    return est::bench::generated_stock(n, 11, fill_item, [](est::bench::GeneratedStock& s) {
        xbase::FunctionRegistry none;
        auto r = xbase::reindex(*s.table, s.folder->file(std::string("INDECODI") + est::kIndexExt),
                                "ECODI", none);
        if (!r) throw std::runtime_error(r.to_string());
    });
}

// First code 1, last 999999 (six digits end the field), a date, print.
const std::string kKeys = "1{ENTER}99999922122026I{ENTER}";

void BM_SuppliersListEndToEnd(benchmark::State& state) {
    auto& s = stock(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        auto run = make_run(s.folder->dir(), kKeys);
        est::relfoest(*run);
        state.PauseTiming();
        est::bench::clear_prints(*s.folder);
        state.ResumeTiming();
    }
    state.counters["items/s"] = benchmark::Counter(
        static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SuppliersListEndToEnd)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_Tally(benchmark::State& state) {
    auto& s = stock(static_cast<uint32_t>(state.range(0)));
    auto run = make_run(s.folder->dir(), "");
    for (auto _ : state) {
        auto tally = est::TEMPFORN_tally(*run, 1, 999999);
        if (!tally) state.SkipWithError("tally failed");
    }
    state.counters["items/s"] = benchmark::Counter(
        static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Tally)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
BENCHMARK_MAIN();
