// The stock report over 100,000 and 1,000,000 items: the whole function
// (selection form by keys, work copy, indexes, pages, PDF on the file
// printer) and its parts, to see where the time goes:
//   BM_StockReportEndToEnd   rel01est from the form to the PDF file
//   BM_WorkCopy              copy of the live items and INDTMPCODI/INDTMPNOME
//   BM_Pages                 the pages of the full report in code order (no PDF)
//   BM_Pdf                   those pages rendered to PDF
// Run from the release tree: build/release/bench/reports/bench_reports
// The stock tables are generated in scratch folders once per run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "base/cp1252.h"
#include "base/decimal.h"
#include "items/estoque.h"
#include "print/pdf.h"
#include "reports/pagina.h"
#include "reports/rel01est.h"
#include "reports/selecao.h"
#include "reports/tmpestoque.h"
#include "run_fixture.h"
#include "xbase/table.h"

namespace fs = std::filesystem;
using base::Decimal;
using est::testing::make_run;
using est::testing::TestFolder;

namespace {

const char* const kWords[] = {"ARROZ",   "FEIJAO",   "AÇÚCAR", "CAFÉ",     "ÓLEO",
                              "MASSA",   "FARINHA",  "LEITE",  "PÃO",      "QUEIJO",
                              "IOGURTE", "SUCO",     "SABÃO",  "ÁGUA",     "ESPONJA",
                              "PAPEL",   "SABONETE", "XAMPU",  "BISCOITO", "CHOCOLATE"};

struct Stock {
    std::unique_ptr<TestFolder> folder;
    explicit Stock(uint32_t n) {
        folder = std::make_unique<TestFolder>(false);
        xbase::TableOptions o;
        o.mode = xbase::OpenMode::Exclusive;
        auto t = xbase::Table::open(xbase::default_env(), folder->file(est::kEstoque), o);
        if (!t) throw std::runtime_error(t.status().to_string());
        xbase::Table& w = **t;
        std::vector<std::string> words;
        for (const char* word : kWords) words.push_back(base::W(word));
        std::mt19937 rng(7);
        for (uint32_t i = 1; i <= n; ++i) {
            w.new_record();
            (void)w.set_text(est::kEstat, "1");
            (void)w.set_int(est::kEcodi, i);
            (void)w.set_text(est::kEnome, words[rng() % 20] + " " + words[rng() % 20] + " " +
                                              std::to_string(rng() % 100000));
            (void)w.set_text(est::kEunid, "UN");
            (void)w.set_text(est::kEforn, words[rng() % 20]);
            (void)w.set_decimal(est::kEprco, Decimal::units(rng() % 1000000, 2));
            (void)w.set_date(est::kEdtco, *base::Date::ymd(2026, 1 + rng() % 12, 1 + rng() % 28));
            (void)w.set_decimal(est::kEqtde, Decimal::units(rng() % 100000, 3));
            (void)w.write();
        }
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

// The keys of the form's defaults, full report, no limit, print, first printer.
const std::string kKeys = "{TAB}{TAB}{TAB}{TAB}{TAB}{TAB}{TAB}{ENTER}{ENTER}{ENTER}I{ENTER}";

void BM_StockReportEndToEnd(benchmark::State& state) {
    Stock& s = stock(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        auto run = make_run(s.folder->dir(), kKeys);
        est::rel01est(*run);
        state.PauseTiming();
        clear_prints(*s.folder);
        state.ResumeTiming();
    }
    state.counters["items/s"] = benchmark::Counter(
        static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StockReportEndToEnd)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_WorkCopy(benchmark::State& state) {
    Stock& s = stock(static_cast<uint32_t>(state.range(0)));
    auto run = make_run(s.folder->dir(), "");
    for (auto _ : state) {
        auto copy = est::open_work_copy(*run);
        if (!copy) state.SkipWithError("work copy failed");
    }
}
BENCHMARK(BM_WorkCopy)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

// The pages of the full report, as rel01est lays them out, from the copy.
print::Document pages(est::Run& run, xbase::Table& copy) {
    run.selection.xqualpricod = 1;
    run.selection.xqualultcod = 999999;
    run.selection.xquallistagem = "Geral";
    run.selection.xqualpreco = "Compra";
    run.selection.xqualordem = "C";
    print::PrinterInfo printer;
    printer.paper = print::a4();
    est::ReportPrinter pr(run, "* RELATORIO DE ESTOQUE *", est::rel01est_page(),
                          est::rel01est_columns(run), printer);
    pr.begin_copy();
    (void)copy.go_top();
    for (; !copy.eof(); (void)copy.skip()) {
        if (!est::passes_selection(run, copy)) continue;
        est::LEREGESTOQ(run, copy);
        if (pr.page_due()) pr.heading();
        pr.item_line(copy);
        pr.next_row();
    }
    return pr.out().take();
}

void BM_Pages(benchmark::State& state) {
    Stock& s = stock(static_cast<uint32_t>(state.range(0)));
    auto run = make_run(s.folder->dir(), "");
    auto copy = est::open_work_copy(*run);
    size_t n = 0;
    for (auto _ : state) n = pages(*run, *copy).pages.size();
    state.counters["pages"] = static_cast<double>(n);
}
BENCHMARK(BM_Pages)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Pdf(benchmark::State& state) {
    Stock& s = stock(static_cast<uint32_t>(state.range(0)));
    auto run = make_run(s.folder->dir(), "");
    auto copy = est::open_work_copy(*run);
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
