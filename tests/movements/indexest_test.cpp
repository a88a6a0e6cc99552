// Reindex: damaged index files rebuilt from every record, the in-use test,
// exclusive opening against other processes, and what a kill part way
// leaves behind.
#include "movements/indexest.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "child_process.h"
#include "killing_env.h"
#include "movements_fixture.h"
#include "recipes/recipes.h"
#include "shell/functions.h"
#include "shell/menu_table.h"
#include "tax/imposto.h"
#include "xbase/reindex.h"
#include "xbase/swap.h"

using namespace est;
using namespace est::testing;
namespace fs = std::filesystem;

namespace {

// The stock table's index files and their keys as the item record defines
// them, then the tax table's.
struct Expected {
    const char* table;
    const char* file;
    const char* expression;
};
constexpr Expected kIndexes[] = {
    {"ESTOQUE.DBF", "INDECODI", "ECODI"},
    {"ESTOQUE.DBF", "INDECODB", "ECODB"},
    {"ESTOQUE.DBF", "INDENOME", "ENOME"},
    {"ESTOQUE.DBF", "INDEFORN", "EFORN"},
    {"ESTOQUE.DBF", "INDEGRUC", "EGRUP+STR(ECODI,10)"},
    {"ESTOQUE.DBF", "INDEGRUN", "EGRUP+ENOME"},
    {"IMPOSTO.DBF", "INDGCNCM", "GCODNCM"},
};

std::string ix(const TestFolder& f, const char* name) {
    return f.file(std::string(name) + ".ZIX");
}

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every index file's bytes ("<missing>" for a missing one).
std::map<std::string, std::string> index_bytes(const TestFolder& f) {
    std::map<std::string, std::string> out;
    for (const Expected& e : kIndexes) out[e.file] = bytes_of(ix(f, e.file));
    return out;
}

xbase::TableOptions exclusive() {
    xbase::TableOptions o;
    o.mode = xbase::OpenMode::Exclusive;
    return o;
}

// A folder of `n` items written straight into the stock table (every
// seventh deleted, codes descending so that natural order is not code
// order) and `tax_rows` rows of the tax table, with every index built.
void fill(const TestFolder& f, int n, int tax_rows = 300) {
    {
        auto t = xbase::Table::open(xbase::default_env(), f.file(kEstoque), exclusive());
        ASSERT_TRUE(t.is_ok()) << t.status().to_string();
        xbase::Table& est = **t;
        for (int i = 1; i <= n; ++i) {
            est.new_record();
            const int code = 1000000 - i;
            ASSERT_TRUE(est.set_text("ESTAT", "1"));
            ASSERT_TRUE(est.set_int("ECODI", code));
            ASSERT_TRUE(est.set_text("ECODB", std::to_string(7890000000000LL + i)));
            ASSERT_TRUE(est.set_text("ENOME", "ITEM " + std::to_string(i * 7919 % n)));
            ASSERT_TRUE(est.set_text("EGRUP", "G" + std::to_string(i % 37)));
            ASSERT_TRUE(est.set_text("EFORN", "FORNECEDOR " + std::to_string(i % 101)));
            ASSERT_TRUE(est.write());
            if (i % 7 == 0) {
                ASSERT_TRUE(est.set_deleted(true));
            }
        }
        for (const Expected& e : kIndexes)
            if (std::string(e.table) == kEstoque) {
                ASSERT_TRUE(xbase::reindex(est, ix(f, e.file), e.expression, {}));
            }
    }
    auto t = xbase::Table::open(xbase::default_env(), f.file(kImposto), exclusive());
    ASSERT_TRUE(t.is_ok());
    for (int i = 0; i < tax_rows; ++i) {
        (*t)->new_record();
        ASSERT_TRUE((*t)->set_text("GCODNCM", std::to_string(10000000 + i * 3571 % 90000000)));
        ASSERT_TRUE((*t)->write());
    }
    ASSERT_TRUE(build_indgcncm(**t, ix(f, kIndgcncm)));
}

// An item registered as the register function does it: every index but
// INDEFORN kept up to date, which is stale until the next rebuild.
void add_new_item(const TestFolder& f, int code) {
    auto run = make_run(f.dir(), "");
    std::vector<std::string> set(index_set_maintenance().begin(), index_set_maintenance().end());
    auto t = open_table(*run, kEstoque, set);
    ASSERT_TRUE(t);
    t->new_record();
    ASSERT_TRUE(t->set_int("ECODI", code));
    ASSERT_TRUE(t->set_text("ENOME", "ITEM NOVO"));
    ASSERT_TRUE(t->write());
}

// `xbase check` of both tables with all their index files; "" when clean.
std::string check_all(const TestFolder& f) {
    std::string faults;
    for (const char* table : {"ESTOQUE.DBF", "IMPOSTO.DBF"}) {
        std::vector<std::string> args = {"check", f.file(table)};
        for (const Expected& e : kIndexes)
            if (std::string(e.table) == table) args.push_back(ix(f, e.file));
        std::string out, err;
        if (xbase::run_xbase_tool(xbase::default_env(), args, &out, &err) != 0)
            faults += std::string(table) + ": " + out + err;
    }
    return faults;
}

// Each index file holds the key it should (a file swapped with another
// index of the same table passes the check but orders by the wrong key).
void expect_declared_keys(const TestFolder& f) {
    for (const Expected& e : kIndexes) {
        auto t = xbase::Table::open(xbase::default_env(), f.file(e.table));
        ASSERT_TRUE(t.is_ok());
        auto i = xbase::IndexFile::open(xbase::default_env(), ix(f, e.file), (*t)->fields(), {});
        ASSERT_TRUE(i.is_ok()) << e.file << ": " << i.status().to_string();
        EXPECT_EQ((*i)->expression(), e.expression) << e.file;
    }
}

std::vector<fs::path> leftovers(const TestFolder& f) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(f.dir()))
        if (entry.path().filename().string().find(".new") != std::string::npos)
            out.push_back(entry.path());
    return out;
}

// A run of the function whose error handler first passes each report to
// `spy` (which may act on the other process) and then to ERROS.
struct Station {
    Station(const TestFolder& f, const std::string& keys, bool receitas = false) {
        run = make_run(f.dir(), keys, {}, &dumps);
        if (receitas) run->profile.usoprincipal = "Receitas";
        run->retry_ms = 20;  // the exclusive open waits this long before each report
        ErrorHandler erros = run->erros;
        run->erros = [this, erros](const ErrorReport& e) {
            reports.push_back(e);
            if (spy) spy(e);
            return erros(e);
        };
    }
    bool go(const ReindexProbe& probe = {}) {
        return run_to_end([&] { indexest(*run, probe); });
    }
    bool shown(const std::string& text) const {
        return dumps.str().find(text) != std::string::npos ||
               screen_text(*run).find(text) != std::string::npos;
    }
    std::ostringstream dumps;
    std::unique_ptr<Run> run;
    std::vector<ErrorReport> reports;
    std::function<void(const ErrorReport&)> spy;
};

// Another workstation: a child process that opens `table` as told, answers
// 'y' once it holds it and lets it go when told (or when the test ends).
class OtherProcess {
  public:
    enum Hold { Open, RecordLock, Exclusive };
    OtherProcess(const TestFolder& f, const char* table, Hold hold) {
        if (::pipe(ready_) != 0 || ::pipe(release_) != 0) return;
        pid_ = zz_test::fork_child();
        if (pid_ == 0) {
            ::close(ready_[0]);
            ::close(release_[1]);
            xbase::TableOptions o;
            if (hold == Exclusive) o = exclusive();
            auto t = xbase::Table::open(xbase::default_env(), f.file(table), o);
            std::unique_ptr<xbase::Table> held = t ? std::move(t).value() : nullptr;
            bool ok = held && (hold != RecordLock || held->lock_record(3).is_ok());
            char c = ok ? 'y' : 'n';
            if (::write(ready_[1], &c, 1) != 1) ::_exit(2);
            (void)!::read(release_[0], &c, 1);  // a byte, or the end of the pipe
            held.reset();
            if (::write(ready_[1], &c, 1) != 1) ::_exit(3);
            ::_exit(ok ? 0 : 1);
        }
        ::close(ready_[1]);
        ::close(release_[0]);
        char c = 0;
        holds_ = pid_ > 0 && ::read(ready_[0], &c, 1) == 1 && c == 'y';
    }
    ~OtherProcess() {
        release();
        ::close(ready_[0]);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool holds() const { return holds_; }
    // Closes the table in the child and waits until it has.
    void release() {
        if (released_ || pid_ <= 0) return;
        released_ = true;
        char c = 'x';
        (void)!::write(release_[1], &c, 1);
        ::close(release_[1]);
        (void)!::read(ready_[0], &c, 1);
    }

  private:
    int ready_[2] = {-1, -1}, release_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool holds_ = false;
    bool released_ = false;
};

}  // namespace

TEST(Indexest, ReachedFromTheMenuWithoutAPassword) {
    ASSERT_NE(find_function("indexest"), nullptr);
    const MenuEntry* e = find_menu_entry("indexest");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->gate, 0);
}

// 100,000 items, index files deleted, truncated and swapped with other
// tables' and other keys' files; items added since the last rebuild are
// missing from INDEFORN, which no function keeps up to date.
TEST(Indexest, RebuildsEveryDamagedIndexOfALargeFolderFromEveryRecord) {
    TestFolder f(false);
    fill(f, 100000);
    add_new_item(f, 5);
    fs::remove(ix(f, "INDECODI"));
    fs::resize_file(ix(f, "INDENOME"), fs::file_size(ix(f, "INDENOME")) / 2);
    fs::copy_file(ix(f, "INDGCNCM"), ix(f, "INDECODB"), fs::copy_options::overwrite_existing);
    fs::copy_file(ix(f, "INDEGRUC"), ix(f, "INDEGRUN"), fs::copy_options::overwrite_existing);
    fs::copy_file(ix(f, "INDECODB"), ix(f, "INDGCNCM"), fs::copy_options::overwrite_existing);
    // Temporary files of builds killed part way (this version's names and an
    // earlier one's), and a file of the user's that only looks like one.
    for (const char* name : {"INDENOME.ZIX.new", "INDECODB.ZIX.0badf00d.new",
                             "INDGCNCM.ZIX.1234abcd.new.run0", "INDENOME.ZIX.bak"})
        std::ofstream(f.file(name)) << "left behind";
    // Each file is damaged as it says: missing, foreign to the table, cut
    // short, or keyed on another expression.
    {
        auto t = xbase::Table::open(xbase::default_env(), f.file(kEstoque));
        ASSERT_TRUE(t.is_ok());
        auto open_ix = [&](const char* name) {
            return xbase::IndexFile::open(xbase::default_env(), ix(f, name), (*t)->fields(), {});
        };
        EXPECT_FALSE(open_ix("INDECODI").is_ok());
        EXPECT_FALSE(open_ix("INDECODB").is_ok());
        auto grun = open_ix("INDEGRUN");
        ASSERT_TRUE(grun.is_ok());
        EXPECT_EQ((*grun)->expression(), "EGRUP+STR(ECODI,10)");
        auto nome =
            xbase::check_table_files(xbase::default_env(), f.file(kEstoque), {ix(f, "INDENOME")});
        ASSERT_TRUE(nome.is_ok());
        EXPECT_FALSE(nome->ok());
    }

    Station s(f, "S{ENTER}");
    std::map<std::string, std::pair<uint32_t, uint32_t>> last;  // index -> (done, total)
    bool progress_shown = false;
    EXPECT_TRUE(s.go([&](const std::string& index, uint32_t done, uint32_t total) {
        last[index] = {done, total};
        if (index == "INDENOME" && done == 50000) {
            const std::string screen = screen_text(*s.run);
            progress_shown = screen.find("Aguarde ... indexando arquivos") != std::string::npos &&
                             screen.find(
                                 "Arquivo ESTOQUE.DBF, indice INDENOME: 50.000 de 100.001 "
                                 "registros") != std::string::npos;
        }
    }));
    EXPECT_TRUE(s.reports.empty()) << s.reports[0].message;
    EXPECT_TRUE(s.shown("Os arquivos foram reindexados."));
    EXPECT_TRUE(progress_shown);
    for (const Expected& e : kIndexes) {
        const uint32_t records = std::string(e.table) == kEstoque ? 100001 : 300;
        EXPECT_EQ(last[e.file], std::make_pair(records, records)) << e.file;
    }
    EXPECT_EQ(check_all(f), "");
    expect_declared_keys(f);
    EXPECT_TRUE(leftovers(f).empty());
    EXPECT_TRUE(fs::exists(f.file("INDENOME.ZIX.bak")));

    // Deleted items have their entries: a recall finds them by code.
    auto run = make_run(f.dir(), "");
    auto t = open_table(*run, kEstoque, {"INDECODI", "INDEFORN"},
                        OpenSpec{xbase::OpenMode::Shared, false});
    ASSERT_TRUE(t);
    ASSERT_TRUE(seek_number(*t, Decimal::of(1000000 - 7)).value());
    EXPECT_TRUE(t->deleted());
    ASSERT_TRUE(t->set_order(2));
    ASSERT_TRUE(t->go_top());
    EXPECT_EQ(t->get_int("ECODI"), 5);  // blank supplier sorts first
}

TEST(Indexest, AnsweringNLeavesEveryIndexFileAsItWas) {
    TestFolder f(false);
    fill(f, 50);
    fs::remove(ix(f, "INDEFORN"));
    fs::resize_file(ix(f, "INDECODI"), 100);
    const auto before = index_bytes(f);
    Station s(f, "XN");
    EXPECT_TRUE(s.go());
    EXPECT_TRUE(s.shown("Deseja executar esta rotina agora (S/N)"));
    EXPECT_FALSE(s.shown("Aguarde ... indexando arquivos"));
    EXPECT_EQ(index_bytes(f), before);
}

// A lock held elsewhere, or another reindex holding the table for itself:
// the function refuses before its question.
TEST(Indexest, RefusesToStartWhileAnotherProcessUsesTheStockTable) {
    for (OtherProcess::Hold hold : {OtherProcess::RecordLock, OtherProcess::Exclusive}) {
        SCOPED_TRACE(hold);
        TestFolder f(false);
        fill(f, 50);
        fs::remove(ix(f, "INDECODB"));
        const auto before = index_bytes(f);
        OtherProcess other(f, kEstoque, hold);
        ASSERT_TRUE(other.holds());
        Station s(f, "{ENTER}");
        EXPECT_TRUE(s.go());
        EXPECT_TRUE(s.shown("Esta rotina nao pode ser executada."));
        EXPECT_TRUE(s.shown("Ha arquivo/s do sistema em uso neste momento."));
        EXPECT_FALSE(s.shown("Deseja executar"));
        EXPECT_TRUE(s.reports.empty());
        EXPECT_EQ(headless(*s.run).keys_left(), 0u);
        EXPECT_EQ(index_bytes(f), before);
    }
}

// A table merely open elsewhere passes the in-use test; its exclusive open
// is file-in-use, retried after each keystroke, and succeeds once the other
// process has closed it.
TEST(Indexest, TableOpenElsewhereIsFileInUseUntilItIsClosed) {
    for (const char* table : {"ESTOQUE.DBF", "IMPOSTO.DBF"}) {
        SCOPED_TRACE(table);
        TestFolder f(false);
        fill(f, 50);
        fs::remove(ix(f, "INDEFORN"));
        OtherProcess other(f, table, OtherProcess::Open);
        ASSERT_TRUE(other.holds());
        Station s(f, "S{ENTER}{ENTER}{ENTER}");
        s.spy = [&](const ErrorReport& e) {
            if (s.reports.size() == 2) other.release();
            EXPECT_EQ(e.operation, std::string("USE ") + table);
        };
        EXPECT_TRUE(s.go());
        ASSERT_EQ(s.reports.size(), 2u);
        for (const ErrorReport& e : s.reports) EXPECT_EQ(e.number, kErrFileInUse);
        EXPECT_TRUE(
            s.shown("Erro: Arquivo aberto por outro processo, neste ou em outro computador.  "
                    "(1705)"));
        EXPECT_TRUE(s.shown("N. de tentativas restantes: 9"));
        EXPECT_TRUE(s.shown("N. de tentativas restantes: 8"));
        EXPECT_TRUE(s.shown("Os arquivos foram reindexados."));
        EXPECT_EQ(check_all(f), "");
    }
}

// Still in use after the handler's last retry: nothing is built, neither
// the stock indexes when the tax table is the one held, and the user is told.
TEST(Indexest, TableStillInUseAfterTheRetriesLeavesEveryFileAsItWas) {
    for (const char* table : {"ESTOQUE.DBF", "IMPOSTO.DBF"}) {
        SCOPED_TRACE(table);
        TestFolder f(false);
        fill(f, 50);
        fs::remove(ix(f, "INDEFORN"));
        fs::resize_file(ix(f, "INDGCNCM"), 10);
        const auto before = index_bytes(f);
        OtherProcess other(f, table, OtherProcess::Open);
        ASSERT_TRUE(other.holds());
        std::string keys = "S";
        for (int i = 0; i < 10; ++i) keys += "{ENTER}";  // nine retries, then the message
        Station s(f, keys);
        EXPECT_TRUE(s.go());
        EXPECT_EQ(s.reports.size(), 10u);
        EXPECT_TRUE(s.shown("N. de tentativas restantes: 1"));
        EXPECT_TRUE(
            s.shown("Os arquivos NAO foram reindexados: ha arquivo aberto em outro processo."));
        EXPECT_TRUE(s.shown("Nenhum arquivo foi alterado."));
        EXPECT_FALSE(s.shown("Os arquivos foram reindexados."));
        EXPECT_EQ(headless(*s.run).keys_left(), 0u);
        EXPECT_EQ(index_bytes(f), before);
        other.release();
    }
}

// The ingredient list is rewritten in the Receitas mode only, with the
// deleted items in it.
TEST(Indexest, IngredientListInTheReceitasModeOnly) {
    for (bool receitas : {true, false}) {
        SCOPED_TRACE(receitas);
        TestFolder f(false, receitas);
        fill(f, 20);
        const std::string list_before = bytes_of(f.file(kItensest));
        Station s(f, "S{ENTER}", receitas);
        EXPECT_TRUE(s.go());
        EXPECT_TRUE(s.shown("Os arquivos foram reindexados."));
        if (!receitas) {
            EXPECT_EQ(bytes_of(f.file(kItensest)), list_before);
            continue;
        }
        auto t = xbase::Table::open(xbase::default_env(), f.file(kItensest));
        ASSERT_TRUE(t.is_ok());
        EXPECT_EQ(*(*t)->record_count(), 20u);  // items 7 and 14 are deleted
        std::set<int64_t> codes;
        for (uint32_t n = 1; n <= 20; ++n) {
            ASSERT_TRUE((*t)->go_to(n));
            codes.insert((*t)->get_int("WECODI"));
        }
        EXPECT_TRUE(codes.count(1000000 - 7) && codes.count(1000000 - 14));
    }
}

// ---- killed part way ---------------------------------------------------------

namespace {

// Runs the function in a child that kills itself when the rebuild of
// `index` has read `at` of its records (0: when it starts); true when it
// died by the signal.
bool killed_child(const TestFolder& f, const std::string& index, uint32_t at) {
    pid_t pid = zz_test::fork_child();
    if (pid == 0) {
        auto run = make_run(f.dir(), "S{ENTER}");
        indexest(*run, [&](const std::string& i, uint32_t done, uint32_t) {
            if (i == index && done >= at) ::kill(::getpid(), SIGKILL);
        });
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

void rerun_repairs(const TestFolder& f) {
    Station s(f, "S{ENTER}");
    EXPECT_TRUE(s.go());
    EXPECT_TRUE(s.shown("Os arquivos foram reindexados."));
    EXPECT_EQ(check_all(f), "");
    expect_declared_keys(f);
    EXPECT_TRUE(leftovers(f).empty());
}

}  // namespace

TEST(IndexestCrash, KilledAtAnyStageLeavesEveryIndexUsable) {
    struct Case {
        const char* index;
        uint32_t at;
    };
    const Case cases[] = {
        {"INDECODI", 0},     // before anything was read
        {"INDENOME", 1000},  // reading the table for the third
        {"INDEGRUN", 2000},  // the last stock file read, its sorted entries not yet written
        {"INDGCNCM", 0},     // stock files done, the tax file not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.index << " at " << c.at);
        TestFolder f(false);
        fill(f, 2000);
        add_new_item(f, 7);
        ASSERT_TRUE(killed_child(f, c.index, c.at));
        // Only the stale INDEFORN may be reported, when the kill came before its rebuild.
        const std::string faults = check_all(f);
        for (const Expected& e : kIndexes)
            if (std::string(e.file) != "INDEFORN") {
                EXPECT_EQ(faults.find(e.file), std::string::npos) << faults;
            }
        for (const Expected& e : kIndexes) {
            auto t = xbase::Table::open(xbase::default_env(), f.file(e.table));
            ASSERT_TRUE(t.is_ok());
            EXPECT_TRUE(
                xbase::IndexFile::open(xbase::default_env(), ix(f, e.file), (*t)->fields(), {}))
                << e.file;
        }
        rerun_repairs(f);
    }
}

// A kill from outside while a new index file is being written.
TEST(IndexestCrash, KilledFromOutsideWhileAFileIsWritten) {
    int n = 20000;
    for (int attempt = 0; attempt < 4; ++attempt, n *= 2) {
        TestFolder f(false);
        fill(f, n);
        pid_t pid = zz_test::fork_child();
        if (pid == 0) {
            auto run = make_run(f.dir(), "S{ENTER}");
            indexest(*run);
            ::_exit(0);
        }
        bool killed = false;
        for (;;) {
            if (!leftovers(f).empty()) {
                ::kill(pid, SIGKILL);
                killed = true;
                break;
            }
            if (::waitpid(pid, nullptr, WNOHANG) == pid) break;  // finished first
            ::usleep(100);
        }
        if (!killed) continue;
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFSIGNALED(status)) continue;  // it had just finished
        EXPECT_EQ(check_all(f), "");
        rerun_repairs(f);
        return;
    }
    FAIL() << "the reindex always finished before a new index file could be seen";
}

// ---- one set per table ----------------------------------------------------

namespace {

// The index files of each table, their bytes in declaration order.
using Sets = std::map<std::string, std::vector<std::string>>;

Sets index_sets(const TestFolder& f) {
    Sets out;
    for (const Expected& e : kIndexes) out[e.table].push_back(bytes_of(ix(f, e.file)));
    return out;
}

// A folder whose index files are all whole and each different from what a
// rebuild writes: an item and a tax row added through every index file
// (commits, not a build), so that a table with some files rebuilt and some
// not shows. Made once and copied into each folder.
class Generations {
  public:
    static const Generations& get() {
        static const Generations g;
        return g;
    }
    // `f` as the made folder was before any reindex.
    void put(const TestFolder& f) const {
        for (const auto& [name, bytes] : files_)
            std::ofstream(f.file(name), std::ios::binary) << bytes;
    }
    Sets before, after;  // the sets before a reindex and after a clean one

  private:
    Generations() {
        TestFolder f(false);
        fill(f, 40, 20);
        {
            auto est = xbase::Table::open(xbase::default_env(), f.file(kEstoque), exclusive());
            auto tax = xbase::Table::open(xbase::default_env(), f.file(kImposto), exclusive());
            EXPECT_TRUE(est && tax);
            for (const Expected& e : kIndexes) {
                xbase::Table& t = std::string(e.table) == kEstoque ? **est : **tax;
                auto i =
                    xbase::IndexFile::open(xbase::default_env(), ix(f, e.file), t.fields(), {});
                EXPECT_TRUE(i) << e.file;
                t.attach_index(std::move(i).value());
            }
            (*est)->new_record();
            EXPECT_TRUE((*est)->set_int("ECODI", 5));
            EXPECT_TRUE((*est)->set_text("ENOME", "ITEM NOVO"));
            EXPECT_TRUE((*est)->write());
            (*tax)->new_record();
            EXPECT_TRUE((*tax)->set_text("GCODNCM", "99999999"));
            EXPECT_TRUE((*tax)->write());
        }
        EXPECT_EQ(check_all(f), "");
        for (const auto& entry : fs::directory_iterator(f.dir()))
            if (entry.is_regular_file())
                files_[entry.path().filename().string()] = bytes_of(entry.path().string());
        before = index_sets(f);
        Station s(f, "S{ENTER}");
        EXPECT_TRUE(s.go());
        EXPECT_TRUE(s.shown("Os arquivos foram reindexados."));
        after = index_sets(f);
        for (const auto& [table, files] : before)
            for (size_t i = 0; i < files.size(); ++i)
                EXPECT_NE(files[i], after[table][i]) << table << i;
    }
    std::map<std::string, std::string> files_;
};

// What the next reader finds: each table opened (finishing a swap that
// stands), then its index files: the whole old set or the whole new set,
// clean against the table.
void expect_one_set_per_table(const TestFolder& f) {
    const Generations& g = Generations::get();
    for (const char* table : {kEstoque, kImposto}) {
        auto t = xbase::Table::open(xbase::default_env(), f.file(table));
        ASSERT_TRUE(t) << t.status().to_string();
        EXPECT_FALSE(fs::exists(xbase::swap_marker(f.file(table))));
    }
    EXPECT_EQ(check_all(f), "");
    const Sets now = index_sets(f);
    for (const auto& [table, files] : now)
        EXPECT_TRUE(files == g.before.at(table) || files == g.after.at(table)) << table;
}

}  // namespace

// Every file call of a real reindex failed in turn, once (a passing fault
// the handler is told to go past) and for good (the machine stops there).
TEST(IndexestCrash, AFaultAtAnyFileCallLeavesEachTableWithOneWholeSet) {
    const Generations& g = Generations::get();
    int64_t total = 0;
    {
        TestFolder f(false);
        g.put(f);
        Station s(f, "S{ENTER}");
        xbase::FaultEnv env(*s.run->env);
        s.run->env = &env;
        EXPECT_TRUE(s.go());
        total = env.calls();
        s.run->env = &env.base();
        EXPECT_EQ(index_sets(f), g.after);
    }
    ASSERT_GT(total, 20);
    for (bool persistent : {false, true}) {
        for (int64_t at = 1; at <= total; ++at) {
            SCOPED_TRACE(::testing::Message() << "call " << at << (persistent ? " for good" : ""));
            TestFolder f(false);
            g.put(f);
            Station s(f, "S{ENTER}{ENTER}{ENTER}{ENTER}");
            s.run->erros = [](const ErrorReport&) { return Outcome::Continue; };
            xbase::FaultEnv env(*s.run->env);
            s.run->env = &env;
            env.fail_at(at, persistent);
            (void)s.go();
            s.run->env = &env.base();
            EXPECT_TRUE(env.fired());
            expect_one_set_per_table(f);
        }
    }
}

// A real reindex killed right after each of its renames and removals in
// turn: whoever opens a table next (a reader, or the next start) finds its
// old index files or its new ones, and the new ones once its swap's marker
// was written.
TEST(IndexestCrash, KilledAfterAnyRenameTheNextOpenFindsOneWholeSet) {
    const Generations& g = Generations::get();
    int killed = 0;
    for (int k = 1;; ++k) {
        SCOPED_TRACE(k);
        TestFolder f(false);
        g.put(f);
        pid_t pid = zz_test::fork_child();
        ASSERT_GE(pid, 0);
        zz_test::Child child(pid > 0 ? pid : -1);
        if (pid == 0) {
            auto run = make_run(f.dir(), "S{ENTER}");
            zz_test::KillingEnv env(*run->env, k);
            run->env = &env;
            try {
                indexest(*run);
            } catch (...) {
            }
            ::_exit(0);
        }
        const int code = child.wait();
        if (code == 0) break;  // it ran to its end: every step was killed once
        ASSERT_EQ(code, 128 + SIGKILL);
        ++killed;
        std::map<std::string, bool> begun;
        for (const char* table : {kEstoque, kImposto})
            begun[table] = fs::exists(xbase::swap_marker(f.file(table)));
        if (k % 2 == 0) xbase::finish_swaps_in(xbase::default_env(), f.dir().string(), 2000);
        expect_one_set_per_table(f);
        const Sets now = index_sets(f);
        for (const auto& [table, marker] : begun)
            if (marker) {
                EXPECT_EQ(now.at(table), g.after.at(table)) << table;  // a swap begun is finished
            }
    }
    EXPECT_GE(killed, 7);  // a rename of each of the seven index files at least
}
