// The IBPT tax table import at the size of a real state table (12,098
// lines, made up in the published form) read, written into a new IMPOSTO
// with its index, checked and renamed into place; the reading alone; and
// beside them SQLite loading the same file into a table with an index on the
// code, the old table replaced in one transaction.
// Run from the release tree: build/release/bench/tax/bench_importax
//
// Fairness notes. SQLite runs in its rollback-journal mode (what a network
// share allows) with synchronous=FULL, its default: like the import, the new
// table survives a power cut once loaded and a load cut short leaves the old
// one. Both read the file from memory with the same line splitting
// (xbase::split_csv_line; SQLite has no CSV reader of its own outside its
// shell); the rates go to SQLite as integers in hundredths, exact as ours.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sqlite3.h>

#include "bench_folder.h"
#include "ibpt_generated.h"
#include "screen/headless.h"
#include "shell/init.h"
#include "tax/ibptax.h"
#include "tax/importax.h"
#include "xbase/csv.h"

namespace fs = std::filesystem;

namespace {

const std::string kTable = est::testing::generated_ibpt(12097);

void BM_ReadIbptax(benchmark::State& state) {
    const std::string& text = kTable;
    for (auto _ : state) {
        est::IbptaxRead r = est::read_ibptax(text);
        benchmark::DoNotOptimize(r.rows.data());
    }
}
BENCHMARK(BM_ReadIbptax)->Unit(benchmark::kMillisecond);

void BM_Importax(benchmark::State& state) {
    fs::path dir;
    try {
        dir = est::bench::new_working_folder("importax");
    } catch (const std::runtime_error& e) {
        return state.SkipWithError(e.what());
    }
    std::ofstream(dir / est::kIbptaxCsv, std::ios::binary) << kTable;
    for (auto _ : state) {
        est::Run run(dir, base::make_fixed_clock(*base::DateTime::parse_iso("2026-12-22T09:00")));
        run.attach_terminal(
            std::make_unique<screen::HeadlessTerminal>(std::vector<screen::ScriptKey>{}));
        est::TaxLoad load = est::load_tax_table(run);
        if (load.result != est::TaxLoad::Result::Loaded) state.SkipWithError("not loaded");
        state.counters["rows"] = load.rows;
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_Importax)->Unit(benchmark::kMillisecond);

void BM_ImportaxSqlite(benchmark::State& state) {
    fs::path dir;
    try {
        dir = est::bench::new_working_folder("importax-sqlite");
    } catch (const std::runtime_error& e) {
        return state.SkipWithError(e.what());
    }
    sqlite3* db = nullptr;
    if (sqlite3_open((dir / "imposto.db").c_str(), &db) != SQLITE_OK)
        return state.SkipWithError("sqlite open");
    auto exec = [&](const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK) return true;
        state.SkipWithError(err ? err : "sqlite");
        sqlite3_free(err);
        return false;
    };
    if (!exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;")) return;
    const std::string& text = kTable;
    uint32_t rows = 0;
    for (auto _ : state) {
        if (!exec("BEGIN; DROP TABLE IF EXISTS imposto; CREATE TABLE imposto (gcodncm TEXT, "
                  "gex TEXT, gtipo TEXT, gdescr TEXT, galiqnac INTEGER, galiqimp INTEGER, "
                  "galiqest INTEGER, galiqmun INTEGER, gvigini TEXT, gvigfim TEXT, gchave TEXT, "
                  "gversao TEXT, gfonte TEXT);"))
            break;
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO imposto VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &ins,
                           nullptr);
        std::vector<std::string> f;
        rows = 0;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t lf = text.find('\n', pos);
            if (lf == std::string::npos) lf = text.size();
            std::string_view line(text.data() + pos, lf - pos);
            pos = lf + 1;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.empty()) continue;
            xbase::split_csv_line(line, &f);
            f.resize(est::kIbptaxColumns);
            for (size_t k = 0; k < est::kIbptaxColumns; ++k) {
                const int col = static_cast<int>(k) + 1;
                if (k >= est::kFirstRateColumn && k < est::kFirstRateColumn + est::kRateColumns) {
                    auto d = base::Decimal::parse_field(f[k]);
                    sqlite3_bind_int64(ins, col, d ? d->rounded(2).scaled_units(2) : 0);
                } else {
                    sqlite3_bind_text(ins, col, f[k].data(), static_cast<int>(f[k].size()),
                                      SQLITE_STATIC);
                }
            }
            if (sqlite3_step(ins) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
            sqlite3_reset(ins);
            ++rows;
        }
        sqlite3_finalize(ins);
        if (!exec("CREATE INDEX indgcncm ON imposto (gcodncm); COMMIT;")) break;
    }
    state.counters["rows"] = rows;
    sqlite3_close(db);
    fs::remove_all(dir);
}
BENCHMARK(BM_ImportaxSqlite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
