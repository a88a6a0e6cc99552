// The report benchmarks' stock: a scratch working folder whose stock table
// holds `n` generated items, made once per size and run of the benchmark
// program, and the clearing of the file printer's output between runs.
#pragma once

#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "base/date.h"
#include "base/decimal.h"
#include "items/estoque.h"
#include "print/page.h"
#include "reports/pagina.h"
#include "reports/relatorio.h"
#include "run_fixture.h"
#include "xbase/table.h"

namespace est::bench {

// Words item names and suppliers are made of (Windows-1252, accents among them).
inline const std::vector<std::string>& item_words() {
    static const std::vector<std::string> k = [] {  // immutable after first use
        std::vector<std::string> w;
        for (const char* word :
             {"ARROZ",   "FEIJAO", "AÇÚCAR",   "CAFÉ",    "ÓLEO",     "MASSA",    "FARINHA",
              "LEITE",   "PÃO",    "QUEIJO",   "IOGURTE", "SUCO",     "SABÃO",    "ÁGUA",
              "ESPONJA", "PAPEL",  "SABONETE", "XAMPU",   "BISCOITO", "CHOCOLATE"})
            w.push_back(base::W(word));
        return w;
    }();
    return k;
}

// An item of the stock report's benchmarks beyond its status and code: a
// name of two words and a number, a supplier, a purchase price and its
// date, a quantity.
inline void stock_report_item(xbase::Table& w, uint32_t /*code*/, std::mt19937& rng) {
    const auto& words = item_words();
    (void)w.set_text(
        kEnome, words[rng() % 20] + " " + words[rng() % 20] + " " + std::to_string(rng() % 100000));
    (void)w.set_text(kEunid, "UN");
    (void)w.set_text(kEforn, words[rng() % 20]);
    (void)w.set_decimal(kEprco, base::Decimal::units(rng() % 1000000, 2));
    (void)w.set_date(kEdtco, *base::Date::ymd(2026, 1 + rng() % 12, 1 + rng() % 28));
    (void)w.set_decimal(kEqtde, base::Decimal::units(rng() % 100000, 3));
}

// Sets item `code`'s fields beyond ESTAT and ECODI in the record buffer.
using FillItem = std::function<void(xbase::Table& stock, uint32_t code, std::mt19937& rng)>;

struct GeneratedStock {
    std::unique_ptr<testing::TestFolder> folder;
    GeneratedStock(uint32_t n, unsigned seed, const FillItem& fill) {
        folder = std::make_unique<testing::TestFolder>(false);
        xbase::TableOptions o;
        o.mode = xbase::OpenMode::Exclusive;
        auto t = xbase::Table::open(xbase::default_env(), folder->file(kEstoque), o);
        if (!t) throw std::runtime_error(t.status().to_string());
        table = std::move(t).value();
        std::mt19937 rng(seed);
        for (uint32_t i = 1; i <= n; ++i) {
            table->new_record();
            (void)table->set_text(kEstat, "1");
            (void)table->set_int(kEcodi, i);
            fill(*table, i, rng);
            (void)table->write();
        }
    }
    // Open for exclusive use while the folder is made, closed once made.
    std::unique_ptr<xbase::Table> table;
};

// The stock of `n` items, made at the first call for that size (one `fill`
// per benchmark program); `finish` runs on the new folder's open stock
// table before it is closed.
inline GeneratedStock& generated_stock(
    uint32_t n, unsigned seed, const FillItem& fill,
    const std::function<void(GeneratedStock&)>& finish = nullptr) {
    static std::map<uint32_t, std::unique_ptr<GeneratedStock>> made;
    auto& s = made[n];
    if (!s) {
        s = std::make_unique<GeneratedStock>(n, seed, fill);
        if (finish) finish(*s);
        s->table.reset();
    }
    return *s;
}

// The process's peak resident memory since the last reset_peak_rss(), in
// megabytes (VmHWM). The reset leaves out what came before: the working
// folder's making, whose password hashing alone takes 64 MB, and the heap
// the stock's generation freed (given back first, as a fresh process
// would not have it).
inline double status_mb(const char* key) {
    std::ifstream in("/proc/self/status");
    const std::string k = key;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(k, 0) == 0) return std::stod(line.substr(k.size())) / 1024.0;
    return -1;
}
inline void reset_peak_rss() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}
inline double peak_rss_mb() {
    return status_mb("VmHWM:");
}
// Resident memory now, in megabytes.
inline double rss_mb() {
    return status_mb("VmRSS:");
}

// Where the page-building benchmarks send a report's pages: each is
// counted, with its text runs, and let go, as a printer's job takes them
// one at a time, without the cost of writing them anywhere.
struct DroppedPages final : print::PageSink {
    size_t pages = 0;
    size_t runs = 0;
    void page(print::Page p) override {
        ++pages;
        runs += p.text.size();
    }
};

// A report's pages from its work copy, as the program prints them on an A4
// page printer: given to `sink` as they are made (nothing returned), or,
// without one, kept and returned.
inline print::Document report_pages(est::Run& run, xbase::Table& copy, est::ItemReport& rep,
                                    print::PageSink* sink = nullptr) {
    print::PrinterInfo printer;
    printer.paper = print::a4();
    est::ReportPrinter pr(run, rep.title, rep.page, rep.columns, printer);
    pr.on_full = rep.on_full;
    if (sink)
        pr.send_pages_to(sink);
    else
        pr.keep_pages();
    est::print_report_copy(run, rep, pr, copy, nullptr);
    if (sink) {
        (void)pr.end_copy();
        return {};
    }
    return pr.out().take();
}

inline void clear_prints(const testing::TestFolder& f) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(f.file("impressos"), ec))
        std::filesystem::remove(e.path(), ec);
}

}  // namespace est::bench
