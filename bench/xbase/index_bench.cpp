// Index files against sorting in memory and against SQLite, on keys shaped
// like the stock indexes: the item code (a number key), a name (C 50) and
// group + code (egrup+STR(ecodi,10)), on 100,000 and 1,000,000 entries.
//
//   build/release/bench/xbase/bench_index --benchmark_filter=100000
//
// SQLite runs with journal_mode=WAL and synchronous=OFF, which like our
// index (IndexOptions::sync off) survives a killed process but not a power
// cut; its build is CREATE INDEX over a table that already holds the rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "xbase/index_file.h"

using namespace xbase;
using base::Status;

namespace {

// The benchmarks receive these as plain integers in range(0) and cast them back, so the results
// show shape 0, 1 or 2 in this order.
enum Shape { Code, Name, GroupCode };

// One generated key set and the scratch folder for its files. The folder isn't removed with the
// struct: each benchmark removes it when it ends.
struct Data {
    Fields fields;
    KeyExpr expr;
    std::vector<std::string> keys;  // keys[r - 1] is the key of record r
    std::string dir;
};

// One to three syllables of two or three letters, so 2 to 9 letters. With so few combinations
// words repeat often, as they do in real names.
std::string word(std::mt19937& rng) {
    static constexpr const char* kSyl[] = {"AR", "RO",  "ZE", "FEI", "JAO", "CA", "FE",  "LEI",
                                           "TE", "PAO", "BO", "LO",  "MAS", "SA", "TRI", "GO"};
    std::string w;
    for (int i = 0, n = 1 + rng() % 3; i < n; ++i) w += kSyl[rng() % 16];
    return w;
}

// Builds n blank-padded records in memory, without a table file, and keeps only the key that the
// expression gives for each. The seed is fixed, so the benchmarks of one shape and size, ours and
// SQLite's, work on the same keys.
Data make(Shape shape, int n) {
    Data d;
    // ecodi is one digit wider than the stock table's so that a million codes fit
    d.fields = {{"ecodi", 'N', 7, 0, 1}, {"enome", 'C', 50, 0, 8}, {"egrup", 'C', 5, 0, 58}};
    const char* text = shape == Code ? "ecodi" : shape == Name ? "enome" : "egrup+STR(ecodi,10)";
    d.expr = std::move(KeyExpr::compile(text, d.fields)).value();
    std::mt19937 rng(42);
    // The codes are 1 to n, each once, but shuffled, so that record order is not key order and a
    // build has real sorting to do.
    std::vector<int> codes(n);
    for (int i = 0; i < n; ++i) codes[i] = i + 1;
    std::shuffle(codes.begin(), codes.end(), rng);
    // Byte 0 is the record's status byte, left blank; then 7 bytes of code, 50 of name and 5 of
    // group make 63. The offsets in the replace calls below must match those in d.fields.
    std::string rec(63, ' ');
    for (int i = 0; i < n; ++i) {
        std::string c = std::to_string(codes[i]);
        // Numbers are right-aligned in their field: code 42 becomes five blanks and "42".
        rec.replace(1, 7, std::string(7 - c.size(), ' ') + c);
        // At most 24 characters (9 + 1 + 9 + 1 + 3 + 1), so the resize below pads with blanks and
        // never cuts.
        std::string name = word(rng) + " " + word(rng) + " " + std::to_string(rng() % 1000) + "G";
        name.resize(50, ' ');
        rec.replace(8, 50, name);
        // Only 40 groups, G0 to G39, so at 100,000 records about 2,500 keys share each group and
        // differ only in the code.
        std::string g = "G" + std::to_string(rng() % 40);
        g.resize(5, ' ');
        rec.replace(58, 5, g);
        d.keys.push_back(d.expr.key_of(rec));
    }
    // The process number keeps two runs at the same time apart. Within one run the path is the
    // same for each benchmark, which is why each clears it at its end.
    d.dir = (std::filesystem::temp_directory_path() / ("zz_ixbench_" + std::to_string(::getpid())))
                .string();
    std::filesystem::create_directories(d.dir);
    return d;
}

// Hands the keys over in record order, unsorted, with record numbers from 1; the sorting is left
// to IndexFile::build. The first failed emit stops the feed and its status is returned.
Status build(const Data& d, const std::string& path) {
    return IndexFile::build(default_env(), path, d.expr, [&](const IndexFile::Emit& emit) {
        for (size_t i = 0; i < d.keys.size(); ++i)
            if (Status s = emit(d.keys[i], static_cast<uint32_t>(i + 1)); !s) return s;
        return Status::ok();
    });
}

// Returns null when the file can't be opened. The callers don't test for it: once SkipWithError
// has been called, the benchmark library runs no pass of the timed loop, and only there is the
// pointer used.
std::unique_ptr<IndexFile> open_built(const Data& d, benchmark::State& state) {
    std::string path = d.dir + "/IX";
    if (Status s = build(d, path); !s) state.SkipWithError(s.to_string().c_str());
    auto ix = IndexFile::open(default_env(), path, d.fields, {});
    if (!ix) state.SkipWithError(ix.status().to_string().c_str());
    return ix ? std::move(ix).value() : nullptr;
}

// Seek keys: every 7th record's key, or its first 6 bytes for prefixes.
std::vector<std::string> probes(const Data& d, bool prefix) {
    std::vector<std::string> p;
    std::mt19937 rng(7);
    // The keys are drawn at random, repeats included, with a fixed seed, so our index and SQLite
    // look up the same ones in the same order. Each comes from an existing record, which lets the
    // seek benchmarks treat an empty answer as an error.
    for (int i = 0; i < 4096; ++i) {
        const std::string& k = d.keys[rng() % d.keys.size()];
        p.push_back(prefix ? k.substr(0, 6) : k);
    }
    return p;
}

void BM_SortInMemory(benchmark::State& state) {
    Data d = make(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // A new vector for each pass, so that no pass sorts what an earlier one left in order;
        // copying the keys is therefore timed too. Pairs compare by key and then by record number,
        // which settles equal keys.
        std::vector<std::pair<std::string, uint32_t>> v;
        v.reserve(d.keys.size());
        for (size_t i = 0; i < d.keys.size(); ++i) v.emplace_back(d.keys[i], i + 1);
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    std::filesystem::remove_all(d.dir);
}

void BM_Build(benchmark::State& state) {
    Data d = make(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        if (Status s = build(d, d.dir + "/IX"); !s) state.SkipWithError(s.to_string().c_str());
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(d.dir + "/IX"));
    std::filesystem::remove_all(d.dir);
}

void BM_Seek(benchmark::State& state, bool prefix) {
    Data d = make(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
    auto ix = open_built(d, state);
    auto p = probes(d, prefix);
    size_t i = 0;
    for (auto _ : state) {
        // After the 4,096 probes are used up the sequence starts again from the first.
        auto e = ix->seek(p[i++ % p.size()]);
        if (!e || !e->valid()) state.SkipWithError("seek found nothing");
        benchmark::DoNotOptimize(e);
    }
    std::filesystem::remove_all(d.dir);
}
void BM_SeekExact(benchmark::State& s) {
    BM_Seek(s, false);
}
void BM_SeekPrefix(benchmark::State& s) {
    BM_Seek(s, true);
}

// A key-field update: the record's old entry out, its new one in.
void BM_KeyUpdate(benchmark::State& state) {
    Data d = make(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
    auto ix = open_built(d, state);
    std::mt19937 rng(3);
    for (auto _ : state) {
        uint32_t a = rng() % d.keys.size(), b = rng() % d.keys.size();
        const std::string ka = d.keys[a], kb = d.keys[b];  // records a + 1 and b + 1 swap keys
        // The list is evaluated left to right, so all four calls run, in this order, before the
        // first status is looked at. With a = 4 and b = 9, record 5 takes the key of record 10 and
        // then record 10 that of record 5. When a equals b the same entry is taken out and put
        // back twice.
        for (Status s : {ix->erase(ka, a + 1), ix->insert(kb, a + 1), ix->erase(kb, b + 1),
                         ix->insert(ka, b + 1)})
            if (!s) state.SkipWithError(s.to_string().c_str());
        // The keys in memory must follow the index; otherwise a later pass would try to erase an
        // entry that is no longer there.
        std::swap(d.keys[a], d.keys[b]);
    }
    state.SetItemsProcessed(state.iterations() * 2);  // two key updates per iteration
    std::filesystem::remove_all(d.dir);
}

// SQLite: a table (k BLOB, r INTEGER) with an index on (k, r).
struct Lite {
    sqlite3* db = nullptr;
    explicit Lite(const Data& d, bool with_index) {
        std::string path = d.dir + "/lite.db";
        std::filesystem::remove(path);
        sqlite3_open(path.c_str(), &db);
        // A negative cache_size is in KiB, so this is a 64 MiB page cache.
        exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536;");
        exec("CREATE TABLE t(k BLOB, r INTEGER)");
        // One transaction around all the inserts; without it each row would be its own commit.
        exec("BEGIN");
        sqlite3_stmt* ins;
        // ?1 appears twice, so one bind sets both rowid and r to the record number. The key
        // updates find their row by that rowid.
        sqlite3_prepare_v2(db, "INSERT INTO t(rowid, k, r) VALUES (?1, ?2, ?1)", -1, &ins, nullptr);
        for (size_t i = 0; i < d.keys.size(); ++i) {
            sqlite3_bind_int64(ins, 1, static_cast<int64_t>(i + 1));
            // SQLITE_STATIC makes SQLite read the key in place, so d.keys must not change before
            // the step is done.
            sqlite3_bind_blob(ins, 2, d.keys[i].data(), static_cast<int>(d.keys[i].size()),
                              SQLITE_STATIC);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        exec("COMMIT");
        if (with_index) exec("CREATE INDEX i ON t(k, r)");
    }
    ~Lite() { sqlite3_close(db); }
    void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
};

void BM_SqliteBuild(benchmark::State& state) {
    Data d = make(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
    // Without the index, since creating it is what is timed; the drop that prepares the next pass
    // is kept out of the time.
    Lite lite(d, false);
    for (auto _ : state) {
        lite.exec("CREATE INDEX i ON t(k, r)");
        state.PauseTiming();
        lite.exec("DROP INDEX i");
        state.ResumeTiming();
    }
    std::filesystem::remove_all(d.dir);
}

void BM_SqliteSeek(benchmark::State& state, bool prefix) {
    Data d = make(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
    Lite lite(d, true);
    auto p = probes(d, prefix);
    sqlite3_stmt* q;
    // One query serves whole keys and prefixes: blobs compare byte by byte and a prefix sorts
    // before the longer keys that start with it, so the first k >= ?1 is the first match. The
    // index on (k, r) holds both columns, so the table itself isn't read.
    sqlite3_prepare_v2(lite.db, "SELECT k, r FROM t WHERE k >= ?1 ORDER BY k, r LIMIT 1", -1, &q,
                       nullptr);
    size_t i = 0;
    for (auto _ : state) {
        const std::string& k = p[i++ % p.size()];
        sqlite3_bind_blob(q, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
        if (sqlite3_step(q) != SQLITE_ROW) state.SkipWithError("sqlite found nothing");
        benchmark::DoNotOptimize(sqlite3_column_int64(q, 1));
        sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    std::filesystem::remove_all(d.dir);
}
void BM_SqliteSeekExact(benchmark::State& s) {
    BM_SqliteSeek(s, false);
}
void BM_SqliteSeekPrefix(benchmark::State& s) {
    BM_SqliteSeek(s, true);
}

void BM_SqliteKeyUpdate(benchmark::State& state) {
    Data d = make(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
    Lite lite(d, true);
    sqlite3_stmt* u;
    sqlite3_prepare_v2(lite.db, "UPDATE t SET k = ?1 WHERE rowid = ?2", -1, &u, nullptr);
    // The same seed as in BM_KeyUpdate, so both swap the same pairs of records in the same order.
    std::mt19937 rng(3);
    for (auto _ : state) {
        uint32_t a = rng() % d.keys.size(), b = rng() % d.keys.size();
        // Row a + 1 takes key b, then row b + 1 takes key a. Both read d.keys as it was before the
        // pass, so the swap has to wait until after this loop. Each UPDATE commits on its own.
        for (auto [key, row] : {std::pair{b, a}, std::pair{a, b}}) {
            sqlite3_bind_blob(u, 1, d.keys[key].data(), static_cast<int>(d.keys[key].size()),
                              SQLITE_STATIC);
            sqlite3_bind_int64(u, 2, row + 1);
            sqlite3_step(u);
            sqlite3_reset(u);
        }
        std::swap(d.keys[a], d.keys[b]);
    }
    sqlite3_finalize(u);
    state.SetItemsProcessed(state.iterations() * 2);
    std::filesystem::remove_all(d.dir);
}

// Six runs for each benchmark: three shapes at two sizes. The order in Args is what the benchmarks
// rely on: range(0) is the shape and range(1) the count.
void sizes(benchmark::internal::Benchmark* b) {
    for (int n : {100000, 1000000})
        for (int shape : {Code, Name, GroupCode}) b->Args({shape, n});
    b->ArgNames({"shape", "n"});
}
// For work that takes long enough to time in a single pass: one pass, repeated five times, with
// only the aggregates shown.
void slow(benchmark::internal::Benchmark* b) {
    sizes(b);
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
}
// For short operations: the library chooses the number of passes, and may call the function
// several times to find it, each call making its data anew outside the timed loop.
void fast(benchmark::internal::Benchmark* b) {
    sizes(b);
    b->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK(BM_SortInMemory)->Apply(slow);
BENCHMARK(BM_Build)->Apply(slow);
BENCHMARK(BM_SqliteBuild)->Apply(slow);
BENCHMARK(BM_SeekExact)->Apply(fast);
BENCHMARK(BM_SqliteSeekExact)->Apply(fast);
BENCHMARK(BM_SeekPrefix)->Apply(fast);
BENCHMARK(BM_SqliteSeekPrefix)->Apply(fast);
BENCHMARK(BM_KeyUpdate)->Apply(fast);
BENCHMARK(BM_SqliteKeyUpdate)->Apply(fast);

BENCHMARK_MAIN();
