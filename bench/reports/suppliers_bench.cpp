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
#include <map>
#include <memory>
#include <random>
#include <string>

#include "items/estoque.h"
#include "reports/relfoest.h"
#include "run/tables.h"
#include "run_fixture.h"
#include "xbase/reindex.h"
#include "xbase/table.h"

namespace fs = std::filesystem;
using est::testing::make_run;
using est::testing::TestFolder;

namespace {

struct Stock {
    std::unique_ptr<TestFolder> folder;
    explicit Stock(uint32_t n) {
        folder = std::make_unique<TestFolder>(false);
        xbase::TableOptions o;
        o.mode = xbase::OpenMode::Exclusive;
        auto t = xbase::Table::open(xbase::default_env(), folder->file(est::kEstoque), o);
        if (!t) throw std::runtime_error(t.status().to_string());
        xbase::Table& w = **t;
        std::mt19937 rng(11);
        for (uint32_t i = 1; i <= n; ++i) {
            w.new_record();
            (void)w.set_text(est::kEstat, "1");
            (void)w.set_int(est::kEcodi, i);
            (void)w.set_text(est::kEnome, "ITEM " + std::to_string(i));
            if (rng() % 20 != 0)
                (void)w.set_text(est::kEforn, "FORN " + std::to_string(rng() % 2000));
            (void)w.write();
        }
        xbase::FunctionRegistry none;
        auto s = xbase::reindex(w, folder->file(std::string("INDECODI") + est::kIndexExt), "ECODI",
                                none);
        if (!s) throw std::runtime_error(s.to_string());
    }
};

Stock& stock(uint32_t n) {
    static std::map<uint32_t, std::unique_ptr<Stock>> made;  // once per size and run
    auto& s = made[n];
    if (!s) s = std::make_unique<Stock>(n);
    return *s;
}

void clear_prints(const TestFolder& f) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(f.file("impressos"), ec)) fs::remove(e.path(), ec);
}

// First code 1, last 999999 (six digits end the field), a date, print.
const std::string kKeys = "1{ENTER}99999922122026I{ENTER}";

void BM_SuppliersListEndToEnd(benchmark::State& state) {
    Stock& s = stock(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        auto run = make_run(s.folder->dir(), kKeys);
        est::relfoest(*run);
        state.PauseTiming();
        clear_prints(*s.folder);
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
    Stock& s = stock(static_cast<uint32_t>(state.range(0)));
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
