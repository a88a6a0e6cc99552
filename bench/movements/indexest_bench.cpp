// The reindex function over a folder of 1,000,000 stock items (every tenth
// deleted) and a tax table of 13,000 rows: the six stock index files and
// INDGCNCM rebuilt from scratch, through the function's own screen with the
// progress line. Run from the release tree:
//   build/release/bench/movements/bench_indexest
// The folder is generated in a scratch folder once per run; the index files
// are removed before each iteration, as after a damaged run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "bench_folder.h"
#include "items/estoque.h"
#include "movements/indexest.h"
#include "run/tables.h"
#include "screen/headless.h"
#include "screen/keys.h"
#include "shell/init.h"
#include "tax/imposto.h"
#include "xbase/table.h"

namespace fs = std::filesystem;
using base::Decimal;

namespace {

using est::bench::exclusive;
using est::bench::must;

constexpr uint32_t kItems = 1000000;
constexpr uint32_t kTaxRows = 13000;

const char* const kWords[] = {"ARROZ", "FEIJAO", "ACUCAR",   "CAFE",  "OLEO",
                              "LEITE", "QUEIJO", "BISCOITO", "XAMPU", "SABAO"};

fs::path make_folder() {
    const fs::path dir = est::bench::new_working_folder("indexest");
    auto t =
        must(xbase::Table::open(xbase::default_env(), (dir / est::kEstoque).string(), exclusive()));
    std::mt19937 rng(11);
    for (uint32_t i = 1; i <= kItems; ++i) {
        t->new_record();
        must(t->set_text(est::kEstat, "1"));
        must(t->set_int(est::kEcodi, rng() % 999999 + 1));
        must(t->set_text(est::kEcodb, std::to_string(7890000000000ULL + i)));
        must(t->set_text(est::kEnome, std::string(kWords[rng() % 10]) + " " + kWords[rng() % 10] +
                                          " " + std::to_string(rng() % 100000)));
        must(t->set_text(est::kEgrup, "G" + std::to_string(rng() % 50)));
        must(t->set_text(est::kEforn, "FORNECEDOR " + std::to_string(rng() % 500)));
        if (i % 10 == 0) must(t->set_raw(0, "*"));
        must(t->write());
    }
    t.reset();
    auto tax =
        must(xbase::Table::open(xbase::default_env(), (dir / est::kImposto).string(), exclusive()));
    for (uint32_t i = 0; i < kTaxRows; ++i) {
        tax->new_record();
        must(tax->set_text(est::kGcodncm, std::to_string(10000000 + rng() % 90000000)));
        must(tax->set_text(est::kGdescr, "DESCRICAO " + std::to_string(i)));
        must(tax->write());
    }
    return dir;
}

void remove_indexes(const fs::path& dir) {
    for (const auto& d : est::estoque_indexes()) fs::remove(dir / (std::string(d.file) + ".ZIX"));
    fs::remove(dir / (std::string(est::kIndgcncm) + ".ZIX"));
}

void BM_Indexest(benchmark::State& state) {
    const fs::path dir = make_folder();
    for (auto _ : state) {
        state.PauseTiming();
        remove_indexes(dir);
        est::Run run(dir, base::make_fixed_clock(*base::DateTime::parse_iso("2026-12-22T09:00")));
        auto keys = must(screen::parse_key_script("S{ENTER}"));
        run.attach_terminal(std::make_unique<screen::HeadlessTerminal>(keys));
        state.ResumeTiming();
        est::indexest(run);
        state.PauseTiming();
        if (!fs::exists(dir / "INDEGRUN.ZIX") || !fs::exists(dir / "INDGCNCM.ZIX"))
            throw std::runtime_error("the reindex did not finish");
        state.ResumeTiming();
    }
    state.counters["items"] = kItems;
    fs::remove_all(dir);
}
BENCHMARK(BM_Indexest)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
