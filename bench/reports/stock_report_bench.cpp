// The stock report over 100,000 and 1,000,000 items: the whole function
// (selection form by keys, work copy, indexes, pages, PDF on the file
// printer) and its parts, to see where the time goes:
//   BM_StockReportEndToEnd   rel01est from the form to the PDF file
//   BM_WorkCopy              copy of the live items and INDTMPCODI/INDTMPNOME
//   BM_Pages                 the pages of the full report in code order (no PDF)
//   BM_PageBuilding          the work copy and the pages: everything before the
//                            PDF writer (the pages counted and let go)
//   BM_Pdf                   those pages rendered to PDF
// Run from the release tree: build/release/bench/reports/bench_reports
// The stock tables are generated in scratch folders once per run.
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
#include "reports/pagina.h"
#include "reports/rel01est.h"
#include "reports/relatorio.h"
#include "reports/selecao.h"
#include "reports/tmpestoque.h"
#include "run_fixture.h"
#include "xbase/table.h"

using est::testing::make_run;

namespace {

est::bench::GeneratedStock& stock(uint32_t n) {
    return est::bench::generated_stock(n, 7, est::bench::stock_report_item);
}

// The keys of the form's defaults, full report, no limit, print, first printer.
const std::string kKeys = "{TAB}{TAB}{TAB}{TAB}{TAB}{TAB}{TAB}{ENTER}{ENTER}{ENTER}I{ENTER}";

void BM_StockReportEndToEnd(benchmark::State& state) {
    auto& s = stock(static_cast<uint32_t>(state.range(0)));
    base::keep_freed_heap();  // as the program's main does
    est::bench::reset_peak_rss();
    state.counters["start_MB"] = est::bench::rss_mb();
    for (auto _ : state) {
        auto run = make_run(s.folder->dir(), kKeys);
        est::rel01est(*run);
        state.PauseTiming();
        est::bench::clear_prints(*s.folder);
        state.ResumeTiming();
    }
    state.counters["items/s"] = benchmark::Counter(
        static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = est::bench::peak_rss_mb();
}
BENCHMARK(BM_StockReportEndToEnd)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_WorkCopy(benchmark::State& state) {
    auto& s = stock(static_cast<uint32_t>(state.range(0)));
    auto run = make_run(s.folder->dir(), "");
    for (auto _ : state) {
        auto copy = est::open_work_copy(*run);
        if (!copy) state.SkipWithError("work copy failed");
    }
}
BENCHMARK(BM_WorkCopy)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

// The selection of the full report in code order, and the work copy made
// and opened for it as the report opens it.
std::unique_ptr<xbase::Table> open_copy(est::Run& run) {
    run.selection.xqualpricod = 1;
    run.selection.xqualultcod = 999999;
    run.selection.xquallistagem = "Geral";
    run.selection.xqualpreco = "Compra";
    run.selection.xqualordem = "C";
    return est::open_items(run, est::ItemSource::WorkCopy, false, nullptr);
}

// The pages of the full report, as rel01est lays them out, from the copy,
// through the report module's own loop: handed to `sink` as they are made,
// or, without one, kept and returned.
print::Document pages(est::Run& run, xbase::Table& copy, print::PageSink* sink = nullptr) {
    est::ItemReport rep;
    rep.title = "* RELATORIO DE ESTOQUE *";
    rep.page = est::rel01est_page();
    rep.columns = est::rel01est_columns(run);
    return est::bench::report_pages(run, copy, rep, sink);
}

void BM_Pages(benchmark::State& state) {
    auto& s = stock(static_cast<uint32_t>(state.range(0)));
    auto run = make_run(s.folder->dir(), "");
    auto copy = open_copy(*run);
    est::bench::DroppedPages sink;
    for (auto _ : state) {
        sink = {};
        (void)pages(*run, *copy, &sink);
    }
    state.counters["pages"] = static_cast<double>(sink.pages);
}
BENCHMARK(BM_Pages)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PageBuilding(benchmark::State& state) {
    auto& s = stock(static_cast<uint32_t>(state.range(0)));
    auto run = make_run(s.folder->dir(), "");
    base::keep_freed_heap();
    est::bench::reset_peak_rss();
    state.counters["start_MB"] = est::bench::rss_mb();
    est::bench::DroppedPages sink;
    for (auto _ : state) {
        sink = {};
        auto copy = open_copy(*run);
        if (!copy) state.SkipWithError("work copy failed");
        (void)pages(*run, *copy, &sink);
    }
    state.counters["pages"] = static_cast<double>(sink.pages);
    state.counters["peak_MB"] = est::bench::peak_rss_mb();
}
BENCHMARK(BM_PageBuilding)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Pdf(benchmark::State& state) {
    auto& s = stock(static_cast<uint32_t>(state.range(0)));
    auto run = make_run(s.folder->dir(), "");
    auto copy = open_copy(*run);
    const print::Document doc = pages(*run, *copy);
    size_t bytes = 0;
    for (auto _ : state) {
        auto pdf = print::render_pdf(doc);
        if (!pdf) state.SkipWithError("render failed");
        bytes = pdf->size();
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_Pdf)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
