// The recipe recalculation at size: 5,000 recipes of 20 slots (stock items
// and other recipes) over 100,000 stock items, three passes as on leaving
// the program. Run from the release tree: build/release/bench/recipes/bench_recalc
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "bench_folder.h"
#include "items/estoque.h"
#include "recipes/recipes.h"
#include "run/tables.h"
#include "screen/headless.h"
#include "shell/init.h"
#include "shell/profile.h"
#include "shell/zoze1vod.h"
#include "xbase/reindex.h"

namespace fs = std::filesystem;
using base::Decimal;

namespace {

using est::bench::exclusive;

// Turns a failed reindex into an exception, so the benchmark stops instead of running without an
// index.
void build_index(xbase::Table& t, const std::string& path, const std::string& expression) {
    if (auto s = xbase::reindex(t, path, expression, {}); !s)
        throw std::runtime_error(s.to_string());
}

fs::path make_folder(int items, int recipes) {
    const fs::path dir = est::bench::new_working_folder("recalc", true);
    // This variable shares its name with the namespace; est::kReceitas and the like still resolve,
    // because the lookup of a name before :: passes over variables.
    auto est = std::move(xbase::Table::open(xbase::default_env(), (dir / est::kEstoque).string(),
                                            exclusive()))
                   .value();
    // The modulos vary the items within small ranges: EPRCO runs from 1.00 to 50.99, EPESO from
    // 0.500 to 0.502 and EFATD from 1 to 4; item 1 gets 1.01, 0.501 and 2.
    for (int i = 1; i <= items; ++i) {
        est->new_record();
        (void)est->set_decimal("ECODI", Decimal::of(i));
        (void)est->set_text("ENOME", "INGREDIENTE " + std::to_string(i));
        (void)est->set_decimal("EPRCO", Decimal::units(100 + i % 5000, 2));
        (void)est->set_decimal("EPESO", Decimal::units(500 + i % 3, 3));
        (void)est->set_decimal("EFATD", Decimal::of(1 + i % 4));
        if (auto s = est->write(); !s) throw std::runtime_error(s.to_string());
    }
    for (const auto& d : est::estoque_indexes())
        build_index(*est, (dir / (std::string(d.file) + est::kIndexExt)).string(), d.expression);
    auto rec = std::move(xbase::Table::open(xbase::default_env(), (dir / est::kReceitas).string(),
                                            exclusive()))
                   .value();
    for (int r = 1; r <= recipes; ++r) {
        rec->new_record();
        (void)rec->set_decimal("RCODI", Decimal::of(r));
        (void)rec->set_text("RNOME", "RECEITA " + std::to_string(r));
        (void)rec->set_text("RUNID", "UN");
        (void)rec->set_decimal("RREND", Decimal::of(10));
        (void)rec->set_decimal("RPPER", Decimal::of(5));
        (void)rec->set_decimal("RFMUL", Decimal::of(3));
        for (int s = 0; s < 20; ++s) {
            // Field numbers have two digits: s = 8 gives 09 and s = 9 gives 10.
            std::string nn = (s < 9 ? "0" : "") + std::to_string(s + 1);
            // Recipe 1 uses 2, 2 uses 3 and so on, one chain without a cycle because the last
            // recipe takes a stock item in slot 20 as well. The item slots walk through the stock
            // and wrap: with 100,000 items recipe 1 starts at item 21, and recipe 5,000 starts at
            // 1 + 100000 % 100000 = 1.
            bool sub = s == 19 && r < recipes;  // the last slot uses the next recipe
            (void)rec->set_text("ROR" + nn, sub ? "R" : "E");
            (void)rec->set_decimal("RCO" + nn, Decimal::of(sub ? r + 1 : 1 + (r * 20 + s) % items));
            (void)rec->set_decimal("RQT" + nn, Decimal::units(250, 3));
        }
        if (auto s = rec->write(); !s) throw std::runtime_error(s.to_string());
    }
    build_index(*rec, (dir / (std::string("INDRCODI") + est::kIndexExt)).string(), "RCODI");
    // Both tables close on return, which frees the folder for the run that opens it next.
    return dir;
}

void BM_Recalrecest(benchmark::State& state) {
    fs::path dir = make_folder(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // The program's start in the folder (its checks and index upkeep) is
        // no part of the recalculation: only RECALRECEST is timed.
        state.PauseTiming();
        est::Run run(dir, base::make_fixed_clock(*base::DateTime::parse_iso("2026-12-22T09:00")));
        run.attach_terminal(
            std::make_unique<screen::HeadlessTerminal>(std::vector<screen::ScriptKey>{}));
        run.state.qualpriorcalculo = "F";
        state.ResumeTiming();
        est::RECALRECEST(run);
    }
    state.counters["recipes"] = static_cast<double>(state.range(1));
    fs::remove_all(dir);
}
// range(0) is the items and range(1) the recipes. The folder is made once, so a second iteration
// would start from whatever the first left in it.
BENCHMARK(BM_Recalrecest)->Args({100000, 5000})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
