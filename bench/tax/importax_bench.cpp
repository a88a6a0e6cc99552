// The IBPT tax table import at the size of a real state table (12,098
// lines, made up in the published form) read, written into a new IMPOSTO
// with its index, checked and renamed into place; and the reading alone.
// Run from the release tree: build/release/bench/tax/bench_importax
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench_folder.h"
#include "ibpt_generated.h"
#include "screen/headless.h"
#include "shell/init.h"
#include "tax/ibptax.h"
#include "tax/importax.h"

namespace fs = std::filesystem;

namespace {

const std::string kTable = est::testing::generated_ibpt(12097);

void BM_ReadIbptax(benchmark::State& state) {
    const std::string& text = kTable;
    for (auto _ : state) {
        est::IbptaxRead r = est::read_ibptax(text);
        benchmark::DoNotOptimize(r.rows.data());
    }
}
BENCHMARK(BM_ReadIbptax)->Unit(benchmark::kMillisecond);

void BM_Importax(benchmark::State& state) {
    fs::path dir;
    try {
        dir = est::bench::new_working_folder("importax");
    } catch (const std::runtime_error& e) {
        return state.SkipWithError(e.what());
    }
    std::ofstream(dir / est::kIbptaxCsv, std::ios::binary) << kTable;
    for (auto _ : state) {
        est::Run run(dir, base::make_fixed_clock(*base::DateTime::parse_iso("2026-12-22T09:00")));
        run.attach_terminal(
            std::make_unique<screen::HeadlessTerminal>(std::vector<screen::ScriptKey>{}));
        est::TaxLoad load = est::load_tax_table(run);
        if (load.result != est::TaxLoad::Result::Loaded) state.SkipWithError("not loaded");
        state.counters["rows"] = load.rows;
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_Importax)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
