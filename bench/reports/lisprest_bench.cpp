// The price list over 100,000 items separated by group in name order, with
// the wholesale lines: the whole function and its parts.
//   BM_PriceListEndToEnd   lisprest from the selection form to the PDF file
//   BM_WorkCopyGroups      the copy with its four indexes (INDTMPGRUN among them)
//   BM_PriceListPages      the pages of one copy from the copy by group and name
//   BM_PriceListPageBuilding  the work copy and the pages: everything before the
//                          PDF writer (the pages counted and let go)
//   BM_PriceListPdf        those pages rendered to PDF
// Run from the release tree: build/release/bench/reports/bench_lisprest
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "base/cp1252.h"
#include "base/decimal.h"
#include "base/heap.h"
#include "generated_stock.h"
#include "items/estoque.h"
#include "print/pdf.h"
#include "reports/lisprest.h"
#include "reports/relatorio.h"
#include "reports/selecao.h"
#include "reports/tmpestoque.h"
#include "run_fixture.h"
#include "xbase/table.h"

namespace fs = std::filesystem;
using base::Decimal;
using est::testing::make_run;

namespace {

const char* const kGroups[] = {"MERC", "BEB", "LIMP", "HIG", "PAD", "FRIOS", "HORTI", "BAZAR"};

// Item `code` of the generated stock beyond its status and code.
void fill_item(xbase::Table& w, uint32_t code, std::mt19937& rng) {
    const auto& words = est::bench::item_words();
    (void)w.set_text(est::kEnome, words[rng() % 20] + " " + words[rng() % 20] + " " +
                                      std::to_string(rng() % 100000));
    (void)w.set_text(est::kEunid, "UN");
    (void)w.set_text(est::kEgrup, kGroups[rng() % 8]);
    (void)w.set_text(est::kEcodb, std::to_string(7890000000000ULL + code));
    (void)w.set_decimal(est::kEprve, Decimal::units(rng() % 1000000, 2));
    // a third weighed, a third in boxes of 12, a third neither
    if (code % 3 == 0) (void)w.set_decimal(est::kEpeso, Decimal::units(rng() % 5000 + 1, 3));
    (void)w.set_int(est::kEfatd, code % 3 == 1 ? 12 : 1);
}

est::bench::GeneratedStock& stock(uint32_t n) {
    return est::bench::generated_stock(n, 11, fill_item);
}

// Name order and "Venda" on the form; 10 %, one price, by group, one copy,
// with header, three footnote lines, no commissions; print, first printer.
const std::string kKeys =
    "{ENTER}{DOWN}{ENTER}{TAB}{TAB}{TAB}{TAB}{ENTER}{DOWN}{ENTER}{TAB}{TAB}{TAB}{ENTER}"
    "10{ENTER}1S1{ENTER}COFERTAS{ENTER}{ENTER}{ENTER}NI{ENTER}";

void BM_PriceListEndToEnd(benchmark::State& state) {
    auto& s = stock(static_cast<uint32_t>(state.range(0)));
    base::keep_freed_heap();  // as the program's main does
    est::bench::reset_peak_rss();
    state.counters["start_MB"] = est::bench::rss_mb();
    for (auto _ : state) {
        auto run = make_run(s.folder->dir(), kKeys);
        run->profile.usavendaatacado = "S";
        est::lisprest(*run);
        state.PauseTiming();
        if (fs::is_empty(s.folder->file("impressos"))) state.SkipWithError("nothing printed");
        est::bench::clear_prints(*s.folder);
        state.ResumeTiming();
    }
    state.counters["items/s"] = benchmark::Counter(
        static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = est::bench::peak_rss_mb();
}
BENCHMARK(BM_PriceListEndToEnd)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_WorkCopyGroups(benchmark::State& state) {
    auto& s = stock(static_cast<uint32_t>(state.range(0)));
    auto run = make_run(s.folder->dir(), "");
    for (auto _ : state) {
        auto copy = est::open_work_copy(*run, {.group_indexes = true});
        if (!copy) state.SkipWithError("work copy failed");
    }
}
BENCHMARK(BM_WorkCopyGroups)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One copy's pages through the report module's own loop with the price
// list's hooks: handed to `sink` as they are made, or, without one, kept
// and returned.
print::Document pages(est::Run& run, xbase::Table& copy, est::PriceListAnswers& answers,
                      print::PageSink* sink = nullptr) {
    est::PriceListPages list(answers);
    est::ItemReport rep = est::price_list_report(answers, list);
    rep.by_group = answers.by_group;
    rep.columns = list.columns(run);  // as the questions leave them
    return est::bench::report_pages(run, copy, rep, sink);
}

// The run of the benchmark's answers, and the copy opened by group and name.
struct Pages {
    std::unique_ptr<est::Run> run;
    std::unique_ptr<xbase::Table> copy;
    est::PriceListAnswers answers;
    explicit Pages(est::bench::GeneratedStock& s, bool open_copy = true)
        : run(make_run(s.folder->dir(), "")) {
        est::Run& r = *run;
        r.profile.usavendaatacado = "S";
        r.selection.xqualpricod = 1;
        r.selection.xqualultcod = 999999;
        r.selection.xquallistagem = "Geral";
        r.selection.xqualpreco = "Venda";
        r.selection.xqualordem = "N";
        if (open_copy) open();
        answers.pct = Decimal::of(10);
        answers.by_group = true;
        answers.header = true;
    }
    bool open() {
        copy.reset();  // the copy is held for exclusive use while open
        copy = est::open_items(*run, est::ItemSource::WorkCopyGroups, true, nullptr);
        return copy != nullptr;
    }
};

void BM_PriceListPages(benchmark::State& state) {
    Pages p(stock(static_cast<uint32_t>(state.range(0))));
    est::bench::DroppedPages sink;
    for (auto _ : state) {
        sink = {};
        (void)pages(*p.run, *p.copy, p.answers, &sink);
    }
    state.counters["pages"] = static_cast<double>(sink.pages);
}
BENCHMARK(BM_PriceListPages)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_PriceListPageBuilding(benchmark::State& state) {
    Pages p(stock(static_cast<uint32_t>(state.range(0))), false);
    base::keep_freed_heap();
    est::bench::reset_peak_rss();
    state.counters["start_MB"] = est::bench::rss_mb();
    est::bench::DroppedPages sink;
    for (auto _ : state) {
        sink = {};
        if (!p.open()) state.SkipWithError("work copy failed");
        (void)pages(*p.run, *p.copy, p.answers, &sink);
    }
    state.counters["pages"] = static_cast<double>(sink.pages);
    state.counters["peak_MB"] = est::bench::peak_rss_mb();
}
BENCHMARK(BM_PriceListPageBuilding)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_PriceListPdf(benchmark::State& state) {
    Pages p(stock(static_cast<uint32_t>(state.range(0))));
    const print::Document doc = pages(*p.run, *p.copy, p.answers);
    size_t bytes = 0;
    for (auto _ : state) {
        auto pdf = print::render_pdf(doc);
        if (!pdf) state.SkipWithError("render failed");
        bytes = pdf->size();
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["pages"] = static_cast<double>(doc.pages.size());
}
BENCHMARK(BM_PriceListPdf)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
