// The item lookups over a stock table of 1,000,000 items: the name-part
// search that builds the pick list (over the run's copy of the names, after
// a rename elsewhere, and as one pass over the table) and the code lookup
// (one seek in INDECODI). Run from the release tree:
//   build/release/bench/items/bench_items_lookup
// The table is generated in a scratch folder once per run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "base/decimal.h"
#include "items/estoque.h"
#include "items/lookup.h"
#include "run/tables.h"
#include "xbase/index_file.h"
#include "xbase/reindex.h"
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
    std::unique_ptr<xbase::Table> t;       // the workstation that looks items up
    std::unique_ptr<xbase::Table> writer;  // another one, renaming items
    uint64_t renames = 0;                  // each rename gives a name not given before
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
            char barcode[16];  // every item has a bar code of 13 digits
            std::snprintf(barcode, sizeof barcode, "200%010u", i);
            (void)w->set_text(est::kEcodb, barcode);
            std::string name = std::string(kWords[rng() % 20]) + " " + kWords[rng() % 20] + " " +
                               std::to_string(rng() % 100000);
            (void)w->set_text(est::kEnome, name);
            (void)w->set_text(est::kEforn, kWords[rng() % 20]);
            (void)w->set_decimal(est::kEprve, Decimal::units(rng() % 1000000, 2));
            (void)w->write();
        }
        xbase::FunctionRegistry none;
        // The index set of the lookups' callers that the name copy checks.
        const char* const files[] = {"INDECODI", "INDECODB", "INDENOME"};
        const char* const keys[] = {"ECODI", "ECODB", "ENOME"};
        for (int i = 0; i < 3; ++i)
            if (auto st = xbase::reindex(*w, index(files[i]), keys[i], none); !st)
                throw std::runtime_error(st.to_string());
        w.reset();
        t = open(true);
        writer = open(false);
    }
    std::string index(const char* name) const {
        return (dir / (std::string(name) + ".ZIX")).string();
    }
    // Shared, with the three indexes attached, INDECODI controlling.
    std::unique_ptr<xbase::Table> open(bool hide_deleted) const {
        xbase::TableOptions shared;
        shared.hide_deleted = hide_deleted;
        auto r = xbase::Table::open(xbase::default_env(), (dir / est::kEstoque).string(), shared);
        if (!r) throw std::runtime_error(r.status().to_string());
        std::unique_ptr<xbase::Table> table = std::move(r).value();
        xbase::FunctionRegistry none;
        for (const char* f : {"INDECODI", "INDECODB", "INDENOME"}) {
            auto ix = xbase::IndexFile::open(xbase::default_env(), index(f), table->fields(), none);
            if (!ix) throw std::runtime_error(ix.status().to_string());
            table->attach_index(std::move(ix).value());
        }
        (void)table->set_order(1);
        return table;
    }
    ~Stock() {
        t.reset();
        writer.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Stock& stock() {
    static Stock s;  // built once per run of the benchmark program
    return s;
}

// "LEITE SUCO 123" style text: a few dozen matches among a million names.
const char* const kTyped = "suco 4242";

// The program's lookup: over the copy of the names the run keeps, the
// table unchanged since the copy was read (one lookup before the timing
// reads it).
void BM_NamePartLookup(benchmark::State& state) {
    Stock& s = stock();
    const std::string text = est::prepare_name_text(kTyped);
    est::ItemNames names;
    if (!names.find(*s.t, text, true)) state.SkipWithError("search failed");
    size_t rows = 0;
    for (auto _ : state) {
        auto found = names.find(*s.t, text, true);
        if (!found) state.SkipWithError("search failed");
        rows = found->size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_NamePartLookup)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The first lookup after another workstation renamed an item: the copy is
// read again (the rename itself is not timed).
void BM_NamePartLookupAfterARename(benchmark::State& state) {
    Stock& s = stock();
    const std::string text = est::prepare_name_text(kTyped);
    est::ItemNames names;
    if (!names.find(*s.t, text, true)) state.SkipWithError("search failed");
    std::mt19937 rng(5);
    for (auto _ : state) {
        state.PauseTiming();
        const uint32_t recno = 1 + rng() % kItems;
        if (!s.writer->go_to(recno) ||
            !s.writer->set_text(est::kEnome, "RENOMEADO " + std::to_string(++s.renames)) ||
            !s.writer->write())
            state.SkipWithError("rename failed");
        state.ResumeTiming();
        auto found = names.find(*s.t, text, true);
        if (!found) state.SkipWithError("search failed");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_NamePartLookupAfterARename)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One pass over the whole table, no copy kept (what the lookup did before
// it kept one).
void BM_NamePartLookupOnePass(benchmark::State& state) {
    Stock& s = stock();
    const std::string text = est::prepare_name_text(kTyped);
    for (auto _ : state) {
        auto found = est::find_by_name(*s.t, text, true);
        if (!found) state.SkipWithError("search failed");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_NamePartLookupOnePass)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A bar code typed at the name field (no item has it, no name holds it).
void BM_BarcodeAtNameField(benchmark::State& state) {
    Stock& s = stock();
    est::ItemNames names;
    for (auto _ : state) {
        auto found = names.find(*s.t, "7891234567895", true);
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
