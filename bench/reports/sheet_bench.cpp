// The stock report on a spreadsheet printer, and a spreadsheet job's memory:
//   BM_StockReportSheet/xlsx|csv  rel01est from the selection form to the
//                                 .xlsx (.csv) job over 100,000 items
//   BM_SheetRows                  1,000,000 rows of the stock report's 8
//                                 columns straight into an .xlsx job; its
//                                 counter peak_rss_mb is the process's peak
//                                 resident memory (run it alone:
//                                 --benchmark_filter=BM_SheetRows)
// Run from the release tree: build/release/bench/reports/bench_sheets
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <random>
#include <string>

#include "base/decimal.h"
#include "generated_stock.h"
#include "items/estoque.h"
#include "print/sheet.h"
#include "reports/rel01est.h"
#include "run_fixture.h"
#include "scratch_dir.h"
#include "shell/profile.h"
#include "xbase/table.h"

using base::Decimal;
using est::testing::make_run;

namespace {

// Rewrites the working folder's profile file with `format` as its first printer's format. The
// change stays on disk for whatever next reads that folder. A failed load or save throws, and so
// does a profile with no printers, through `at(0)`.
void printer_format(const est::testing::TestFolder& f, const std::string& format) {
    const std::string path = f.file(est::kProfileFile);
    est::ProfileLoad l = est::load_profile(path);
    if (!l.profile) throw std::runtime_error(l.error);
    l.profile->printers.at(0).format = format;
    if (std::string err = est::save_profile(path, *l.profile); !err.empty())
        throw std::runtime_error(err);
}

const std::string kKeys = "{TAB}{TAB}{TAB}{TAB}{TAB}{TAB}{TAB}{ENTER}{ENTER}{ENTER}I{ENTER}";

void BM_StockReportSheet(benchmark::State& state, const char* format) {
    auto& s = est::bench::generated_stock(100000, 7, est::bench::stock_report_item);
    // Both formats get the same folder, since generated_stock() keeps one per size, so each case
    // must set its own format before its first run.
    printer_format(*s.folder, format);
    for (auto _ : state) {
        auto run = make_run(s.folder->dir(), kKeys);
        est::rel01est(*run);
        // Only the deletion is off the clock; making the run is timed with the report.
        state.PauseTiming();
        est::bench::clear_prints(*s.folder);
        state.ResumeTiming();
    }
    // Three iterations count as 300,000 items, divided by the measured time.
    state.counters["items/s"] = benchmark::Counter(
        100000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_StockReportSheet, xlsx, "xlsx")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_StockReportSheet, csv, "csv")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SheetRows(benchmark::State& state) {
    zz_test::ScratchDir dir("sheetbench");
    print::FilePrinter p;
    p.name = "Planilha";
    p.folder = (dir.path() / "impressos").string();
    p.format = print::JobFormat::Xlsx;
    print::SheetSpec spec;
    spec.title = "* RELATORIO DE ESTOQUE *";
    // The order here is the order of the cells in each row below; counted from 0, VALOR DO ITEM is
    // column 7, where the summary puts the total.
    spec.columns = {{"CODIGO"},
                    {"PRODUTO"},
                    {"UNIDADE"},
                    {"FORNECEDOR"},
                    {"PR.COMPRA", print::SheetKind::Number, 2, true},
                    {"ULT.PRECO", print::SheetKind::Date, 0, false, true},
                    {"QTDE", print::SheetKind::Number},
                    {"VALOR DO ITEM", print::SheetKind::Number, 2, true}};
    const auto n = static_cast<uint32_t>(state.range(0));
    std::mt19937 rng(7);
    const auto& words = est::bench::item_words();
    for (auto _ : state) {
        auto job = print::open_sheet_job(p, spec);
        if (!job) {
            state.SkipWithError("no job");
            return;
        }
        // Starts again with each job, so the summary adds up that job's rows alone.
        Decimal total;
        for (uint32_t i = 1; i <= n; ++i) {
            // Drawn in hundredths, so 12345 is 123.45; it is a random figure, not price times
            // quantity. The dates below keep to days 1 to 28, valid in every month, because the
            // result of ymd() is dereferenced unchecked.
            const Decimal value = Decimal::units(rng() % 100000000, 2);
            total += value;
            (*job)->row({std::to_string(i), words[rng() % 20] + " " + std::to_string(i),
                         std::string("UN"), words[rng() % 20], Decimal::units(rng() % 1000000, 2),
                         *base::Date::ymd(2026, 1 + rng() % 12, 1 + rng() % 28),
                         Decimal::of(rng() % 1000), value});
        }
        (*job)->summary({{7, total, true}});
        // Finishing the job is still timed; the clock stops after it.
        if (!(*job)->finish()) state.SkipWithError("finish failed");
        state.PauseTiming();
        std::filesystem::remove_all(p.folder);
        state.ResumeTiming();
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux gives ru_maxrss in kilobytes, so 204800 shows as 200. It is a high-water mark for the
    // whole process and never falls.
    state.counters["peak_rss_mb"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}
// The smaller size goes first, so its peak is not raised by the larger one's.
BENCHMARK(BM_SheetRows)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
