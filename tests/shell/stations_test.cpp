// Several workstations (processes) on one working folder at once: the label
// print and the Receitas exit, which empty and fill the shared work tables
// TEMPETCB, TEMPNULO, TEMPITEN and ITENSEST. Afterwards every table checks
// clean, every station printed exactly its own labels, the ingredient list
// holds each item once, and no station met an error of the generic path.
//
// ZZ_STATION_TRIALS sets the number of trials (2 by default; 50 for a long
// run by hand).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "base/cp1252.h"
#include "child_process.h"
#include "labels/etiquetas.h"
#include "labels/label_tables.h"
#include "recipes/recipes.h"
#include "run/tables.h"
#include "run_fixture.h"
#include "shell/zoze1vod.h"
#include "xbase/check.h"
#include "xbase/table.h"

using namespace est;
using est::testing::make_run;
using est::testing::TestFolder;
namespace fs = std::filesystem;

namespace {

int trials() {
    const char* v = std::getenv("ZZ_STATION_TRIALS");
    int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : 2;
}

constexpr int kLabelsPerStation = 5;

int code_of(int station, int k) {
    return 1000 * (station + 1) + k;
}

// Exit codes of a station.
enum : int { kOk = 0, kScriptEnded = 2, kGenericError = 3, kNoQueue = 4, kCrashed = 5 };

// Errors were shown on the generic path (1104, 1105, 9999 end the program
// through ProgramEnd) or as a damaged / missing file.
bool generic_error_shown(const std::string& dumps) {
    for (const char* n : {"(1105)", "(1104)", "(9999)", "(15)", "(1)"})
        if (dumps.find(n) != std::string::npos) return true;
    return false;
}

int run_station(const fs::path& dir, const std::string& keys,
                const std::function<int(Run&)>& body) {
    try {
        std::ostringstream dumps;
        auto run = make_run(dir, keys, {}, &dumps);
        // Stations wait for each other in the lock retries rather than on
        // the file-in-use prompt, whose keystrokes a script cannot foresee.
        run->retry_ms = 120000;
        int rc = body(*run);
        if (std::getenv("ZZ_STATION_DUMPS")) std::fprintf(stderr, "%s\n", dumps.str().c_str());
        if (rc == kOk && generic_error_shown(dumps.str())) rc = kGenericError;
        return rc;
    } catch (const screen::InputEnded&) {
        return kScriptEnded;
    } catch (...) {
        return kCrashed;
    }
}

// One label print: the station's own five items on the continuous form S,
// printed on the folder's (grid) file printer.
int label_station(const fs::path& dir, int station) {
    return run_station(dir, "{ENTER}I{ENTER}{ESC}", [&](Run& r) {
        r.settings.opprveneti = "N";
        auto q = LabelQueue::create(r);
        if (!q) return int(kNoQueue);
        for (int k = 1; k <= kLabelsPerStation; ++k) {
            r.item.yecodi = base::Decimal::of(code_of(station, k));
            r.item.yenome = "PRODUTO " + std::to_string(code_of(station, k));
            r.item.yeunid = "UN";
            r.item.yeprve = base::Decimal::of(1);
            r.item.yecodb = "";
            if (q->append(r, 1) != 1) return int(kNoQueue);
        }
        ETIQUETAS(r);
        q->remove(r);
        return int(kOk);
    });
}

// The Receitas exit after items changed: recipes recalculated, ingredient
// list rewritten.
int exit_station(const fs::path& dir) {
    return run_station(dir, "{ENTER}", [&](Run& r) {
        r.state.haatualizacao = "Sim";
        r.settings.recalcreceita = "E";
        exit_step(r);
        return int(kOk);
    });
}

// Runs `station(i)` in `procs` processes at once; their exit codes.
std::vector<int> run_stations(int procs, const std::function<int(int)>& station) {
    std::vector<pid_t> pids;
    for (int i = 0; i < procs; ++i) {
        pid_t pid = zz_test::fork_child();
        if (pid == 0) ::_exit(station(i));
        pids.push_back(pid);
    }
    std::vector<int> codes;
    for (pid_t pid : pids) {
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
            codes.push_back(-1);
            continue;
        }
        codes.push_back(WEXITSTATUS(status));
    }
    return codes;
}

std::string check(const fs::path& dir, const std::string& table,
                  const std::vector<std::string>& indexes = {}) {
    std::vector<std::string> paths;
    for (const auto& i : indexes) paths.push_back((dir / (i + kIndexExt)).string());
    auto r = xbase::check_table_files(xbase::default_env(), (dir / table).string(), paths);
    if (!r) return table + ": " + r.status().to_string();
    return r->ok() ? "" : table + ": " + r->to_string();
}

}  // namespace

TEST(Stations, LabelPrintsAtOnceEachPrintExactlyTheirOwnRows) {
    for (int procs : {4, 8}) {
        for (int trial = 0; trial < trials(); ++trial) {
            SCOPED_TRACE(std::to_string(procs) + " stations, trial " + std::to_string(trial));
            TestFolder f;
            f.use_grid_printer();
            auto codes = run_stations(procs, [&](int i) { return label_station(f.dir(), i); });
            EXPECT_EQ(codes, std::vector<int>(procs, kOk));
            // Each printed job holds one station's five labels and nothing else.
            std::map<int, int> jobs_of_station;
            std::regex name(R"(PRODUTO (\d+))");
            int jobs = 0;
            for (auto& e : fs::directory_iterator(f.dir() / "impressos")) {
                ++jobs;
                std::ifstream in(e.path());
                std::string text((std::istreambuf_iterator<char>(in)), {});
                std::set<int> printed;
                for (std::sregex_iterator m(text.begin(), text.end(), name), end; m != end; ++m)
                    printed.insert(std::stoi((*m)[1]));
                ASSERT_FALSE(printed.empty()) << e.path();
                const int station = *printed.begin() / 1000 - 1;
                std::set<int> own;
                for (int k = 1; k <= kLabelsPerStation; ++k) own.insert(code_of(station, k));
                EXPECT_EQ(printed, own) << e.path();
                ++jobs_of_station[station];
            }
            EXPECT_EQ(jobs, procs);
            for (int i = 0; i < procs; ++i) EXPECT_EQ(jobs_of_station[i], 1) << "station " << i;
            EXPECT_EQ(check(f.dir(), kTempetcb), "");
            EXPECT_EQ(check(f.dir(), kTempnulo), "");
            // TEMPETCB holds one station's rows: the last print's.
            auto cb = xbase::Table::open(xbase::default_env(), f.file(kTempetcb));
            ASSERT_TRUE(cb);
            EXPECT_EQ(*(*cb)->record_count(), uint32_t{kLabelsPerStation});
        }
    }
}

TEST(Stations, ReceitasExitsAtOnceLeaveEachItemOnceInTheIngredientList) {
    for (int procs : {4, 8}) {
        for (int trial = 0; trial < trials(); ++trial) {
            SCOPED_TRACE(std::to_string(procs) + " stations, trial " + std::to_string(trial));
            TestFolder f(true, true);
            // The live items, as the export must list them.
            std::multiset<int64_t> items;
            {
                auto e = xbase::Table::open(xbase::default_env(), f.file("ESTOQUE.DBF"));
                ASSERT_TRUE(e);
                (*e)->set_hide_deleted(true);
                for (auto s = (*e)->go_top(); !(*e)->eof(); s = (*e)->skip())
                    items.insert((*e)->get_int("ECODI"));
            }
            ASSERT_FALSE(items.empty());
            auto codes = run_stations(procs, [&](int) { return exit_station(f.dir()); });
            EXPECT_EQ(codes, std::vector<int>(procs, kOk));
            std::multiset<int64_t> listed;
            auto t = xbase::Table::open(xbase::default_env(), f.file("ITENSEST.DBF"));
            ASSERT_TRUE(t);
            for (auto s = (*t)->go_top(); !(*t)->eof(); s = (*t)->skip())
                listed.insert((*t)->get_int("WECODI"));
            EXPECT_EQ(listed, items);  // each item once: no station's rows twice
            EXPECT_EQ(check(f.dir(), "ITENSEST.DBF"), "");
            EXPECT_EQ(check(f.dir(), "TEMPITEN.DBF", {"INDWENOM"}), "");
            EXPECT_EQ(check(f.dir(), "ESTOQUE.DBF"), "");
        }
    }
}
