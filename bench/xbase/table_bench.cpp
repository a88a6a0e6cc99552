// Benchmarks of the table layer on a generated stock table (the item record
// of ESTOQUE), 100,000 and 1,000,000 items, beside the same operations in
// SQLite on the same rows. Run from the release tree:
//   build/release/bench/xbase/bench_xbase_table --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
// The tables are generated in a scratch folder once per run (a few seconds).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "../../tests/xbase/test_util.h"
#include "base/decimal.h"
#include "xbase/table.h"

using namespace xbase;
using base::Decimal;

namespace {

// Used for each open after make_table, which sets its own exclusive mode. The mode is left at its
// default here.
TableOptions shared_opts() {
    TableOptions o;
    o.retry_ms = 2000;
    return o;
}

// Each value is computed from the record number alone, so the same n gives the same rows in every
// run. Failed writes abort, because a short table would make the timings meaningless.
void fill(Table& t, uint32_t n) {
    const int codi = t.field_index("ecodi"), nome = t.field_index("enome"),
              grup = t.field_index("egrup"), prve = t.field_index("eprve"),
              qtde = t.field_index("eqtde"), estat = t.field_index("estat");
    // For i = 97 the name ends in 768143 (97 * 7919), the group is G47 and both decimals hold 97
    // units, at scale 2 and 3. Above i = 542362 the product wraps at 2^32, which unsigned
    // arithmetic defines, so the names stay repeatable.
    for (uint32_t i = 1; i <= n; ++i) {
        t.new_record();
        (void)t.set_text(estat, "1");
        (void)t.set_int(codi, i);
        (void)t.set_text(nome, "PRODUTO NUMERO " + std::to_string(i * 7919 % 1000003));
        (void)t.set_text(grup, "G" + std::to_string(i % 50));
        (void)t.set_decimal(prve, Decimal::units(i % 100000, 2));
        (void)t.set_decimal(qtde, Decimal::units(i % 7777, 3));
        if (!t.write()) std::abort();
        // The mark goes on the record just written. Of 100,000 records 1,030 end up deleted, which
        // gives the scans something to filter out.
        if (i % 97 == 0 && !t.set_deleted(true)) std::abort();
    }
}

// The table handle is local, so it is gone before make_sqlite opens the same file with the shared
// options. The count in the name keeps both sizes apart in one folder.
std::string make_table(const std::string& dir, uint32_t n) {
    std::string p = dir + "/ESTOQUE" + std::to_string(n) + ".DBF";
    TableOptions o;
    o.mode = OpenMode::Exclusive;
    auto t = Table::create(default_env(), p, xbase_test::stock_fields(), o, true);
    if (!t) std::abort();
    fill(**t, n);
    return p;
}

void exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", err);
        std::abort();
    }
}

// The same rows in SQLite: one column per field, numbers as text-exact
// INTEGER/REAL the way a SQLite application would keep them.
std::string make_sqlite(const std::string& dir, const std::string& dbf, uint32_t n) {
    std::string p = dir + "/estoque" + std::to_string(n) + ".sqlite";
    std::filesystem::remove(p);
    sqlite3* db;
    sqlite3_open(p.c_str(), &db);
    auto fields = xbase_test::stock_fields();
    std::string cols, marks;
    // Columns and marks grow in the same field order, so the n-th mark belongs to the n-th field.
    // Three fields give "?, ?, ?".
    for (const Field& f : fields) {
        cols += (cols.empty() ? "" : ", ") + f.name + (f.type == 'N' ? " NUMERIC" : " TEXT");
        marks += marks.empty() ? "?" : ", ?";
    }
    // WAL mode is stored in the database file and holds for later connections; synchronous belongs
    // to this connection, so open_sqlite sets it again.
    exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    exec(db, "CREATE TABLE estoque (id INTEGER PRIMARY KEY, deleted INTEGER, " + cols + ")");
    auto t = Table::open(default_env(), dbf, shared_opts());
    if (!t) std::abort();
    sqlite3_stmt* ins;
    // Preparing needs the table to exist, so this follows the CREATE TABLE.
    sqlite3_prepare_v2(db, ("INSERT INTO estoque VALUES (?, ?, " + marks + ")").c_str(), -1, &ins,
                       nullptr);
    // One transaction holds all the inserts; without it each row would be a commit of its own.
    exec(db, "BEGIN");
    // The loop ends at the end of the table or at the first failed move. The deleted mark becomes
    // a column, on which sqlite_scan and sqlite_copy filter.
    for (Status s = (*t)->go_top(); s && !(*t)->eof(); s = (*t)->skip(1)) {
        sqlite3_bind_int64(ins, 1, (*t)->recno());
        sqlite3_bind_int(ins, 2, (*t)->deleted());
        for (int i = 0; i < (*t)->field_count(); ++i) {
            std::string v = (*t)->get_text(i);
            // Parameters count from 1 and the first two are id and deleted, so field 0 binds to 3.
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since v dies with each pass. NUMERIC
            // columns turn number text into numbers as it is stored.
            sqlite3_bind_text(ins, i + 3, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        }
        sqlite3_step(ins);
        // A statement must be reset before its parameters can be bound again.
        sqlite3_reset(ins);
    }
    exec(db, "COMMIT");
    // Finalized before the close, because sqlite3_close refuses while a statement is still open.
    sqlite3_finalize(ins);
    sqlite3_close(db);
    (void)n;
    return p;
}

// n is the count at generation. The append benchmarks add rows without changing it, so the updates
// keep choosing among the generated rows.
struct Tables {
    std::string dbf, sqlite;
    uint32_t n;
};

// Opening and the field lookup stay outside the timed loop; each iteration walks the table again
// from the top.
void full_scan(benchmark::State& st, const Tables& tb) {
    auto t = Table::open(default_env(), tb.dbf, shared_opts());
    // Matches the WHERE deleted = 0 of sqlite_scan.
    t.value()->set_hide_deleted(true);
    const int q = (*t)->field_index("eqtde");
    for (auto _ : st) {
        Decimal sum;
        for (Status s = (*t)->go_top(); s && !(*t)->eof(); s = (*t)->skip(1))
            sum += (*t)->get_decimal(q);
        benchmark::DoNotOptimize(sum);
    }
    // Counts the generated records, deleted ones included, on both sides alike.
    st.SetItemsProcessed(st.iterations() * tb.n);
}

void update_non_key(benchmark::State& st, const Tables& tb) {
    auto t = Table::open(default_env(), tb.dbf, shared_opts());
    const int q = (*t)->field_index("eqtde");
    // The same seed as in sqlite_update, so both sides touch the same sequence of records.
    std::mt19937 rng(7);
    for (auto _ : st) {
        // Record numbers start at 1, so the range is 1 to tb.n.
        uint32_t n = 1 + rng() % tb.n;
        // The order matters: go_to must land on the record before get_decimal reads the quantity
        // that is raised by one.
        if (!(*t)->go_to(n) || !(*t)->set_decimal(q, (*t)->get_decimal(q) + Decimal::of(1)) ||
            !(*t)->write())
            std::abort();
    }
}

// The new records stay in the file, so benchmarks that run later on this table see a longer one.
// The code starts again at 1 on each call and wraps to 0 at 999999, so it keeps to six digits.
void append(benchmark::State& st, const Tables& tb) {
    auto t = Table::open(default_env(), tb.dbf, shared_opts());
    const int c = (*t)->field_index("ecodi"), nm = (*t)->field_index("enome");
    uint32_t code = 0;
    for (auto _ : st) {
        (*t)->new_record();
        (void)(*t)->set_int(c, ++code % 999999);
        (void)(*t)->set_text(nm, "NOVO PRODUTO");
        if (!(*t)->write()) std::abort();
    }
}

void copy_live(benchmark::State& st, const Tables& tb) {
    auto t = Table::open(default_env(), tb.dbf, shared_opts());
    // Every iteration writes to the same path, and the last copy is removed after the timing.
    std::string dest = tb.dbf + ".copy.dbf";
    for (auto _ : st)
        if (!(*t)->copy_to(dest)) std::abort();
    std::filesystem::remove(dest);
    st.SetItemsProcessed(st.iterations() * tb.n);
}

// The caller closes the connection, after finalizing its statements.
sqlite3* open_sqlite(const Tables& tb) {
    sqlite3* db;
    sqlite3_open(tb.sqlite.c_str(), &db);
    exec(db, "PRAGMA synchronous=NORMAL;");
    return db;
}

void sqlite_scan(benchmark::State& st, const Tables& tb) {
    sqlite3* db = open_sqlite(tb);
    sqlite3_stmt* q;
    // Prepared once outside the loop, so the timing holds the stepping and not the SQL parsing.
    sqlite3_prepare_v2(db, "SELECT eqtde FROM estoque WHERE deleted = 0", -1, &q, nullptr);
    for (auto _ : st) {
        double sum = 0;  // the SQLite side sums doubles: it has no exact decimals
        while (sqlite3_step(q) == SQLITE_ROW) sum += sqlite3_column_double(q, 0);
        sqlite3_reset(q);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    st.SetItemsProcessed(st.iterations() * tb.n);
}

void sqlite_update(benchmark::State& st, const Tables& tb) {
    sqlite3* db = open_sqlite(tb);
    sqlite3_stmt* q;
    sqlite3_prepare_v2(db, "UPDATE estoque SET eqtde = eqtde + 1 WHERE id = ?", -1, &q, nullptr);
    std::mt19937 rng(7);
    for (auto _ : st) {  // autocommit: one transaction per update, as one write per update above
        sqlite3_bind_int64(q, 1, 1 + rng() % tb.n);
        if (sqlite3_step(q) != SQLITE_DONE) std::abort();
        sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
}

void sqlite_append(benchmark::State& st, const Tables& tb) {
    sqlite3* db = open_sqlite(tb);
    sqlite3_stmt* q;
    // The id is left out, so SQLite assigns the next one; the columns not named stay NULL.
    sqlite3_prepare_v2(db,
                       "INSERT INTO estoque (deleted, ecodi, enome) VALUES (0, ?, 'NOVO PRODUTO')",
                       -1, &q, nullptr);
    uint32_t code = 0;
    for (auto _ : st) {
        sqlite3_bind_int(q, 1, static_cast<int>(++code % 999999));
        if (sqlite3_step(q) != SQLITE_DONE) std::abort();
        sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
}

void sqlite_copy(benchmark::State& st, const Tables& tb) {
    sqlite3* db = open_sqlite(tb);
    for (auto _ : st) {
        // Clears the copy of the iteration before, so the CREATE can succeed; this drop is part of
        // the timed work.
        exec(db, "DROP TABLE IF EXISTS copia");
        exec(db, "CREATE TABLE copia AS SELECT * FROM estoque WHERE deleted = 0");
    }
    exec(db, "DROP TABLE IF EXISTS copia");
    sqlite3_close(db);
    st.SetItemsProcessed(st.iterations() * tb.n);
}

}  // namespace

// All tables are built before any benchmark runs, and the process id in the folder name keeps
// parallel runs apart. An abort leaves the folder behind.
int main(int argc, char** argv) {
    // Takes the library's own flags out of argv.
    benchmark::Initialize(&argc, argv);
    std::string dir =
        (std::filesystem::temp_directory_path() / ("zz_bench_xbase_" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(dir);
    std::vector<Tables> sets;
    for (uint32_t n : {100000u, 1000000u}) {
        std::string dbf = make_table(dir, n);
        sets.push_back({dbf, make_sqlite(dir, dbf, n), n});
    }
    // By default benchmarks run in the order of registration, so the appends come after the scans
    // and updates of their size and before the copies. Whole-table work is shown in milliseconds,
    // single-record work in the default unit.
    for (const Tables& tb : sets) {
        std::string s = "/" + std::to_string(tb.n);
        benchmark::RegisterBenchmark(("dbf_full_scan" + s).c_str(), full_scan, tb)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("sqlite_full_scan" + s).c_str(), sqlite_scan, tb)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("dbf_update_non_key" + s).c_str(), update_non_key, tb);
        benchmark::RegisterBenchmark(("sqlite_update_non_key" + s).c_str(), sqlite_update, tb);
        benchmark::RegisterBenchmark(("dbf_append" + s).c_str(), append, tb);
        benchmark::RegisterBenchmark(("sqlite_append" + s).c_str(), sqlite_append, tb);
        benchmark::RegisterBenchmark(("dbf_copy_live" + s).c_str(), copy_live, tb)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("sqlite_copy_live" + s).c_str(), sqlite_copy, tb)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
