// The PDF writer against PDF libraries of Debian on the same pages: stock
// report lines of seven runs each (code, name, unit, supplier, price, date,
// quantity) at 7 points on A4, 89 lines a page, every glyph on its grid
// cell (0.6 em), Liberation Mono embedded.
//   BM_Cairo    print::PdfWriter (cairo), page by page into a file
//   BM_Haru     libharu: text content streams by HPDF_Page_TextOut, the
//               font subset embedded; the whole document is held until
//               HPDF_SaveToFile
//   BM_Podofo   PoDoFo's streamed document: each page written as it ends,
//               the font subset at the end
// Each writes to a file in the temporary folder, under the program's heap
// policy (base::keep_freed_heap); peak_MB is the process's
// resident peak during the benchmark (VmHWM after a reset), which shows
// whether the writer holds the pages.
// Run from the release tree: build/release/bench/print/bench_pdf_writers
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <hpdf.h>
#include <malloc.h>
#include <podofo/podofo.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/heap.h"
#include "print/font.h"
#include "print/page.h"
#include "print/pdf.h"

namespace {

constexpr int kRowsPerPage = 89;
constexpr double kSize = 7;
const print::Paper kPaper = print::a4();

struct Run {
    int column;
    std::string text;
};

// Line `n` of the report as its runs.
std::vector<Run> line(uint32_t n) {
    uint32_t x = n * 2654435761u + 12345u;
    auto next = [&] { return x = x * 1103515245u + 12345u; };
    char code[16], name[48], price[16], date[16], qty[16];
    std::snprintf(code, sizeof code, "%6u", n % 1000000);
    std::snprintf(name, sizeof name, "ARROZ FEIJAO %05u", next() % 100000);
    std::snprintf(price, sizeof price, "%6u,%02u", next() % 9999, next() % 100);
    std::snprintf(date, sizeof date, "%02u/%02u/26", next() % 28 + 1, next() % 12 + 1);
    std::snprintf(qty, sizeof qty, "%8u,%03u", next() % 99999, next() % 1000);
    return {{0, code},   {9, name},   {51, "UN"}, {64, "FORNECEDOR"},
            {88, price}, {100, date}, {112, qty}};
}

double x_of(int column) {
    return 18 + column * print::kColumnEm * kSize;
}
// Top of row `row` from the paper's top.
double top_of(int row) {
    return 18 + row * print::kRowEm * kSize;
}

std::string scratch(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

double status_mb(const char* key) {
    std::ifstream in("/proc/self/status");
    const std::string k = key;
    for (std::string l; std::getline(in, l);)
        if (l.rfind(k, 0) == 0) return std::stod(l.substr(k.size())) / 1024.0;
    return -1;
}
void reset_peak() {
    base::keep_freed_heap();  // the program's heap policy, for every writer
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

void counters(benchmark::State& state, const std::string& path) {
    state.counters["peak_MB"] = status_mb("VmHWM:");
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["lines/s"] = benchmark::Counter(
        static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
    std::filesystem::remove(path);
}

void BM_Cairo(benchmark::State& state) {
    const auto lines = static_cast<uint32_t>(state.range(0));
    const std::string path = scratch("bench-cairo.pdf");
    reset_peak();
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::string buf;
        auto flush = [&] {
            if (::write(fd, buf.data(), buf.size()) != static_cast<ssize_t>(buf.size()))
                state.SkipWithError("write");
            buf.clear();
        };
        print::Document header;
        header.paper = kPaper;
        print::PdfWriter w(header, {}, [&](const char* d, size_t n) {
            buf.append(d, n);
            if (buf.size() >= 256 * 1024) flush();
            return base::Status::ok();
        });
        for (uint32_t n = 0; n < lines;) {
            print::Page page;
            for (int r = 0; r < kRowsPerPage && n < lines; ++r, ++n)
                for (Run& run : line(n)) {
                    print::TextRun t;
                    t.x = x_of(run.column);
                    t.y = top_of(12 + r);
                    t.size = kSize;
                    t.text = std::move(run.text);
                    page.text.push_back(std::move(t));
                }
            if (!w.page(page)) state.SkipWithError("page");
        }
        if (!w.finish()) state.SkipWithError("finish");
        flush();
        ::close(fd);
    }
    counters(state, path);
}

void on_haru_error(HPDF_STATUS, HPDF_STATUS, void* failed) {
    *static_cast<bool*>(failed) = true;
}

void BM_Haru(benchmark::State& state) {
    const auto lines = static_cast<uint32_t>(state.range(0));
    const std::string path = scratch("bench-haru.pdf");
    const std::string font_file = print::match_grid_font().file;
    reset_peak();
    for (auto _ : state) {
        bool failed = false;
        HPDF_Doc pdf = HPDF_New(on_haru_error, &failed);
        HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
        const char* name = HPDF_LoadTTFontFromFile(pdf, font_file.c_str(), HPDF_TRUE);
        HPDF_Font font = HPDF_GetFont(pdf, name, "CP1252");
        // Liberation Mono's advance is 1229/2048 em; the grid's is 0.6 em.
        const double tc = (print::kColumnEm - 1229.0 / 2048.0) * kSize;
        for (uint32_t n = 0; n < lines && !failed;) {
            HPDF_Page page = HPDF_AddPage(pdf);
            HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(kPaper.width_pt));
            HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(kPaper.height_pt));
            HPDF_Page_BeginText(page);
            HPDF_Page_SetFontAndSize(page, font, kSize);
            HPDF_Page_SetCharSpace(page, static_cast<HPDF_REAL>(tc));
            for (int r = 0; r < kRowsPerPage && n < lines; ++r, ++n) {
                const double base = kPaper.height_pt - top_of(12 + r) - print::kBaselineEm * kSize;
                for (const Run& run : line(n))
                    HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(x_of(run.column)),
                                      static_cast<HPDF_REAL>(base), run.text.c_str());
            }
            HPDF_Page_EndText(page);
        }
        HPDF_SaveToFile(pdf, path.c_str());
        HPDF_Free(pdf);
        if (failed) state.SkipWithError("libharu failed");
    }
    counters(state, path);
}

void BM_Podofo(benchmark::State& state) {
    using namespace PoDoFo;
    const auto lines = static_cast<uint32_t>(state.range(0));
    const std::string path = scratch("bench-podofo.pdf");
    reset_peak();
    for (auto _ : state) {
        PdfStreamedDocument doc(path.c_str());
        PdfFont* font =
            doc.CreateFontSubset(print::match_grid_font().family.c_str(), false, false, false,
                                 PdfEncodingFactory::GlobalWinAnsiEncodingInstance());
        if (font == nullptr) {
            state.SkipWithError("no font");
            break;
        }
        font->SetFontSize(static_cast<float>(kSize));
        // In hundredths of the font size.
        font->SetFontCharSpace(static_cast<float>((print::kColumnEm - 1229.0 / 2048.0) * 100));
        for (uint32_t n = 0; n < lines;) {
            PdfPage* page = doc.CreatePage(PdfRect(0, 0, kPaper.width_pt, kPaper.height_pt));
            PdfPainter painter;
            painter.SetPage(page);
            painter.SetFont(font);
            for (int r = 0; r < kRowsPerPage && n < lines; ++r, ++n) {
                const double base = kPaper.height_pt - top_of(12 + r) - print::kBaselineEm * kSize;
                for (const Run& run : line(n))
                    painter.DrawText(x_of(run.column), base, PdfString(run.text.c_str()));
            }
            painter.FinishPage();
        }
        doc.Close();
    }
    counters(state, path);
}

BENCHMARK(BM_Cairo)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Haru)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Podofo)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
