// Goods received from the NF-e at the layout's largest invoice: 990 lines
// against a stock of 100,000 items, half the lines found by their GTIN and
// half by the supplier's remembered product codes.
//  - BM_Open990: what opening the invoice costs before the preview shows:
//    the reader, the signature check, the pairings, the matching and the
//    prices (wanted: under 0.3 s);
//  - BM_Book990: the booking of all 990 lines with their journal rows, its
//    plan and the invoice's rows (wanted: under 1 s), a new invoice each time.
// Run from the release tree:
//   build/release/bench/nfe/bench_nfe
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/clock.h"
#include "bench_folder.h"
#include "items/estoque.h"
#include "nfe/nfe_lancamento.h"
#include "nfe/nfe_linhas.h"
#include "nfe/xml/nfe_reader.h"
#include "nfe/xml/nfe_signature.h"
#include "nfe_maker.h"
#include "run/run.h"
#include "run/tables.h"
#include "xbase/index_file.h"
#include "xbase/reindex.h"
#include "xbase/table.h"

namespace fs = std::filesystem;
using base::Decimal;

namespace {

using est::bench::exclusive;
using est::bench::must;

constexpr uint32_t kItems = 100000;
constexpr int kLines = 990;

// GTIN-13 "789" + 9 digits of `n` + its check digit.
std::string gtin_of(uint32_t n) {
    char b[16];
    // Twelve digits as long as `n` stays below 1,000,000,000; a longer number would shift the
    // check digit out of place.
    std::snprintf(b, sizeof b, "789%09u", n);
    std::string s = b;
    int sum = 0;
    // Weights run 1, 3, 1, 3 from the left. For n = 1 the text is 789000000001 and the sum 7 + 24
    // + 9 + 3 = 43, so the check digit is 7. The outer % 10 below turns a 10 into 0 when the sum
    // already ends in 0.
    for (size_t i = 0; i < 12; ++i) sum += (s[i] - '0') * (i % 2 ? 3 : 1);
    return s + std::to_string((10 - sum % 10) % 10);
}

std::unique_ptr<est::Run> run_on(const fs::path& dir) {
    auto r = std::make_unique<est::Run>(
        dir, base::make_fixed_clock(*base::DateTime::parse_iso("2026-12-22T09:00")));
    r->state.estacao = "BENCH";
    r->settings.picnumero.decimals = 3;
    return r;
}

// Both benchmarks work on one such folder: a stock with its indexes, the invoice's text, and the
// supplier's pairings saved beforehand so that opening the invoice finds them.
struct Folder {
    fs::path dir;
    std::string xml;
    Folder() {
        dir = est::bench::new_working_folder("nfe");
        {
            auto t = must(xbase::Table::open(xbase::default_env(), (dir / est::kEstoque).string(),
                                             exclusive()));
            for (uint32_t i = 1; i <= kItems; ++i) {
                t->new_record();
                must(t->set_text(est::kEstat, "1"));
                must(t->set_int(est::kEcodi, i));
                if (i % 2) must(t->set_text(est::kEcodb, gtin_of(i)));
                must(t->set_text(est::kEnome, "ITEM " + std::to_string(i)));
                must(t->set_text(est::kEunid, "UN"));
                must(t->set_decimal(est::kEprco, Decimal::of(3)));
                must(t->set_decimal(est::kEpclu, Decimal::of(40)));
                must(t->write());
            }
            xbase::FunctionRegistry none;
            // The rows were written with no index attached, so the index files are built here in
            // one go, while the table is still open exclusively. The enclosing block then closes
            // it before a run uses the folder.
            for (const est::IndexDef& d : est::estoque_indexes())
                must(xbase::reindex(*t, (dir / (std::string(d.file) + est::kIndexExt)).string(),
                                    d.expression, none));
        }
        est::testing::MakerNfe n;
        std::vector<est::NfeMatch> pairs;
        for (int i = 0; i < kLines; ++i) {
            est::testing::MakerLine l;
            const uint32_t item = static_cast<uint32_t>(i * 97 + 1);  // odd items have bar codes
            l.cprod = "P" + std::to_string(i);
            l.xprod = "PRODUTO " + std::to_string(i);
            if (i % 2 == 0) {
                l.cean = l.ceantrib = gtin_of(item);
            }
            l.qcom = "2.0000";
            l.vuncom = "4.50";
            n.lines.push_back(l);
            est::NfeMatch m;
            if (i % 2) {
                m.como = est::NfeComo::Escolha;
                m.codigo = Decimal::of(item + 1);
                m.remember = true;
            }
            // Even lines push an untouched match too, which keeps `pairs` in step with the
            // invoice's lines.
            pairs.push_back(m);
        }
        xml = est::testing::make_nfe(n);
        auto r = run_on(dir);
        est::NfeRead read = est::read_nfe(xml, {});
        if (!read.ok()) throw std::runtime_error("the invoice was refused");
        if (!est::save_pairings(*r, *read.invoice, pairs)) throw std::runtime_error("pairings");
    }
    ~Folder() { fs::remove_all(dir); }
};

Folder& folder() {
    // Built at the first call, before the timed loop, and kept for later calls, as the library may
    // call a benchmark function several times.
    static Folder f;
    return f;
}

// `ms` and `ps` run parallel to `inv.lines`: index i is the same line in all three.
struct Opened {
    est::NfeInvoice inv;
    std::vector<est::NfeMatch> ms;
    std::vector<est::NfePreco> ps;
};

// The steps depend on each other: the pairings are looked up by the invoice's issuer, the matching
// needs the pairings, and the price needs the factor of the match. A failure throws, so no
// shortened run is timed.
Opened open_invoice(est::Run& r, xbase::Table& t, const std::string& xml) {
    Opened o;
    est::NfeRead read = est::read_nfe(xml, {});
    if (!read.ok()) throw std::runtime_error("refused");
    if (est::check_nfe_signature(xml).resultado != est::NfeAssinatura::Conferida)
        throw std::runtime_error("signature");
    o.inv = std::move(*read.invoice);
    est::NfePares pares;
    if (!est::load_pairings(r, o.inv.emitente(), pares)) throw std::runtime_error("pairings");
    o.ms = est::match_lines(r, t, o.inv, pares);
    for (size_t i = 0; i < o.ms.size(); ++i) {
        if (!o.ms[i].booked()) throw std::runtime_error("a line without its item");
        o.ps.push_back(est::nfe_price(o.inv.lines[i], o.ms[i].fator, 3));
    }
    return o;
}

std::unique_ptr<xbase::Table> stock(est::Run& r) {
    std::vector<std::string> set(est::index_set_movements().begin(),
                                 est::index_set_movements().end());
    auto t = est::open_table(r, est::kEstoque, set, {xbase::OpenMode::Shared, false});
    if (!t) throw std::runtime_error("ESTOQUE");
    return t;
}

void BM_Open990(benchmark::State& state) {
    Folder& f = folder();
    auto r = run_on(f.dir);
    for (auto _ : state) {
        // Opened inside the loop, so the time includes opening the table and its indexes.
        auto t = stock(*r);
        Opened o = open_invoice(*r, *t, f.xml);
        benchmark::DoNotOptimize(o.ps.size());
    }
}
BENCHMARK(BM_Open990)->Unit(benchmark::kMillisecond);

void BM_Book990(benchmark::State& state) {
    Folder& f = folder();
    auto r = run_on(f.dir);
    auto t = stock(*r);
    Opened o = open_invoice(*r, *t, f.xml);
    t.reset();
    // Made once before the loop and reused, since only the invoice's key changes between
    // iterations.
    const est::NfePlan plan = est::make_plan(o.ms, o.ps, o.inv, est::NfeCusto::Aquisicao);
    int k = 0;
    for (auto _ : state) {
        est::NfeInvoice inv = o.inv;
        // A new invoice each time (another key): the same lines booked again.
        std::string n = std::to_string(++k);
        // The counter overwrites the tail and the key stays 44 characters long: for 3, the first
        // 43 characters and "3".
        inv.chave = inv.chave.substr(0, 44 - n.size()) + n;
        est::NfeLancamento l = est::book_nfe(*r, inv, plan);
        if (l.como != est::NfeLancado::Feito) throw std::runtime_error("not booked");
    }
}
// Iterations are fixed because each one leaves its bookings in the shared folder, so the data
// grows as it runs.
BENCHMARK(BM_Book990)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
