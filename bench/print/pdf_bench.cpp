// A long report to PDF: 200 pages of 90 rows at 7 points, each row an item
// line of the stock report's width (about 130 columns).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "print/grid_dump.h"
#include "print/pdf.h"
#include "print/printout.h"

namespace {

print::Document long_report(int pages, int rows) {
    print::Printout p(print::letter());
    // A formatted row is 127 columns, as no value exceeds its field, so 160 bytes leave room for
    // the terminating zero.
    char line[160];
    for (int pg = 0; pg < pages; ++pg) {
        // Set again for each page, because the rows leave the size at 7.
        p.set_size(10);
        p.say(2, 30, "MERCEARIA EXEMPLO LTDA");
        p.say(4, 83, "Pag. " + std::to_string(pg + 1));
        p.set_size(7);
        for (int r = 0; r < rows; ++r) {
            // The numbering runs on across pages: with 90 rows a page, the second page starts at 1
            // * 90 + 0 + 1 = 91 and page 200 ends at 18,000.
            int code = pg * rows + r + 1;
            std::snprintf(line, sizeof line, "%6d   %-40s   %-12s   %-18s  %9s   %8s  %4d  %12s",
                          code, "PRODUTO DE TESTE COM NOME COMPRIDO", "UNIDADE", "FORNECEDOR",
                          "1.234,56", "01/12/26", code % 1000, "1.234.567,89");
            p.say(4 + r, 0, line);
        }
        p.eject();
    }
    return p.take();
}

void BM_ReportToPdf(benchmark::State& state) {
    // Built outside the loop, so the time is for rendering alone.
    print::Document doc = long_report(200, 90);
    size_t bytes = 0;
    for (auto _ : state) {
        auto pdf = print::render_pdf(doc);
        if (!pdf) state.SkipWithError(pdf.status().to_string().c_str());
        bytes = pdf.value().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["kB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_ReportToPdf)->Unit(benchmark::kMillisecond);

void BM_ReportToGridDump(benchmark::State& state) {
    print::Document doc = long_report(200, 90);
    for (auto _ : state) benchmark::DoNotOptimize(print::grid_dump(doc));
}
BENCHMARK(BM_ReportToGridDump)->Unit(benchmark::kMillisecond);

// Here the building itself is timed, the step the other two benchmarks leave out of their loops.
void BM_BuildReport(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(long_report(200, 90));
}
BENCHMARK(BM_BuildReport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
