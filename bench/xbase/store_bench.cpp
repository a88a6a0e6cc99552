// The table store with its index files, on a generated stock table (the
// ESTOQUE item record, its six index files), 100,000 and 1,000,000 items,
// beside SQLite doing the same on the same rows. Run from the release tree:
//
//   build/release/bench/xbase/bench_store --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
//   ZZ_BENCH_SIZES=100000 build/release/bench/xbase/bench_store ...   (one size)
//
// The data is generated in a scratch folder under the system's temporary
// folder once per run (about a minute at 1,000,000) and removed at the end.
//
// Fairness notes. Both sides run warm (the files are in the page cache).
// SQLite runs with journal_mode=WAL and synchronous=OFF: like our table and
// index writes (no fsync per write), that survives a killed process but not
// a power cut. Every SQLite write is its own transaction (autocommit), as
// each of our writes is. SQLite keeps all six indexes on every write; our
// update and append benchmarks attach the five index files the item
// maintenance functions open (no INDEFORN), which is what the system does.
// Numbers go to SQLite as integers in units of their decimals (exact, as
// ours are). ECODI is N 6: at 1,000,000 items the codes run 1 .. 999,999
// and the last item repeats code 1.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "base/decimal.h"
#include "items/estoque.h"
#include "xbase/index_file.h"
#include "xbase/reindex.h"
#include "xbase/table.h"

using namespace xbase;
using base::Decimal;
using base::Status;

namespace {

void die(const std::string& what) {
    std::fprintf(stderr, "bench_store: %s\n", what.c_str());
    std::abort();
}
void must(const Status& s) {
    if (!s) die(s.to_string());
}

std::string word(std::mt19937& rng) {
    static constexpr const char* kSyl[] = {"AR", "RO",  "ZE", "FEI", "JAO", "CA", "FE",  "LEI",
                                           "TE", "PAO", "BO", "LO",  "MAS", "SA", "TRI", "GO"};
    std::string w;
    for (int i = 0, n = 1 + rng() % 3; i < n; ++i) w += kSyl[rng() % 16];
    return w;
}

struct Data {
    uint32_t n = 0;
    std::string dir, dbf, sqlite;
    std::string ix(const char* name) const { return dir + "/" + name + ".ZIX"; }
};

TableOptions options(OpenMode m) {
    TableOptions o;
    o.mode = m;
    o.retry_ms = 2000;
    return o;
}

// The table, its six index files and the SQLite database with the same rows.
Data generate(const std::string& top, uint32_t n) {
    Data d;
    d.n = n;
    d.dir = top + "/" + std::to_string(n);
    std::filesystem::create_directories(d.dir);
    d.dbf = d.dir + "/ESTOQUE.DBF";
    d.sqlite = d.dir + "/estoque.sqlite";
    auto t = Table::create(default_env(), d.dbf, est::estoque_fields(),
                           options(OpenMode::Exclusive), true);
    if (!t) die(t.status().to_string());
    Table& x = **t;
    const int codi = x.field_index("ecodi"), codb = x.field_index("ecodb"),
              nome = x.field_index("enome"), forn = x.field_index("eforn"),
              grup = x.field_index("egrup"), unid = x.field_index("eunid"),
              prve = x.field_index("eprve"), qtde = x.field_index("eqtde"),
              estat = x.field_index("estat");
    std::mt19937 rng(42);
    std::vector<uint32_t> codes(n);
    for (uint32_t i = 0; i < n; ++i) codes[i] = i % 999999 + 1;
    std::shuffle(codes.begin(), codes.end(), rng);
    for (uint32_t i = 0; i < n; ++i) {
        x.new_record();
        char ean[16];
        std::snprintf(ean, sizeof ean, "789%010u", static_cast<unsigned>(rng() % 1000000000u));
        must(x.set_text(estat, "1"));
        must(x.set_int(codi, codes[i]));
        must(x.set_text(codb, ean));
        must(x.set_text(nome, word(rng) + " " + word(rng) + " " + std::to_string(rng() % 1000)));
        must(x.set_text(forn, "FORNECEDOR " + std::to_string(rng() % 500)));
        must(x.set_text(grup, "G" + std::to_string(rng() % 40)));
        must(x.set_text(unid, "UN"));
        must(x.set_decimal(prve, Decimal::units(rng() % 100000, 2)));
        must(x.set_decimal(qtde, Decimal::units(rng() % 10000000, 3)));
        must(x.write());
        if (i % 97 == 0) must(x.set_deleted(true));
    }
    for (const est::IndexDef& def : est::estoque_indexes())
        must(reindex(x, d.ix(def.file), def.expression, {}));

    // SQLite: one column per field; N as INTEGER units, the rest as text.
    std::filesystem::remove(d.sqlite);
    sqlite3* db;
    if (sqlite3_open(d.sqlite.c_str(), &db) != SQLITE_OK) die("sqlite open");
    auto exec = [&](const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) die(err);
    };
    std::string cols, marks;
    for (const Field& f : x.fields()) {
        cols += ", " + f.name + (f.type == 'N' ? " INTEGER" : " TEXT");
        marks += ", ?";
    }
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;");
    exec("CREATE TABLE estoque (id INTEGER PRIMARY KEY, deleted INTEGER" + cols + ")");
    sqlite3_stmt* ins;
    sqlite3_prepare_v2(db, ("INSERT INTO estoque VALUES (?, ?" + marks + ")").c_str(), -1, &ins,
                       nullptr);
    exec("BEGIN");
    must(x.set_order(0));
    must(x.for_each_record([&](uint32_t recno, std::string_view) -> Status {
        must(x.go_to(recno));
        sqlite3_bind_int64(ins, 1, recno);
        sqlite3_bind_int(ins, 2, x.deleted());
        for (int i = 0; i < x.field_count(); ++i) {
            if (x.fields()[i].type == 'N') {
                sqlite3_bind_int64(ins, i + 3,
                                   x.get_decimal(i).scaled_units(x.fields()[i].decimals));
            } else {
                std::string v(base::rtrim(x.get_text(i)));
                sqlite3_bind_text(ins, i + 3, v.c_str(), static_cast<int>(v.size()),
                                  SQLITE_TRANSIENT);
            }
        }
        if (sqlite3_step(ins) != SQLITE_DONE) die(sqlite3_errmsg(db));
        sqlite3_reset(ins);
        return Status::ok();
    }));
    exec("COMMIT");
    sqlite3_finalize(ins);
    sqlite3_close(db);
    return d;
}

const char* kSqliteIndexes[] = {"CREATE INDEX indecodi ON estoque (ecodi)",
                                "CREATE INDEX indecodb ON estoque (ecodb)",
                                "CREATE INDEX indenome ON estoque (enome)",
                                "CREATE INDEX indeforn ON estoque (eforn)",
                                "CREATE INDEX indegruc ON estoque (egrup, ecodi)",
                                "CREATE INDEX indegrun ON estoque (egrup, enome)"};

sqlite3* open_db(const Data& d) {
    sqlite3* db;
    if (sqlite3_open(d.sqlite.c_str(), &db) != SQLITE_OK) die("sqlite open");
    sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA cache_size=-262144;", nullptr, nullptr,
                 nullptr);
    return db;
}
void exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) die(err);
}
sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* q;
    if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
    return q;
}

// A shared open with the named index files attached, the first controlling.
// With `sync` every index commit is synced (IndexOptions::sync).
std::unique_ptr<Table> open_with(const Data& d, const std::vector<const char*>& indexes,
                                 bool sync = false) {
    auto t = Table::open(default_env(), d.dbf, options(OpenMode::Shared));
    if (!t) die(t.status().to_string());
    for (const char* name : indexes) {
        IndexOptions io;
        io.sync = sync;
        auto ix = IndexFile::open(default_env(), d.ix(name), (*t)->fields(), {}, io);
        if (!ix) die(ix.status().to_string());
        (*t)->attach_index(std::move(ix).value());
    }
    if (!indexes.empty()) must((*t)->set_order(1));
    return std::move(t).value();
}

const KeyExpr& controlling(Table& t) {
    return dynamic_cast<IndexFile*>(t.index(t.order()))->key_expr();
}

// ---------------------------------------------------------------- builds

void dbf_build_six(benchmark::State& st, const Data& d) {
    auto t = Table::open(default_env(), d.dbf, options(OpenMode::Exclusive));
    if (!t) die(t.status().to_string());
    for (auto _ : st)
        for (const est::IndexDef& def : est::estoque_indexes())
            must(reindex(**t, d.ix(def.file), def.expression, {}));
    st.SetItemsProcessed(st.iterations() * d.n * 6);
}

// The reference for a build: read the table the same way and sort each
// index's (key, record) pairs in memory.
void sort_six_in_memory(benchmark::State& st, const Data& d) {
    auto t = Table::open(default_env(), d.dbf, options(OpenMode::Exclusive));
    if (!t) die(t.status().to_string());
    std::vector<KeyExpr> exprs;
    for (const est::IndexDef& def : est::estoque_indexes())
        exprs.push_back(std::move(KeyExpr::compile(def.expression, (*t)->fields())).value());
    for (auto _ : st) {
        for (const KeyExpr& e : exprs) {
            std::vector<std::pair<std::string, uint32_t>> v;
            v.reserve(d.n);
            must((*t)->for_each_record([&](uint32_t recno, std::string_view rec) {
                v.emplace_back(e.key_of(rec), recno);
                return Status::ok();
            }));
            std::sort(v.begin(), v.end());
            benchmark::DoNotOptimize(v.data());
        }
    }
    st.SetItemsProcessed(st.iterations() * d.n * 6);
}

void sqlite_build_six(benchmark::State& st, const Data& d) {
    sqlite3* db = open_db(d);
    for (auto _ : st) {
        st.PauseTiming();
        for (const char* n :
             {"indecodi", "indecodb", "indenome", "indeforn", "indegruc", "indegrun"})
            exec(db, std::string("DROP INDEX IF EXISTS ") + n);
        st.ResumeTiming();
        for (const char* sql : kSqliteIndexes) exec(db, sql);
    }
    sqlite3_close(db);
    st.SetItemsProcessed(st.iterations() * d.n * 6);
}

// ---------------------------------------------------------------- seeks

void dbf_seek_code(benchmark::State& st, const Data& d) {
    auto t = open_with(d, {"INDECODI"});
    const KeyExpr& e = controlling(*t);
    const int q = t->field_index("eqtde");
    std::mt19937 rng(7);
    for (auto _ : st) {
        auto key = e.seek_key(Decimal::of(static_cast<int64_t>(1 + rng() % 999999)));
        auto found = t->seek(*key);
        if (!found) die(found.status().to_string());
        benchmark::DoNotOptimize(t->get_decimal(q));
    }
}

void sqlite_seek_code(benchmark::State& st, const Data& d) {
    sqlite3* db = open_db(d);
    sqlite3_stmt* q = prepare(db, "SELECT id, eqtde FROM estoque WHERE ecodi = ?");
    std::mt19937 rng(7);
    for (auto _ : st) {
        sqlite3_bind_int64(q, 1, 1 + rng() % 999999);
        while (sqlite3_step(q) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int64(q, 1));
        sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
}

// Name prefixes: the first 5 bytes of names that exist.
std::vector<std::string> name_prefixes(const Data& d) {
    auto t = open_with(d, {});
    std::vector<std::string> p;
    std::mt19937 rng(9);
    const uint32_t n = *t->record_count();
    for (int i = 0; i < 4096; ++i) {
        must(t->go_to(1 + rng() % n));
        p.push_back(t->get_text("enome").substr(0, 5));
    }
    return p;
}

void dbf_seek_name(benchmark::State& st, const Data& d) {
    auto t = open_with(d, {"INDENOME"});
    const int q = t->field_index("eqtde");
    auto prefixes = name_prefixes(d);
    size_t i = 0;
    for (auto _ : st) {
        auto found = t->seek(prefixes[i++ % prefixes.size()]);
        if (!found || !*found) die("name prefix not found");
        benchmark::DoNotOptimize(t->get_decimal(q));
    }
}

void sqlite_seek_name(benchmark::State& st, const Data& d) {
    sqlite3* db = open_db(d);
    sqlite3_stmt* q =
        prepare(db, "SELECT id, eqtde FROM estoque WHERE enome >= ? ORDER BY enome LIMIT 1");
    auto prefixes = name_prefixes(d);
    size_t i = 0;
    for (auto _ : st) {
        const std::string& p = prefixes[i++ % prefixes.size()];
        sqlite3_bind_text(q, 1, p.c_str(), static_cast<int>(p.size()), SQLITE_STATIC);
        if (sqlite3_step(q) != SQLITE_ROW) die("sqlite name prefix not found");
        benchmark::DoNotOptimize(sqlite3_column_int64(q, 1));
        sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
}

// ---------------------------------------------------------------- updates

void dbf_update(benchmark::State& st, const Data& d, bool key) {
    auto t = open_with(d, est::index_set_maintenance());
    must(t->set_order(0));
    const int q = t->field_index("eqtde"), nm = t->field_index("enome");
    // A fresh sequence for every run: repetitions that replayed the same
    // records and values would write keys that are already there.
    std::mt19937 rng(std::random_device{}());
    const uint32_t n = d.n;
    for (auto _ : st) {
        must(t->go_to(1 + rng() % n));
        if (key)
            must(t->set_text(nm, word(rng) + " " + word(rng) + " " + std::to_string(rng() % 1000)));
        else
            must(t->set_decimal(q, Decimal::units(rng() % 10000000, 3)));
        must(t->write());
    }
}

void sqlite_update(benchmark::State& st, const Data& d, bool key) {
    sqlite3* db = open_db(d);
    sqlite3_stmt* q = prepare(db, key ? "UPDATE estoque SET enome = ? WHERE id = ?"
                                      : "UPDATE estoque SET eqtde = ? WHERE id = ?");
    std::mt19937 rng(std::random_device{}());
    for (auto _ : st) {
        const uint32_t id = 1 + rng() % d.n;
        std::string name;
        if (key) {
            name = word(rng) + " " + word(rng) + " " + std::to_string(rng() % 1000);
            sqlite3_bind_text(q, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
        } else {
            sqlite3_bind_int64(q, 1, rng() % 10000000);
        }
        sqlite3_bind_int64(q, 2, id);
        if (sqlite3_step(q) != SQLITE_DONE) die(sqlite3_errmsg(db));
        sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
}

// ---------------------------------------------------------------- scan, copy, append

void dbf_scan(benchmark::State& st, const Data& d) {
    auto t = open_with(d, {});
    t->set_hide_deleted(true);
    const int q = t->field_index("eqtde");
    for (auto _ : st) {
        Decimal sum;
        for (Status s = t->go_top(); s && !t->eof(); s = t->skip(1)) sum += t->get_decimal(q);
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(st.iterations() * d.n);
}

void sqlite_scan(benchmark::State& st, const Data& d) {
    sqlite3* db = open_db(d);
    sqlite3_stmt* q = prepare(db, "SELECT eqtde FROM estoque WHERE deleted = 0");
    for (auto _ : st) {
        int64_t sum = 0;
        while (sqlite3_step(q) == SQLITE_ROW) sum += sqlite3_column_int64(q, 0);
        sqlite3_reset(q);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    st.SetItemsProcessed(st.iterations() * d.n);
}

void dbf_copy(benchmark::State& st, const Data& d) {
    auto t = open_with(d, {});
    const std::string dest = d.dir + "/COPIA.DBF";
    for (auto _ : st) must(t->copy_to(dest));
    std::filesystem::remove(dest);
    st.SetItemsProcessed(st.iterations() * d.n);
}

void sqlite_copy(benchmark::State& st, const Data& d) {
    sqlite3* db = open_db(d);
    for (auto _ : st) {
        st.PauseTiming();
        exec(db, "DROP TABLE IF EXISTS copia");
        st.ResumeTiming();
        exec(db, "CREATE TABLE copia AS SELECT * FROM estoque WHERE deleted = 0");
    }
    exec(db, "DROP TABLE IF EXISTS copia");
    sqlite3_close(db);
    st.SetItemsProcessed(st.iterations() * d.n);
}

// `synced`: what a power cut cannot take back, at a price: the index
// commits are synced and the table after each append.
void dbf_append_with(benchmark::State& st, const Data& d, bool synced) {
    auto t = open_with(d, est::index_set_maintenance(), synced);
    const int c = t->field_index("ecodi"), nm = t->field_index("enome"),
              b = t->field_index("ecodb"), g = t->field_index("egrup");
    std::mt19937 rng(13);
    for (auto _ : st) {
        t->new_record();
        must(t->set_int(c, 1 + rng() % 999999));
        must(t->set_text(nm, "NOVO " + word(rng)));
        must(t->set_text(b, std::to_string(rng())));
        must(t->set_text(g, "G" + std::to_string(rng() % 40)));
        must(t->write());
        if (synced) must(t->sync());
    }
}
void dbf_append(benchmark::State& st, const Data& d) {
    dbf_append_with(st, d, false);
}
void dbf_append_synced(benchmark::State& st, const Data& d) {
    dbf_append_with(st, d, true);
}

void sqlite_append(benchmark::State& st, const Data& d) {
    sqlite3* db = open_db(d);
    sqlite3_stmt* q = prepare(db,
                              "INSERT INTO estoque (deleted, ecodi, enome, ecodb, egrup) "
                              "VALUES (0, ?, ?, ?, ?)");
    std::mt19937 rng(13);
    for (auto _ : st) {
        std::string name = "NOVO " + word(rng), codb = std::to_string(rng()),
                    grup = "G" + std::to_string(rng() % 40);
        sqlite3_bind_int64(q, 1, 1 + rng() % 999999);
        sqlite3_bind_text(q, 2, name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(q, 3, codb.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(q, 4, grup.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(q) != SQLITE_DONE) die(sqlite3_errmsg(db));
        sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<uint32_t> sizes = {100000, 1000000};
    if (const char* env = std::getenv("ZZ_BENCH_SIZES")) {
        sizes.clear();
        std::stringstream in(env);
        std::string item;
        while (std::getline(in, item, ','))
            sizes.push_back(static_cast<uint32_t>(std::stoul(item)));
    }
    const std::string top =
        (std::filesystem::temp_directory_path() / ("zz_bench_store_" + std::to_string(::getpid())))
            .string();
    std::vector<Data> sets;
    for (uint32_t n : sizes) sets.push_back(generate(top, n));
    ::sync();  // the generated files on the disk before anything is measured
    using benchmark::RegisterBenchmark;
    for (const Data& d : sets) {
        const std::string s = "/" + std::to_string(d.n);
        auto slow = [](benchmark::internal::Benchmark* b) {
            b->Unit(benchmark::kMillisecond)->Iterations(1);
        };
        // Order matters: the appends come last, after which the table has grown.
        slow(RegisterBenchmark(("build_six_indexes/dbf" + s).c_str(), dbf_build_six, d));
        slow(RegisterBenchmark(("build_six_indexes/sort_in_memory" + s).c_str(), sort_six_in_memory,
                               d));
        slow(RegisterBenchmark(("build_six_indexes/sqlite" + s).c_str(), sqlite_build_six, d));
        RegisterBenchmark(("seek_code/dbf" + s).c_str(), dbf_seek_code, d);
        RegisterBenchmark(("seek_code/sqlite" + s).c_str(), sqlite_seek_code, d);
        RegisterBenchmark(("seek_name_prefix/dbf" + s).c_str(), dbf_seek_name, d);
        RegisterBenchmark(("seek_name_prefix/sqlite" + s).c_str(), sqlite_seek_name, d);
        RegisterBenchmark(("update_non_key/dbf" + s).c_str(), dbf_update, d, false);
        RegisterBenchmark(("update_non_key/sqlite" + s).c_str(), sqlite_update, d, false);
        RegisterBenchmark(("update_key/dbf" + s).c_str(), dbf_update, d, true);
        RegisterBenchmark(("update_key/sqlite" + s).c_str(), sqlite_update, d, true);
        RegisterBenchmark(("full_scan/dbf" + s).c_str(), dbf_scan, d)
            ->Unit(benchmark::kMillisecond);
        RegisterBenchmark(("full_scan/sqlite" + s).c_str(), sqlite_scan, d)
            ->Unit(benchmark::kMillisecond);
        slow(RegisterBenchmark(("copy_live/dbf" + s).c_str(), dbf_copy, d));
        slow(RegisterBenchmark(("copy_live/sqlite" + s).c_str(), sqlite_copy, d));
        RegisterBenchmark(("append_five_indexes/dbf" + s).c_str(), dbf_append, d);
        RegisterBenchmark(("append_five_indexes/dbf_synced" + s).c_str(), dbf_append_synced, d);
        RegisterBenchmark(("append_five_indexes/sqlite" + s).c_str(), sqlite_append, d);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(top);
    return 0;
}
