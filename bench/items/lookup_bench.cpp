// The item lookups over a stock table of 1,000,000 items: the name-part
// search that builds the pick list (a full pass over the table) and the
// code lookup (one seek in INDECODI). Run from the release tree:
//   build/release/bench/items/bench_items_lookup
// The table is generated in a scratch folder once per run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "base/decimal.h"
#include "items/estoque.h"
#include "items/lookup.h"
#include "run/tables.h"
#include "xbase/index_file.h"
#include "xbase/table.h"

namespace fs = std::filesystem;
using base::Decimal;

namespace {

constexpr uint32_t kItems = 1000000;

const char* const kWords[] = {"ARROZ",    "FEIJAO",   "ACUCAR", "CAFE",       "OLEO",
                              "MACARRAO", "FARINHA",  "LEITE",  "MANTEIGA",   "QUEIJO",
                              "IOGURTE",  "SUCO",     "SABAO",  "DETERGENTE", "ESPONJA",
                              "PAPEL",    "SABONETE", "XAMPU",  "BISCOITO",   "CHOCOLATE"};

struct Stock {
    fs::path dir;
    std::unique_ptr<xbase::Table> t;
    Stock() {
        dir = fs::temp_directory_path() / ("zz_bench_items_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const std::string path = (dir / est::kEstoque).string();
        xbase::TableOptions o;
        o.mode = xbase::OpenMode::Exclusive;
        auto c = xbase::Table::create(xbase::default_env(), path, est::estoque_fields(), o);
        if (!c) throw std::runtime_error(c.status().to_string());
        std::unique_ptr<xbase::Table> w = std::move(c).value();
        std::mt19937 rng(7);
        for (uint32_t i = 1; i <= kItems; ++i) {
            w->new_record();
            (void)w->set_text(est::kEstat, "1");
            (void)w->set_int(est::kEcodi, i);
            std::string name = std::string(kWords[rng() % 20]) + " " + kWords[rng() % 20] + " " +
                               std::to_string(rng() % 100000);
            (void)w->set_text(est::kEnome, name);
            (void)w->set_text(est::kEforn, kWords[rng() % 20]);
            (void)w->set_decimal(est::kEprve, Decimal::units(rng() % 1000000, 2));
            (void)w->write();
        }
        xbase::FunctionRegistry none;
        auto expr = xbase::KeyExpr::compile("ECODI", w->fields(), none);
        auto s =
            xbase::IndexFile::build(xbase::default_env(), (dir / "INDECODI.ZIX").string(), *expr,
                                    [&](const xbase::IndexFile::Emit& emit) -> base::Status {
                                        for (uint32_t i = 1; i <= kItems; ++i) {
                                            if (auto st = w->go_to(i); !st) return st;
                                            if (auto st = emit(expr->key_of(w->record()), i); !st)
                                                return st;
                                        }
                                        return base::Status::ok();
                                    });
        if (!s) throw std::runtime_error(s.to_string());
        w.reset();
        xbase::TableOptions shared;
        shared.hide_deleted = true;
        auto r = xbase::Table::open(xbase::default_env(), path, shared);
        t = std::move(r).value();
        auto ix = xbase::IndexFile::open(xbase::default_env(), (dir / "INDECODI.ZIX").string(),
                                         t->fields(), none);
        t->attach_index(std::move(ix).value());
        (void)t->set_order(1);
    }
    ~Stock() {
        t.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Stock& stock() {
    static Stock s;  // built once per run of the benchmark program
    return s;
}

// "LEITE SUCO 123" style text: a few dozen matches among a million names.
void BM_NamePartLookup(benchmark::State& state) {
    Stock& s = stock();
    const std::string text = est::prepare_name_text("suco 4242");
    size_t rows = 0;
    for (auto _ : state) {
        auto found = est::find_by_name(*s.t, text, true);
        if (!found) state.SkipWithError("search failed");
        rows = found->size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_NamePartLookup)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A bar code typed at the name field (no item has it: the whole pass).
void BM_BarcodeAtNameField(benchmark::State& state) {
    Stock& s = stock();
    for (auto _ : state) {
        auto found = est::find_by_name(*s.t, "7891234567895", true);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_BarcodeAtNameField)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CodeLookup(benchmark::State& state) {
    Stock& s = stock();
    (void)s.t->set_order(1);
    std::mt19937 rng(11);
    for (auto _ : state) {
        auto f = est::seek_number(*s.t, Decimal::of(1 + rng() % kItems));
        if (!f || !*f) state.SkipWithError("code not found");
    }
}
BENCHMARK(BM_CodeLookup)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
