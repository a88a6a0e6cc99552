// A backup of a working folder of 1,000,000 stock items with its index
// files: the locked copy of the tables, the archive with its manifest, and
// the check of the archive. Run from the release tree:
//   build/release/bench/backup/bench_backup
// The folder is generated in a scratch folder once per run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "backup/backup.h"
#include "bench_folder.h"
#include "items/estoque.h"
#include "shell/init.h"
#include "xbase/reindex.h"
#include "xbase/table.h"

namespace fs = std::filesystem;

namespace {

using est::bench::must;

constexpr uint32_t kItems = 1000000;

fs::path make_folder() {
    const fs::path dir = est::bench::new_working_folder("backup");
    auto t = must(xbase::Table::open(xbase::default_env(), (dir / est::kEstoque).string(),
                                     est::bench::exclusive()));
    // The fixed seed repeats the same names, groups and quantities in each run, so timings of two
    // builds compare the same data.
    std::mt19937 rng(7);
    for (uint32_t i = 1; i <= kItems; ++i) {
        t->new_record();
        must(t->set_text(est::kEstat, "1"));
        // The wrap keeps the code within six digits: row 999,999 gets 999999 and row 1,000,000
        // gets 1 again, so one code occurs twice; the bar code below, built on i itself, stays
        // unique.
        must(t->set_int(est::kEcodi, (i - 1) % 999999 + 1));  // ECODI is N6
        must(t->set_text(est::kEcodb, std::to_string(7890000000000ULL + i)));
        must(t->set_text(est::kEnome, "ITEM " + std::to_string(rng() % 1000000)));
        must(t->set_text(est::kEgrup, "G" + std::to_string(rng() % 50)));
        must(t->set_decimal(est::kEqtde, base::Decimal::of(static_cast<int64_t>(rng() % 500))));
        must(t->write());
    }
    // The rows must all be written first: each index is built from the table as it stands here.
    for (const auto& d : est::estoque_indexes())
        must(xbase::reindex(*t, (dir / (std::string(d.file) + ".ZIX")).string(), d.expression, {}));
    // t goes out of scope here, which ends the exclusive open before a backup reads the folder.
    return dir;
}

struct Folder {
    fs::path dir = make_folder();
    ~Folder() { fs::remove_all(dir); }
};

// Both benchmarks share one folder: the local static is built at the first call and its destructor
// removes the directory at normal program exit.
Folder& folder() {
    static Folder f;
    return f;
}

void BM_Backup(benchmark::State& state) {
    const fs::path to =
        fs::temp_directory_path() / ("zz_bench_backup_" + std::to_string(::getpid()) + ".zip");
    uint64_t bytes = 0;
    double locked = 0;
    for (auto _ : state) {
        est::backup::BackupSummary s;
        std::string e = est::backup::backup_folder(xbase::default_env(), folder().dir.string(),
                                                   to.string(), {}, &s);
        if (!e.empty()) throw std::runtime_error(e);
        bytes = s.bytes;
        // Summed over the iterations and divided by their number below: 200, 220 and 240 ms give
        // 220, while bytes keeps the last iteration's value alone.
        locked += static_cast<double>(s.locked_ms);
    }
    state.counters["tables_locked_ms"] = locked / static_cast<double>(state.iterations());
    state.counters["folder_MB"] = static_cast<double>(bytes) / (1 << 20);
    // The size has to be read before the archive is removed.
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(to)) / (1 << 20);
    fs::remove(to);
}
BENCHMARK(BM_Backup)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Verify(benchmark::State& state) {
    const fs::path to =
        fs::temp_directory_path() / ("zz_bench_verify_" + std::to_string(::getpid()) + ".zip");
    // Made once ahead of the loop, so the time covers the check alone; an empty string from either
    // call means success.
    std::string e =
        est::backup::backup_folder(xbase::default_env(), folder().dir.string(), to.string(), {});
    if (!e.empty()) throw std::runtime_error(e);
    for (auto _ : state) {
        e = est::backup::verify_archive(xbase::default_env(), to.string());
        if (!e.empty()) throw std::runtime_error(e);
    }
    fs::remove(to);
}
BENCHMARK(BM_Verify)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
