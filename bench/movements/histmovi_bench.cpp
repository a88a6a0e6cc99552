// The movement journal's costs: an entry written with its journal row
// against the same item write without one, the start-up check of a journal
// of 100,000, 730,000 (two years of 1,000 movements a day) and 1,000,000
// rows with nothing pending, and an item's history read from it. Run from the release
// tree:
//   build/release/bench/movements/bench_histmovi
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "base/clock.h"
#include "bench_folder.h"
#include "items/estoque.h"
#include "items/histmovi.h"
#include "movements/movimento.h"
#include "run/folder.h"
#include "run/tables.h"
#include "shell/init.h"
#include "xbase/io.h"
#include "xbase/reindex.h"
#include "xbase/table.h"

namespace fs = std::filesystem;
using base::Decimal;

namespace {

using est::bench::exclusive;
using est::bench::must;

constexpr uint32_t kItems = 10000;

// A folder of kItems items and a journal of `rows` done rows over them.
fs::path make_folder(uint32_t rows) {
    const fs::path dir = est::bench::new_working_folder("histmovi_" + std::to_string(rows));
    {
        auto t = must(
            xbase::Table::open(xbase::default_env(), (dir / est::kEstoque).string(), exclusive()));
        for (uint32_t i = 1; i <= kItems; ++i) {
            t->new_record();
            must(t->set_text(est::kEstat, "1"));
            must(t->set_int(est::kEcodi, i));
            must(t->set_text(est::kEnome, "ITEM " + std::to_string(i)));
            must(t->set_decimal(est::kEprco, Decimal::of(3)));
            must(t->write());
        }
    }
    auto j = must(
        xbase::Table::open(xbase::default_env(), (dir / est::kHistmovi).string(), exclusive()));
    std::mt19937 rng(5);
    base::DateTime when{*base::Date::ymd(2025, 1, 1)};
    for (uint32_t i = 0; i < rows; ++i) {
        const uint32_t item = rng() % kItems + 1;
        j->new_record();
        must(j->set_datetime("MDATA", when));
        must(j->set_text("MESTA", "CAIXA-1"));
        must(j->set_text("MFUNC", "ENTRADA"));
        must(j->set_int("MREGI", item));
        must(j->set_int("MCODI", item));
        must(j->set_decimal("MQMOV", Decimal::of(1)));
        // The items' purchase price: each item's last row holds it, as the
        // start's check of done rows finds in a sound folder.
        must(j->set_decimal("MPRCA", Decimal::of(3)));
        must(j->set_decimal("MPRCO", Decimal::of(3)));
        must(j->set_text("MSITU", "F"));
        must(j->write());
    }
    return dir;
}

// A scratch folder removed when the benchmark ends.
struct Folder {
    explicit Folder(uint32_t rows) : dir(make_folder(rows)) {}
    ~Folder() { fs::remove_all(dir); }
    fs::path dir;
};

std::unique_ptr<est::Run> run_on(const fs::path& dir) {
    auto r = std::make_unique<est::Run>(
        dir, base::make_fixed_clock(base::DateTime{*base::Date::ymd(2026, 12, 22)}));
    r->state.estacao = "BENCH";
    return r;
}

// An entry of 1 on a random item through the movement write, with its row.
void BM_EntryWithJournalRow(benchmark::State& state) {
    Folder f(0);
    auto r = run_on(f.dir);
    auto t = est::open_table(*r, est::kEstoque);
    std::mt19937 rng(9);
    for (auto _ : state) {
        const uint32_t recno = rng() % kItems + 1;
        must(t->go_to(recno));
        est::LEREGESTOQ(*r, *t);
        if (!est::write_movement(*r, *t, recno, est::Movement::Entry, Decimal::of(1)))
            throw std::runtime_error("write_movement");
    }
}
BENCHMARK(BM_EntryWithJournalRow)->Unit(benchmark::kMicrosecond);

// An entry (1 on a random item) and a registration (a new item) through the
// system's writes, with synced writes off (0) and on (1): on, the journal's
// done row, the item and its index files reach the disk before the function
// says it is done. (Off, the pending row alone is synced before the item is
// written.)
// The stock table's index files rebuilt (make_folder writes the items
// without them).
void reindex_stock(est::Run& r) {
    std::vector<std::string> idx;
    for (const est::IndexDef& d : est::estoque_indexes()) idx.push_back(d.file);
    auto t = est::open_table(r, est::kEstoque, idx, {xbase::OpenMode::Exclusive, false});
    must(xbase::reindex_attached(*t, r.functions));
}

void BM_EntrySynced(benchmark::State& state) {
    Folder f(0);
    auto r = run_on(f.dir);
    reindex_stock(*r);
    r->profile.gravacao_sincronizada = state.range(0) != 0;
    std::vector<std::string> idx(est::index_set_movements().begin(),
                                 est::index_set_movements().end());
    auto t = est::open_table(*r, est::kEstoque, idx);
    std::mt19937 rng(9);
    for (auto _ : state) {
        const uint32_t recno = rng() % kItems + 1;
        must(t->go_to(recno));
        est::LEREGESTOQ(*r, *t);
        if (!est::write_movement(*r, *t, recno, est::Movement::Entry, Decimal::of(1)))
            throw std::runtime_error("write_movement");
    }
}
BENCHMARK(BM_EntrySynced)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RegistrationSynced(benchmark::State& state) {
    Folder f(0);
    auto r = run_on(f.dir);
    reindex_stock(*r);
    r->profile.gravacao_sincronizada = state.range(0) != 0;
    std::vector<std::string> idx(est::index_set_maintenance().begin(),
                                 est::index_set_maintenance().end());
    auto t = est::open_table(*r, est::kEstoque, idx);
    int code = 100000;
    for (auto _ : state) {
        est::LIMPAVARESTOQ(*r);
        r->item.yestat = "1";
        r->item.yecodi = Decimal::of(++code);
        r->item.yenome = "ITEM NOVO " + std::to_string(code);
        r->item.yeunid = "UN";
        r->item.yefatd = Decimal::of(1);
        r->item.yeqtde = Decimal::of(3);
        t->new_record();
        if (!est::GRREGESTOQ(*r, *t)) throw std::runtime_error("GRREGESTOQ");
    }
}
BENCHMARK(BM_RegistrationSynced)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same item write under its lock, without the journal: what an entry
// cost before it.
void BM_EntryWithoutJournal(benchmark::State& state) {
    Folder f(0);
    auto r = run_on(f.dir);
    auto t = est::open_table(*r, est::kEstoque);
    std::mt19937 rng(9);
    for (auto _ : state) {
        const uint32_t recno = rng() % kItems + 1;
        must(t->lock_record(recno));
        must(t->go_to(recno));
        must(t->set_decimal(est::kEqtde, t->get_decimal(est::kEqtde) + Decimal::of(1)));
        must(t->write());
        must(t->unlock_record(recno));
    }
}
BENCHMARK(BM_EntryWithoutJournal)->Unit(benchmark::kMicrosecond);

// The start-up check over a journal with nothing pending, as every start
// after the first makes it: a start before it left the checked mark at the
// journal's last row.
void BM_StartUpCheck(benchmark::State& state) {
    Folder f(static_cast<uint32_t>(state.range(0)));
    auto r = run_on(f.dir);
    est::recover_journal(*r);
    for (auto _ : state) benchmark::DoNotOptimize(est::recover_journal(*r));
}
BENCHMARK(BM_StartUpCheck)
    ->Arg(100000)
    ->Arg(730000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// The same with a day's movements (1,000 rows over random items) appended
// since the mark: the check reads them, looks at their items and moves the
// mark, syncing the journal and the stock table first.
void BM_StartUpCheckAfterADay(benchmark::State& state) {
    Folder f(static_cast<uint32_t>(state.range(0)));
    auto r = run_on(f.dir);
    auto t = est::open_table(*r, est::kEstoque);
    std::mt19937 rng(9);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 1000; ++i) {
            const uint32_t recno = rng() % kItems + 1;
            must(t->go_to(recno));
            est::LEREGESTOQ(*r, *t);
            if (!est::write_movement(*r, *t, recno, est::Movement::Entry, Decimal::of(1)))
                throw std::runtime_error("write_movement");
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(est::recover_journal(*r));
    }
}
BENCHMARK(BM_StartUpCheckAfterADay)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The first start (no mark yet, or one the journal no longer holds): the
// whole journal read.
void BM_StartUpCheckWithoutMark(benchmark::State& state) {
    Folder f(static_cast<uint32_t>(state.range(0)));
    auto r = run_on(f.dir);
    for (auto _ : state) {
        fs::remove(f.dir / est::folder::kJournalMark);
        benchmark::DoNotOptimize(est::recover_journal(*r));
    }
}
BENCHMARK(BM_StartUpCheckWithoutMark)->Arg(1000000)->Unit(benchmark::kMillisecond);

// One item's history (the H key), read from the whole journal.
void BM_ItemHistory(benchmark::State& state) {
    Folder f(static_cast<uint32_t>(state.range(0)));
    auto r = run_on(f.dir);
    for (auto _ : state) {
        auto rows = est::item_history(*r, 77, Decimal::of(77));
        if (!rows) throw std::runtime_error(rows.status().to_string());
        benchmark::DoNotOptimize(rows->size());
    }
}
BENCHMARK(BM_ItemHistory)->Arg(100000)->Arg(730000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
