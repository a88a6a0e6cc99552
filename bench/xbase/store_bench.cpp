// The table store with its index files, on a generated stock table (the
// ESTOQUE item record, its six index files), 100,000 and 1,000,000 items,
// beside SQLite doing the same on the same rows (in its write-ahead-log mode
// and in its rollback-journal mode, the one a network share allows), and
// beside a floor: plain C++ doing the least the operation needs over the same
// files. Run from the release tree:
//
//   build/release/bench/xbase/bench_store --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
//   ZZ_BENCH_SIZES=100000 build/release/bench/xbase/bench_store ...   (one size)
//
// The data is generated in a scratch folder under the system's temporary
// folder once per run (about a minute at 1,000,000) and removed at the end.
//
// Fairness notes. Both sides run warm (the files are in the page cache).
// SQLite runs with synchronous=OFF, once with journal_mode=WAL and once with
// journal_mode=DELETE (two copies of the same database): like our table and
// index writes (no fsync per write), that survives a killed process but not
// a power cut. Every SQLite write is its own transaction (autocommit), as
// each of our writes is. SQLite keeps all six indexes on every write; our
// update and append benchmarks attach the five index files the item
// maintenance functions open (no INDEFORN), which is what the system does.
// Numbers go to SQLite as integers in units of their decimals (exact, as
// ours are). ECODI is N 6: at 1,000,000 items the codes run 1 .. 999,999
// and the last item repeats code 1.
//
// The floors (section "floors" below) are what no implementation of the
// operation over these files can avoid: seeks are a binary search over the
// sorted entries held in memory and one pread of the record; the scan reads
// the table in 1 MiB blocks and decodes the field; the copy reads in blocks,
// writes the live records in blocks and syncs once, as ours does; the build
// reads the table once, sorts fixed-size entries (no string per key), writes
// full 4 KiB pages of entries, syncs and renames, for each of the six. The
// key update and the append floors take the locks a shared table must take
// (the record or append lock on the table, one write lock per changed
// index), read what must be read (the record's old bytes, the file size,
// one header read per index to see other processes' changes) and write the
// pages that must change: the record, and per changed index the leaves of
// the old and new entries (one for an append) and a header; the index writes
// go to scratch files of the indexes' size, so the real ones stay intact.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "base/decimal.h"
#include "items/estoque.h"
#include "xbase/index_file.h"
#include "xbase/index_format.h"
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
    std::string dir, dbf, sqlite, sqlite_rollback;
    std::string ix(const char* name) const { return dir + "/" + name + ".ZIX"; }
};

TableOptions options(OpenMode m) {
    TableOptions o;
    o.mode = m;
    o.retry_ms = 2000;
    return o;
}

const char* kSqliteIndexes[] = {"CREATE INDEX indecodi ON estoque (ecodi)",
                                "CREATE INDEX indecodb ON estoque (ecodb)",
                                "CREATE INDEX indenome ON estoque (enome)",
                                "CREATE INDEX indeforn ON estoque (eforn)",
                                "CREATE INDEX indegruc ON estoque (egrup, ecodi)",
                                "CREATE INDEX indegrun ON estoque (egrup, enome)"};

// The table, its six index files and the SQLite database with the same rows
// and the same six indexes.
Data generate(const std::string& top, uint32_t n) {
    Data d;
    d.n = n;
    d.dir = top + "/" + std::to_string(n);
    std::filesystem::create_directories(d.dir);
    d.dbf = d.dir + "/ESTOQUE.DBF";
    d.sqlite = d.dir + "/estoque.sqlite";
    d.sqlite_rollback = d.dir + "/estoque_rollback.sqlite";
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
    for (const char* sql : kSqliteIndexes) exec(sql);
    sqlite3_finalize(ins);
    sqlite3_close(db);  // the last close checkpoints the log into the database
    // The same database in rollback-journal mode (the mode is kept in the file).
    std::filesystem::copy_file(d.sqlite, d.sqlite_rollback,
                               std::filesystem::copy_options::overwrite_existing);
    if (sqlite3_open(d.sqlite_rollback.c_str(), &db) != SQLITE_OK) die("sqlite open");
    exec("PRAGMA journal_mode=DELETE;");
    sqlite3_close(db);
    return d;
}

// Which of the two SQLite databases a benchmark runs on.
enum class Journal { Wal, Rollback };

sqlite3* open_db(const Data& d, Journal j) {
    sqlite3* db;
    const std::string& file = j == Journal::Wal ? d.sqlite : d.sqlite_rollback;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) die("sqlite open");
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

void sqlite_build_six(benchmark::State& st, const Data& d, Journal j) {
    sqlite3* db = open_db(d, j);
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

void sqlite_seek_code(benchmark::State& st, const Data& d, Journal j) {
    sqlite3* db = open_db(d, j);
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

void sqlite_seek_name(benchmark::State& st, const Data& d, Journal j) {
    sqlite3* db = open_db(d, j);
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

void sqlite_update(benchmark::State& st, const Data& d, Journal j, bool key) {
    sqlite3* db = open_db(d, j);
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

void sqlite_scan(benchmark::State& st, const Data& d, Journal j) {
    sqlite3* db = open_db(d, j);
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

void sqlite_copy(benchmark::State& st, const Data& d, Journal j) {
    sqlite3* db = open_db(d, j);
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

void sqlite_append(benchmark::State& st, const Data& d, Journal j) {
    sqlite3* db = open_db(d, j);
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

// ---------------------------------------------------------------- floors

// A file descriptor closed at the end of the scope.
struct Fd {
    int fd = -1;
    explicit Fd(const std::string& path, int flags = O_RDONLY, mode_t mode = 0644)
        : fd(::open(path.c_str(), flags, mode)) {
        if (fd < 0) die("open " + path);
    }
    ~Fd() { ::close(fd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

void pread_all(int fd, void* buf, size_t n, uint64_t off) {
    if (::pread(fd, buf, n, static_cast<off_t>(off)) != static_cast<ssize_t>(n)) die("pread");
}
void pwrite_all(int fd, const void* buf, size_t n, uint64_t off) {
    if (::pwrite(fd, buf, n, static_cast<off_t>(off)) != static_cast<ssize_t>(n)) die("pwrite");
}
// An OFD lock of one byte, as the store's locks are (taken, never contended here).
void ofd_lock(int fd, uint64_t off, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(off);
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) die("fcntl");
}
constexpr uint64_t kLockBase = 0x40000000;

// What the floors know of the table: the layout from its header.
struct Layout {
    uint32_t header = 0, rec = 0, n = 0;
    Field qtde;
    uint64_t offset(uint32_t recno) const { return header + uint64_t{recno - 1} * rec; }
};
Layout layout(const Data& d) {
    auto t = open_with(d, {});
    Layout l;
    l.header = t->header().header_length;
    l.rec = t->header().record_length;
    l.n = *t->record_count();
    l.qtde = t->fields()[t->field_index("eqtde")];
    return l;
}

// The field's number text as units of its decimals, digits only: the least
// decoding a reader of the field does.
int64_t units_of(const char* p, uint32_t len) {
    int64_t v = 0;
    bool neg = false;
    for (uint32_t i = 0; i < len; ++i) {
        const char c = p[i];
        if (c >= '0' && c <= '9')
            v = v * 10 + (c - '0');
        else if (c == '-')
            neg = true;
    }
    return neg ? -v : v;
}

// Every record's entry (key + big-endian record number) of one index, sorted,
// in one flat array of fixed-size items.
struct SortedEntries {
    uint32_t e = 0;  // entry size
    std::vector<char> bytes;
    std::vector<uint32_t> order;  // item numbers in entry order
    size_t size() const { return order.size(); }
    const char* at(size_t i) const { return bytes.data() + size_t{order[i]} * e; }
};

// Reads the table in 1 MiB blocks (`visit` gets each block of whole records).
template <typename Visit>
void read_blocks(int fd, const Layout& l, Visit visit) {
    const uint32_t per = (1u << 20) / l.rec;
    std::vector<char> buf(size_t{per} * l.rec);
    for (uint32_t first = 1; first <= l.n; first += per) {
        const uint32_t k = std::min(per, l.n - first + 1);
        pread_all(fd, buf.data(), size_t{k} * l.rec, l.offset(first));
        visit(first, buf.data(), k);
    }
}

SortedEntries sorted_entries(const Data& d, const Layout& l, const KeyExpr& ex) {
    SortedEntries s;
    const uint32_t k = ex.length();
    s.e = k + 4;
    s.bytes.resize(size_t{l.n} * s.e);
    std::string key;
    Fd f(d.dbf);
    read_blocks(f.fd, l, [&](uint32_t first, const char* recs, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            key.clear();
            ex.key_into(std::string_view(recs + size_t{i} * l.rec, l.rec), key);
            char* item = s.bytes.data() + size_t{first - 1 + i} * s.e;
            std::memcpy(item, key.data(), k);
            ixf::put_be32(item + k, first + i);
        }
    });
    s.order.resize(l.n);
    for (uint32_t i = 0; i < l.n; ++i) s.order[i] = i;
    const char* base = s.bytes.data();
    const uint32_t e = s.e;
    std::sort(s.order.begin(), s.order.end(), [&](uint32_t a, uint32_t b) {
        return std::memcmp(base + size_t{a} * e, base + size_t{b} * e, e) < 0;
    });
    return s;
}

KeyExpr expr_of(const Data& d, const char* text) {
    auto t = open_with(d, {});
    return std::move(KeyExpr::compile(text, t->fields())).value();
}

// First entry whose key is >= `key` (a prefix compares as a prefix).
size_t lower_bound(const SortedEntries& s, std::string_view key) {
    size_t lo = 0, hi = s.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (std::memcmp(s.at(mid), key.data(), key.size()) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// A seek: the binary search, one pread of the record, its field decoded.
void floor_seek(benchmark::State& st, const Data& d, const Layout& l, const SortedEntries& s,
                const std::function<std::string(std::mt19937&, size_t)>& next_key) {
    Fd f(d.dbf);
    std::vector<char> rec(l.rec);
    std::mt19937 rng(7);
    size_t i = 0;
    for (auto _ : st) {
        const std::string key = next_key(rng, i++);
        const size_t at = lower_bound(s, key);
        if (at == s.size()) continue;
        const uint32_t recno = ixf::get_be32(s.at(at) + s.e - 4);
        pread_all(f.fd, rec.data(), l.rec, l.offset(recno));
        benchmark::DoNotOptimize(units_of(rec.data() + l.qtde.offset, l.qtde.length));
    }
}

void floor_seek_code(benchmark::State& st, const Data& d) {
    const Layout l = layout(d);
    const KeyExpr ex = expr_of(d, "ECODI");
    const SortedEntries s = sorted_entries(d, l, ex);
    floor_seek(st, d, l, s, [&](std::mt19937& rng, size_t) {
        return *ex.seek_key(Decimal::of(static_cast<int64_t>(1 + rng() % 999999)));
    });
}

void floor_seek_name(benchmark::State& st, const Data& d) {
    const Layout l = layout(d);
    const SortedEntries s = sorted_entries(d, l, expr_of(d, "ENOME"));
    const auto prefixes = name_prefixes(d);
    floor_seek(st, d, l, s, [&](std::mt19937&, size_t i) { return prefixes[i % prefixes.size()]; });
}

void floor_scan(benchmark::State& st, const Data& d) {
    const Layout l = layout(d);
    Fd f(d.dbf);
    for (auto _ : st) {
        int64_t sum = 0;
        read_blocks(f.fd, l, [&](uint32_t, const char* recs, uint32_t count) {
            for (uint32_t i = 0; i < count; ++i) {
                const char* r = recs + size_t{i} * l.rec;
                if (r[0] != '*') sum += units_of(r + l.qtde.offset, l.qtde.length);
            }
        });
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(st.iterations() * d.n);
}

void floor_copy(benchmark::State& st, const Data& d) {
    const Layout l = layout(d);
    const std::string dest = d.dir + "/COPIA_FLOOR.DBF";
    Fd in(d.dbf);
    for (auto _ : st) {
        Fd out(dest, O_WRONLY | O_CREAT | O_TRUNC);
        std::vector<char> head(l.header);
        pread_all(in.fd, head.data(), head.size(), 0);
        pwrite_all(out.fd, head.data(), head.size(), 0);
        uint64_t at = l.header;
        std::vector<char> kept;
        kept.reserve(1u << 20);
        read_blocks(in.fd, l, [&](uint32_t, const char* recs, uint32_t count) {
            kept.clear();
            for (uint32_t i = 0; i < count; ++i) {
                const char* r = recs + size_t{i} * l.rec;
                if (r[0] != '*') kept.insert(kept.end(), r, r + l.rec);
            }
            pwrite_all(out.fd, kept.data(), kept.size(), at);
            at += kept.size();
        });
        const char eof = 0x1A;
        pwrite_all(out.fd, &eof, 1, at);
        if (::fdatasync(out.fd) != 0) die("fdatasync");
    }
    std::filesystem::remove(dest);
    st.SetItemsProcessed(st.iterations() * d.n);
}

void floor_build_six(benchmark::State& st, const Data& d) {
    const Layout l = layout(d);
    std::vector<KeyExpr> exprs;
    for (const est::IndexDef& def : est::estoque_indexes())
        exprs.push_back(expr_of(d, def.expression));
    constexpr uint32_t kPage = 4096, kHead = 32;
    for (auto _ : st) {
        // One read of the table for all six key sets.
        std::vector<SortedEntries> sets(exprs.size());
        for (size_t x = 0; x < exprs.size(); ++x) {
            sets[x].e = exprs[x].length() + 4;
            sets[x].bytes.resize(size_t{l.n} * sets[x].e);
        }
        std::string key;
        Fd f(d.dbf);
        read_blocks(f.fd, l, [&](uint32_t first, const char* recs, uint32_t count) {
            for (uint32_t i = 0; i < count; ++i) {
                const std::string_view rec(recs + size_t{i} * l.rec, l.rec);
                for (size_t x = 0; x < exprs.size(); ++x) {
                    key.clear();
                    exprs[x].key_into(rec, key);
                    char* item = sets[x].bytes.data() + size_t{first - 1 + i} * sets[x].e;
                    std::memcpy(item, key.data(), key.size());
                    ixf::put_be32(item + key.size(), first + i);
                }
            }
        });
        for (size_t x = 0; x < sets.size(); ++x) {
            SortedEntries& s = sets[x];
            s.order.resize(l.n);
            for (uint32_t i = 0; i < l.n; ++i) s.order[i] = i;
            const char* base = s.bytes.data();
            const uint32_t e = s.e;
            std::sort(s.order.begin(), s.order.end(), [&](uint32_t a, uint32_t b) {
                return std::memcmp(base + size_t{a} * e, base + size_t{b} * e, e) < 0;
            });
            // Full leaves of entries, written in 1 MiB runs, then synced and renamed.
            const std::string tmp = d.dir + "/FLOOR.new",
                              dest = d.dir + "/FLOOR" + std::to_string(x) + ".ZIX";
            Fd out(tmp, O_WRONLY | O_CREAT | O_TRUNC);
            const uint32_t per = (kPage - kHead) / e;
            std::vector<char> run;
            uint64_t at = 2 * kPage;
            for (size_t i = 0; i < s.size(); i += per) {
                const size_t page = run.size();
                run.resize(page + kPage);
                for (size_t j = i; j < std::min(s.size(), i + per); ++j)
                    std::memcpy(run.data() + page + kHead + (j - i) * e, s.at(j), e);
                if (run.size() >= (1u << 20)) {
                    pwrite_all(out.fd, run.data(), run.size(), at);
                    at += run.size();
                    run.clear();
                }
            }
            pwrite_all(out.fd, run.data(), run.size(), at);
            if (::fdatasync(out.fd) != 0) die("fdatasync");
            if (::rename(tmp.c_str(), dest.c_str()) != 0) die("rename");
        }
    }
    for (size_t x = 0; x < exprs.size(); ++x)
        std::filesystem::remove(d.dir + "/FLOOR" + std::to_string(x) + ".ZIX");
    st.SetItemsProcessed(st.iterations() * d.n * 6);
}

// Scratch files as large as the five maintained index files: the index
// pages of the write floors go there.
std::vector<std::unique_ptr<Fd>> scratch_indexes(const Data& d) {
    std::vector<std::unique_ptr<Fd>> v;
    for (const char* name : est::index_set_maintenance()) {
        const std::string p = d.dir + "/" + name + ".FLOOR";
        auto f = std::make_unique<Fd>(p, O_RDWR | O_CREAT | O_TRUNC);
        if (::ftruncate(f->fd, static_cast<off_t>(std::filesystem::file_size(d.ix(name)))) != 0)
            die("ftruncate");
        std::filesystem::remove(p);  // the open keeps it while the benchmark runs
        v.push_back(std::move(f));
    }
    return v;
}

// One index's share of a write: its write lock, one read of the header
// slots' beginnings, `leaves` leaf pages and the header slot, the lock freed.
void index_write(int fd, std::mt19937& rng, int leaves) {
    char head[4096 + 62];
    char page[4096];
    std::memset(page, 0, sizeof page);
    ofd_lock(fd, kLockBase, F_WRLCK);
    pread_all(fd, head, sizeof head, 0);
    struct stat sb;
    if (::fstat(fd, &sb) != 0) die("fstat");
    const uint64_t pages = static_cast<uint64_t>(sb.st_size) / 4096 - 2;
    for (int i = 0; i < leaves; ++i) pwrite_all(fd, page, sizeof page, (2 + rng() % pages) * 4096);
    pwrite_all(fd, head, 4096, 0);
    ofd_lock(fd, kLockBase, F_UNLCK);
}

// A key update of ENOME: the record locked, read and written; two indexes
// (INDENOME, INDEGRUN) each a replace of one entry by another: two leaves.
void floor_update_key(benchmark::State& st, const Data& d) {
    const Layout l = layout(d);
    Fd t(d.dbf, O_RDWR);
    auto ix = scratch_indexes(d);
    std::vector<char> rec(l.rec);
    std::mt19937 rng(std::random_device{}());
    for (auto _ : st) {
        const uint32_t recno = 1 + rng() % l.n;
        const uint64_t off = l.offset(recno);
        ofd_lock(t.fd, kLockBase + off, F_WRLCK);
        pread_all(t.fd, rec.data(), l.rec, off);
        pwrite_all(t.fd, rec.data(), l.rec, off);  // the same bytes: the table stays as it was
        index_write(ix[2]->fd, rng, 2);
        index_write(ix[4]->fd, rng, 2);
        ofd_lock(t.fd, kLockBase + off, F_UNLCK);
    }
}

// An append: the append lock, the file size, the record with the end mark,
// the header's count and date, and one leaf and a header in each of the five
// indexes, the locks freed. Into a scratch copy of the table's size.
void floor_append(benchmark::State& st, const Data& d) {
    const Layout l = layout(d);
    const std::string p = d.dir + "/APPEND.FLOOR";
    Fd t(p, O_RDWR | O_CREAT | O_TRUNC);
    std::filesystem::remove(p);
    if (::ftruncate(t.fd, static_cast<off_t>(l.offset(l.n + 1) + 1)) != 0) die("ftruncate");
    auto ix = scratch_indexes(d);
    std::vector<char> rec(l.rec + 1, ' ');
    rec.back() = 0x1A;
    char head[7] = {};
    std::mt19937 rng(13);
    for (auto _ : st) {
        ofd_lock(t.fd, kLockBase, F_WRLCK);
        struct stat sb;
        if (::fstat(t.fd, &sb) != 0) die("fstat");
        const uint64_t off = static_cast<uint64_t>(sb.st_size) - 1;
        pwrite_all(t.fd, rec.data(), rec.size(), off);
        pwrite_all(t.fd, head, sizeof head, 1);
        for (auto& f : ix) index_write(f->fd, rng, 1);
        ofd_lock(t.fd, kLockBase, F_UNLCK);
    }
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
        // Each operation: ours, SQLite in both modes, the floor.
        auto both = [&](const std::string& op, auto fn, auto... args) {
            std::vector<benchmark::internal::Benchmark*> v;
            v.push_back(
                RegisterBenchmark((op + "/sqlite_wal" + s).c_str(), fn, d, Journal::Wal, args...));
            v.push_back(RegisterBenchmark((op + "/sqlite_rollback" + s).c_str(), fn, d,
                                          Journal::Rollback, args...));
            return v;
        };
        auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); };
        slow(RegisterBenchmark(("build_six_indexes/dbf" + s).c_str(), dbf_build_six, d));
        for (auto* b : both("build_six_indexes", sqlite_build_six)) slow(b);
        slow(RegisterBenchmark(("build_six_indexes/floor" + s).c_str(), floor_build_six, d));
        slow(RegisterBenchmark(("build_six_indexes/sort_in_memory" + s).c_str(), sort_six_in_memory,
                               d));
        RegisterBenchmark(("seek_code/dbf" + s).c_str(), dbf_seek_code, d);
        both("seek_code", sqlite_seek_code);
        RegisterBenchmark(("seek_code/floor" + s).c_str(), floor_seek_code, d);
        RegisterBenchmark(("seek_name_prefix/dbf" + s).c_str(), dbf_seek_name, d);
        both("seek_name_prefix", sqlite_seek_name);
        RegisterBenchmark(("seek_name_prefix/floor" + s).c_str(), floor_seek_name, d);
        RegisterBenchmark(("update_non_key/dbf" + s).c_str(), dbf_update, d, false);
        both("update_non_key", sqlite_update, false);
        RegisterBenchmark(("update_key/dbf" + s).c_str(), dbf_update, d, true);
        both("update_key", sqlite_update, true);
        RegisterBenchmark(("update_key/floor" + s).c_str(), floor_update_key, d);
        ms(RegisterBenchmark(("full_scan/dbf" + s).c_str(), dbf_scan, d));
        for (auto* b : both("full_scan", sqlite_scan)) ms(b);
        ms(RegisterBenchmark(("full_scan/floor" + s).c_str(), floor_scan, d));
        slow(RegisterBenchmark(("copy_live/dbf" + s).c_str(), dbf_copy, d));
        for (auto* b : both("copy_live", sqlite_copy)) slow(b);
        slow(RegisterBenchmark(("copy_live/floor" + s).c_str(), floor_copy, d));
        RegisterBenchmark(("append_five_indexes/dbf" + s).c_str(), dbf_append, d);
        RegisterBenchmark(("append_five_indexes/dbf_synced" + s).c_str(), dbf_append_synced, d);
        both("append_five_indexes", sqlite_append);
        RegisterBenchmark(("append_five_indexes/floor" + s).c_str(), floor_append, d);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(top);
    return 0;
}
