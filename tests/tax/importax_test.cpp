// The IBPT tax table import: the real tables, the dialogue, and a failure
// or a kill at any moment leaving the table the shop had.
#include "tax/importax.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>

#include "child_process.h"
#include "crash_states.h"
#include "killing_env.h"
#include "movements/indexest.h"
#include "scratch_dir.h"
#include "shell/functions.h"
#include "tax_fixture.h"
#include "xbase/io.h"
#include "xbase/swap.h"

using namespace est;
using namespace est::testing;
using base::Decimal;

namespace {

Decimal D(const char* t) {
    return *Decimal::parse(t, '.');
}

struct Summary {
    uint32_t rows = 0;
    std::map<std::string, int> per_tipo;
    std::array<Decimal, 4> largest;  // nacional, importados, estadual, municipal
    std::string first_code;
};

Summary summarise(const TestFolder& f) {
    Summary s;
    auto t = xbase::Table::open(xbase::default_env(), f.file(kImposto));
    EXPECT_TRUE(t.is_ok());
    if (!t.is_ok()) return s;
    s.rows = *(*t)->record_count();
    EXPECT_TRUE((*t)->go_top());
    s.first_code = (*t)->get_text(kGcodncm);
    while (!(*t)->eof()) {
        ++s.per_tipo[(*t)->get_text(kGtipo)];
        for (int k = 0; k < 4; ++k)
            s.largest[k] = std::max(s.largest[k], (*t)->get_decimal(kGaliqnac + k));
        EXPECT_TRUE((*t)->skip());
    }
    return s;
}

}  // namespace

// Row counts, kinds of code and largest rates of the published tables'
// slices, as tests/fixtures/ibpt/SOURCES.md gives them; the heading is one
// row more (its "tipo" is the heading's text).
TEST(ImportaxRealFiles, EachTableLoadsEveryLineAndTwiceGivesTheSameTable) {
    struct Case {
        const char* file;
        uint32_t lines;
        int tipo0, tipo1, tipo2;
        const char* largest[4];
    } cases[] = {
        {"TabelaIBPTaxSP24.1.A.slice.csv", 44, 32, 5, 6, {"34.90", "50.84", "32.00", "5.00"}},
        {"TabelaIBPTaxMG24.1.A.slice.csv", 44, 32, 5, 6, {"34.49", "46.83", "31.00", "5.00"}},
        {"TabelaIBPTaxSP25.1.E.slice.csv", 44, 32, 5, 6, {"39.38", "55.32", "32.00", "5.00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string csv = ibpt_slice(c.file);
        ASSERT_FALSE(csv.empty());
        TestFolder f(false);
        put_csv(f, csv);
        std::ostringstream dumps;
        import_yes(f, &dumps);
        const std::string closing = "O sistema foi atualizado com os dados da tabela IBPTAX.CSV";
        EXPECT_NE(dumps.str().find(closing), std::string::npos);
        EXPECT_NE(dumps.str().find(" " + std::to_string(c.lines) + " registros"),
                  std::string::npos);
        Summary s = summarise(f);
        EXPECT_EQ(s.rows, c.lines);
        EXPECT_EQ(s.first_code, "codigo   ");
        EXPECT_EQ(s.per_tipo["0"], c.tipo0);
        EXPECT_EQ(s.per_tipo["1"], c.tipo1);
        EXPECT_EQ(s.per_tipo["2"], c.tipo2);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(s.largest[k], D(c.largest[k])) << k;
        expect_clean(f);
        const std::string table = table_bytes(f), index = index_bytes(f);
        import_yes(f);
        EXPECT_EQ(table_bytes(f), table);
        EXPECT_EQ(index_bytes(f), index);
        EXPECT_TRUE(leftovers(f).empty());
    }
}

TEST(Importax, DialogueShowsBothDatesAndNLeavesTheTable) {
    TestFolder f(false);
    put_csv(f, sp24_slice());
    import_yes(f);
    const std::string before = table_bytes(f);
    namespace fs = std::filesystem;
    auto at = [](int y, int m, int d) {
        std::tm tm{};
        tm.tm_year = y - 1900, tm.tm_mon = m - 1, tm.tm_mday = d, tm.tm_hour = 12;
        return fs::file_time_type::clock::from_sys(
            std::chrono::system_clock::from_time_t(std::mktime(&tm)));
    };
    fs::last_write_time(f.file(kImposto), at(2024, 2, 11));
    fs::last_write_time(f.file(kIbptaxCsv), at(2025, 6, 21));
    std::ostringstream dumps;
    auto run = make_run(f.dir(), "XN", {}, &dumps);
    EXPECT_TRUE(run_to_end([&] { importax(*run); }));
    const std::string s = dumps.str();
    EXPECT_NE(s.find("IMPORTACAO DE DADOS DO ARQUIVO IBPTax.CSV"), std::string::npos);
    EXPECT_NE(s.find("Data da ultima atualização da tabela no sistema: 11/02/2024"),
              std::string::npos);
    EXPECT_NE(s.find("Data do arquivo IBPTAX.CSV contido nesta pasta : 21/06/2025"),
              std::string::npos);
    EXPECT_EQ(s.find("O sistema foi atualizado"), std::string::npos);
    EXPECT_EQ(table_bytes(f), before);
    EXPECT_EQ(headless(*run).title(), "Sistema Voravora do Ridudiv");  // the caption put back
}

TEST(Importax, TableInUseElsewhereIsNotTouched) {
    TestFolder f(false);
    put_csv(f, sp24_slice());
    const std::string before = table_bytes(f);
    auto reader = xbase::Table::open(xbase::default_env(), f.file(kImposto));  // shared, no locks
    ASSERT_TRUE(reader.is_ok());
    std::ostringstream dumps;
    auto run = make_run(f.dir(), "{ENTER}", {}, &dumps);
    run->retry_ms = 0;
    EXPECT_TRUE(run_to_end([&] { importax(*run); }));
    const std::string s = dumps.str();
    EXPECT_NE(s.find("Esta rotina nao pode ser executada.\n"), std::string::npos) << s;
    EXPECT_NE(s.find("O arquivo do sistema em uso neste momento:"), std::string::npos);
    EXPECT_EQ(s.find("Deseja atualizar"), std::string::npos);
    reader->reset();
    EXPECT_EQ(table_bytes(f), before);
}

// A folder made before the tax table existed: the import makes it.
TEST(Importax, MissingTableIsMadeByTheImport) {
    TestFolder f(false);
    std::filesystem::remove(f.file(kImposto));
    std::filesystem::remove(f.file(std::string(kIndgcncm) + kIndexExt));
    put_csv(f, sp24_slice());
    std::ostringstream dumps;
    import_yes(f, &dumps);
    EXPECT_NE(dumps.str().find("Data da ultima atualização da tabela no sistema:   /  /\n"),
              std::string::npos);
    EXPECT_EQ(summarise(f).rows, 8u);
    expect_clean(f);
}

TEST(Importax, MissingFileGoesToTheHandlerAsAMissingFile) {
    TestFolder f(false);
    RunOptions o;
    o.install_erros = false;
    auto run = make_run(f.dir(), "", o);
    std::vector<ErrorReport> seen;
    run->erros = [&](const ErrorReport& e) {
        seen.push_back(e);
        return Outcome::Continue;
    };
    EXPECT_TRUE(run_to_end([&] { importax(*run); }));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].number, kErrMissingFile);
    EXPECT_NE(seen[0].operation.find("IBPTAX.CSV"), std::string::npos);
}

TEST(Importax, BadLineLeavesTheOldTableAndSaysWhichLineAndWhy) {
    TestFolder f(false);
    put_csv(f, sp24_slice());
    import_yes(f);
    const std::string table = table_bytes(f), index = index_bytes(f);
    std::string bad = sp24_slice();
    bad.replace(bad.find("13.45;17.03"), 5, "13,45");  // line 5
    put_csv(f, bad);
    std::ostringstream dumps;
    import_yes(f, &dumps);
    const std::string s = dumps.str();
    EXPECT_NE(s.find("O sistema NAO foi atualizado: a tabela em uso ficou como estava."),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("Erro na linha 5 do arquivo IBPTAX.CSV:"), std::string::npos);
    EXPECT_NE(s.find("aliquota que nao e numero no campo nacionalfederal: \"13,45\""),
              std::string::npos);
    EXPECT_EQ(table_bytes(f), table);
    EXPECT_EQ(index_bytes(f), index);
    EXPECT_TRUE(leftovers(f).empty());
}

// A spreadsheet that ends each line with ';' and a file whose lines lack
// their last fields load what their fields hold; the closing
// count says how many lines had fields added or missing.
TEST(Importax, ExtraAndMissingTrailingFieldsLoadAndAreCounted) {
    TestFolder f(false);
    const std::string plain = sp24_slice();
    put_csv(f, plain);
    import_yes(f);
    const Summary want = summarise(f);
    std::string extra, shorter;
    size_t lines = 0;
    for (size_t at = 0; at < plain.size();) {
        size_t lf = plain.find('\n', at);
        std::string line = plain.substr(at, lf - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        extra += line + ";\r\n";
        // the source field ("fonte") left out of every other line
        shorter += (lines % 2 ? line.substr(0, line.rfind(';')) : line) + "\r\n";
        ++lines;
        at = lf == std::string::npos ? plain.size() : lf + 1;
    }
    put_csv(f, extra);
    std::ostringstream dumps;
    import_yes(f, &dumps);
    EXPECT_NE(dumps.str().find("O sistema foi atualizado"), std::string::npos) << dumps.str();
    EXPECT_NE(dumps.str().find(std::to_string(lines) +
                               " linhas com campos além dos 13 da tabela (ignorados)"),
              std::string::npos)
        << dumps.str();
    Summary got = summarise(f);
    EXPECT_EQ(got.rows, want.rows);
    EXPECT_EQ(got.per_tipo, want.per_tipo);
    EXPECT_EQ(got.largest, want.largest);
    put_csv(f, shorter);
    std::ostringstream dumps2;
    import_yes(f, &dumps2);
    EXPECT_NE(dumps2.str().find(std::to_string(lines / 2) +
                                " linhas com menos de 13 campos (os que faltam ficaram vazios)"),
              std::string::npos)
        << dumps2.str();
    EXPECT_EQ(summarise(f).rows, want.rows);
}

// IBPTAX.CSV as a named pipe, a folder or a link out of the working folder
// is refused with a message before IMPOSTO is taken, and nothing waits; a
// link to a file inside the folder is read.
TEST(Importax, AnIbptaxThatIsNoPlainFileIsRefusedBeforeTheTableIsTaken) {
    namespace fs = std::filesystem;
    TestFolder f(false);
    put_csv(f, sp24_slice());
    import_yes(f);
    const std::string table = table_bytes(f), index = index_bytes(f);
    zz_test::ScratchDir outside("zz_ibpt_out_");
    std::ofstream(outside.path() / "IBPTAX.CSV", std::ios::binary) << sp24_slice();
    const fs::path csv = f.file(kIbptaxCsv);
    // Each maker says whether the file system could make it (a network
    // share may have no named pipes or links).
    struct Case {
        const char* name;
        std::function<bool()> make;
        const char* says;
    };
    std::error_code ec;
    const Case cases[] = {
        {"pipe", [&] { return ::mkfifo(csv.c_str(), 0600) == 0; },
         "IBPTAX.CSV não é um arquivo comum, é um pipe nomeado"},
        {"folder", [&] { return fs::create_directory(csv, ec); },
         "IBPTAX.CSV não é um arquivo comum, é uma pasta"},
        {"link out",
         [&] {
             fs::create_symlink(outside.path() / "IBPTAX.CSV", csv, ec);
             return !ec;
         },
         "IBPTAX.CSV é um link para fora da pasta de trabalho"},
        {"link to a device",
         [&] {
             fs::create_symlink("/dev/zero", csv, ec);
             return !ec;
         },
         "IBPTAX.CSV é um link para fora da pasta de trabalho"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(csv);
        if (!c.make()) {
            std::cout << "[ note ] " << c.name << ": this file system cannot make one\n";
            continue;
        }
        std::ostringstream dumps;
        ::alarm(20);  // a blocked open would hang the test here
        import_yes(f, &dumps);
        ::alarm(0);
        EXPECT_NE(dumps.str().find(c.says), std::string::npos) << dumps.str();
        EXPECT_NE(dumps.str().find("O sistema NAO foi atualizado"), std::string::npos);
        EXPECT_EQ(table_bytes(f), table);
        EXPECT_EQ(index_bytes(f), index);
    }
    fs::remove_all(csv);
    fs::create_directory(f.file("ibpt"));
    std::ofstream(f.file("ibpt/tabela.csv"), std::ios::binary) << sp24_slice();
    fs::create_symlink("ibpt/tabela.csv", csv, ec);
    if (ec) return;  // no links on this file system
    std::ostringstream dumps;
    import_yes(f, &dumps);
    EXPECT_NE(dumps.str().find("O sistema foi atualizado"), std::string::npos) << dumps.str();
}

namespace {

// A folder whose tax table holds the slice, with the SP 24.1.A table as
// IBPTAX.CSV, ready for an import that must fail.
struct Previous {
    TestFolder f{false};
    std::string table, index;
    explicit Previous(const std::string& next_csv) {
        put_csv(f, sp24_slice());
        import_yes(f);
        table = table_bytes(f);
        index = index_bytes(f);
        put_csv(f, next_csv);
    }
    void expect_intact() {
        EXPECT_EQ(table_bytes(f), table);
        EXPECT_EQ(index_bytes(f), index);
        expect_clean(f);
    }
};

// Runs an import through a FaultEnv failing its call `at` (0: none); the
// handler says continue. Returns the calls made and whether it loaded.
struct Faulted {
    int64_t calls = 0;
    bool loaded = false;
    bool fired = false;
};
Faulted import_with_fault(const TestFolder& f, int64_t at) {
    RunOptions o;
    o.install_erros = false;
    std::ostringstream dumps;
    auto run = make_run(f.dir(), "S{ENTER}", o, &dumps);
    xbase::FaultEnv env(*run->env);
    run->erros = [](const ErrorReport&) { return Outcome::Continue; };
    run->env = &env;
    env.fail_at(at);
    EXPECT_TRUE(run_to_end([&] { importax(*run); }));
    return {env.calls(), dumps.str().find("O sistema foi atualizado") != std::string::npos,
            env.fired()};
}

}  // namespace

TEST(ImportaxFaults, AFailureHalfWayThroughARealTableLeavesThePreviousOne) {
    const std::string csv = generated_ibpt(12097);  // the size of the published tables
    int64_t total = 0;
    {
        Previous p(csv);
        total = import_with_fault(p.f, 0).calls;
        EXPECT_EQ(summarise(p.f).rows, 12098u);
    }
    // The files go in large reads and writes: a few dozen calls, three
    // points apart among them.
    ASSERT_GT(total, 12);
    for (int64_t at : {total / 4, total / 2, total * 3 / 4}) {
        SCOPED_TRACE(at);
        Previous p(csv);
        Faulted r = import_with_fault(p.f, at);
        EXPECT_TRUE(r.fired);
        EXPECT_FALSE(r.loaded);
        p.expect_intact();
        EXPECT_TRUE(leftovers(p.f).empty());
    }
}

namespace {

// Files whose writes of `bytes` or more change one byte on the way (a disk
// or a share that garbles a large write without an error), for the paths
// that contain `part`.
class GarblingEnv : public xbase::ForwardingEnv {
  public:
    GarblingEnv(xbase::Env& base, std::string part, size_t bytes)
        : ForwardingEnv(base), part_(std::move(part)), bytes_(bytes) {}
    base::Result<std::unique_ptr<xbase::File>> open(const std::string& path,
                                                    xbase::OpenFlags flags) override {
        auto f = base().open(path, flags);
        if (!f || path.find(part_) == std::string::npos) return f;
        return std::unique_ptr<xbase::File>(new Garbled(std::move(f).value(), bytes_));
    }

  private:
    class Garbled : public xbase::File {
      public:
        Garbled(std::unique_ptr<xbase::File> f, size_t bytes) : f_(std::move(f)), bytes_(bytes) {}
        base::Status read_at(uint64_t off, void* buf, size_t n, size_t* got) override {
            return f_->read_at(off, buf, n, got);
        }
        base::Status write_at(uint64_t off, const void* buf, size_t n) override {
            if (n < bytes_) return f_->write_at(off, buf, n);
            std::string b(static_cast<const char*>(buf), n);
            b[n * 2 / 3] ^= 0x01;
            return f_->write_at(off, b.data(), n);
        }
        base::Result<uint64_t> size() override { return f_->size(); }
        base::Status truncate(uint64_t n) override { return f_->truncate(n); }
        base::Status sync() override { return f_->sync(); }
        base::Status lock(uint64_t off, uint64_t len, xbase::LockKind kind) override {
            return f_->lock(off, len, kind);
        }
        base::Status unlock(uint64_t off, uint64_t len) override { return f_->unlock(off, len); }
        const std::string& path() const override { return f_->path(); }
        base::Result<xbase::FileId> id() override { return f_->id(); }

      private:
        std::unique_ptr<xbase::File> f_;
        size_t bytes_;
    };
    std::string part_;
    size_t bytes_;
};

}  // namespace

// A new table or index garbled on its way to the disk fails the check of
// the new files before the swap: the previous table stays, with nothing
// left beside it.
TEST(ImportaxFaults, ANewFileGarbledOnTheWayIsFoundBeforeItReplacesTheOldOne) {
    const std::string csv = generated_ibpt(3000);
    for (const char* part : {"IMPOSTO.DBF.", "INDGCNCM.ZIX."}) {
        SCOPED_TRACE(part);
        Previous p(csv);
        RunOptions o;
        o.install_erros = false;
        std::ostringstream dumps;
        auto run = make_run(p.f.dir(), "S{ENTER}", o, &dumps);
        GarblingEnv env(*run->env, part, 4096);
        int reports = 0;
        run->erros = [&](const ErrorReport&) {
            ++reports;
            return Outcome::Continue;
        };
        run->env = &env;
        EXPECT_TRUE(run_to_end([&] { importax(*run); }));
        run->env = &env.base();
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(dumps.str().find("O sistema foi atualizado"), std::string::npos);
        p.expect_intact();
        EXPECT_TRUE(leftovers(p.f).empty());
    }
}

// A small file, failed at every call of its import in turn (the reading, the
// rows, the index, the check, the renames): the table is then the old one or
// the new one, each with its own index.
TEST(ImportaxFaults, AFailureAtAnyCallLeavesAConsistentPair) {
    // One line fewer: the new index differs from the old one at every row after it.
    std::string next = sp24_slice();
    size_t cavalos = next.find("01012100;");
    next.erase(cavalos, next.find('\n', cavalos) + 1 - cavalos);
    int64_t total = 0;
    std::string new_table;
    {
        Previous p(next);
        total = import_with_fault(p.f, 0).calls;
        new_table = table_bytes(p.f);
    }
    for (int64_t at = 1; at <= total; ++at) {
        SCOPED_TRACE(at);
        Previous p(next);
        Faulted r = import_with_fault(p.f, at);
        expect_clean(p.f);
        if (r.loaded) {
            EXPECT_EQ(table_bytes(p.f), new_table);
        } else {
            EXPECT_EQ(table_bytes(p.f), p.table);
        }
    }
}

TEST(ImportaxCrash, KilledWhileLoadingLeavesThePreviousTableAndTheNextImportWorks) {
    const std::string csv = generated_ibpt(12097);  // the size of the published tables
    for (int attempt = 0; attempt < 5; ++attempt) {
        Previous p(csv);
        pid_t pid = zz_test::fork_child();
        if (pid == 0) {
            auto run = make_run(p.f.dir(), "S{ENTER}");
            try {
                importax(*run);
            } catch (...) {
            }
            ::_exit(0);
        }
        // Kill it once its new table holds about a quarter of the rows.
        bool killed = false;
        for (;;) {
            for (const auto& e : std::filesystem::directory_iterator(p.f.dir())) {
                std::string n = e.path().filename().string();
                std::error_code ec;
                if (n.starts_with("IMPOSTO.DBF.") && n.ends_with(".new") &&
                    std::filesystem::file_size(e.path(), ec) > 1000000u) {
                    ::kill(pid, SIGKILL);
                    killed = true;
                }
            }
            int status = 0;
            if (killed || ::waitpid(pid, &status, WNOHANG) == pid) break;
            ::usleep(200);
        }
        if (!killed) continue;
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFSIGNALED(status)) continue;
        p.expect_intact();
        import_yes(p.f);
        EXPECT_EQ(summarise(p.f).rows, 12098u);
        expect_clean(p.f);
        EXPECT_TRUE(leftovers(p.f).empty());
        return;
    }
    FAIL() << "the import always finished before it could be killed";
}

// What an import killed at each of its steps leaves, and the next import's
// availability test making the pair whole again (even when the user then
// answers N).
TEST(ImportaxCrash, LeftoversOfAKilledImportAreCompletedOrRemoved) {
    namespace fs = std::filesystem;
    // A complete new pair, made by an import in a folder of its own.
    std::string next = sp24_slice();
    size_t cavalos = next.find("01012100;");
    next.erase(cavalos, next.find('\n', cavalos) + 1 - cavalos);
    TestFolder made(false);
    put_csv(made, next);
    import_yes(made);
    const std::string new_table = table_bytes(made), new_index = index_bytes(made);

    auto write = [](const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    };
    enum class Killed { Reserving, Loading, BetweenRenames, EarlierVersion };
    for (Killed k : {Killed::Reserving, Killed::Loading, Killed::BetweenRenames,
                     Killed::EarlierVersion}) {
        SCOPED_TRACE(static_cast<int>(k));
        Previous p(next);
        const std::string tmp_table = p.f.file("IMPOSTO.DBF.0A1B2C3D.new");
        const std::string tmp_index = p.f.file("INDGCNCM.ZIX.0A1B2C3D.new");
        switch (k) {
            case Killed::Reserving:  // the table's name taken, nothing in it
                write(tmp_table, "");
                break;
            case Killed::Loading:  // both names taken, the table half written, the index building
                write(tmp_table, new_table.substr(0, new_table.size() / 2));
                write(tmp_index, "");
                write(tmp_index + ".0123ABCD.new", "");
                break;
            case Killed::BetweenRenames:  // the swap's marker, the new index in place, the table not yet
                write(p.f.file("IMPOSTO.DBF.swap"),
                      "xbase swap 1\n"
                      "INDGCNCM.ZIX.0A1B2C3D.new\tINDGCNCM.ZIX\n"
                      "IMPOSTO.DBF.0A1B2C3D.new\tIMPOSTO.DBF\n"
                      "end\n");
                write(tmp_table, new_table);
                write(p.f.file(std::string(kIndgcncm) + kIndexExt), new_index);
                break;
            case Killed::EarlierVersion:  // the names imports reserved before the swap step
                write(p.f.file("IMPOSTO.0A1B2C.tmp"), new_table);
                write(p.f.file("INDGCNCM.0A1B2C.tmp"), "");
                break;
        }
        auto run = make_run(p.f.dir(), "N");
        EXPECT_TRUE(run_to_end([&] { importax(*run); }));
        EXPECT_TRUE(leftovers(p.f).empty());
        EXPECT_FALSE(std::filesystem::exists(p.f.file("IMPOSTO.DBF.swap")));
        expect_clean(p.f);
        EXPECT_EQ(table_bytes(p.f), k == Killed::BetweenRenames ? new_table : p.table);
        EXPECT_EQ(index_bytes(p.f), k == Killed::BetweenRenames ? new_index : p.index);
    }
}

using zz_test::KillingEnv;

// A real import killed after each of its renames and removals in turn:
// whoever opens the tax table next - a reader on another workstation, or
// the next start of the program - finds the old table with its index or
// the new one with its own, never one with the other's index, and nothing
// of the killed run stays in the folder.
TEST(ImportaxCrash, KilledBetweenAnyTwoRenamesTheNextOpenFindsOneWholeTable) {
    std::string next = sp24_slice();
    size_t cavalos = next.find("01012100;");
    next.erase(cavalos, next.find('\n', cavalos) + 1 - cavalos);
    std::string new_table, new_index;
    {
        TestFolder made(false);
        put_csv(made, next);
        import_yes(made);
        new_table = table_bytes(made), new_index = index_bytes(made);
    }
    int killed = 0;
    for (int k = 1;; ++k) {
        SCOPED_TRACE(k);
        Previous p(next);
        pid_t pid = zz_test::fork_child();
        ASSERT_GE(pid, 0);
        zz_test::Child child(pid > 0 ? pid : -1);
        if (pid == 0) {
            auto run = make_run(p.f.dir(), "S{ENTER}");
            KillingEnv env(*run->env, k);
            run->env = &env;
            try {
                importax(*run);
            } catch (...) {
            }
            ::_exit(0);
        }
        const int code = child.wait();
        if (code == 0) break;  // it ran to its end: every step was killed once
        ASSERT_EQ(code, 128 + SIGKILL);
        ++killed;
        const bool marker = std::filesystem::exists(p.f.file("IMPOSTO.DBF.swap"));
        if (k % 2) {
            // A reader: the NCM list's open of the table with its index.
            auto run = make_run(p.f.dir(), "");
            auto t = open_table(*run, kImposto, {kIndgcncm}, {xbase::OpenMode::Shared, true});
            ASSERT_NE(t, nullptr);
        } else {
            xbase::finish_swaps_in(xbase::default_env(), p.f.dir().string(), 2000);
        }
        EXPECT_FALSE(std::filesystem::exists(p.f.file("IMPOSTO.DBF.swap")));
        expect_clean(p.f);
        const std::string t = table_bytes(p.f), i = index_bytes(p.f);
        if (marker) {
            EXPECT_EQ(t, new_table);  // a swap begun is always finished
            EXPECT_EQ(i, new_index);
        } else {
            EXPECT_TRUE((t == p.table && i == p.index) || (t == new_table && i == new_index));
        }
        // The next import tidies whatever else the killed one left.
        auto run = make_run(p.f.dir(), "N");
        EXPECT_TRUE(run_to_end([&] { importax(*run); }));
        EXPECT_TRUE(leftovers(p.f).empty());
    }
    EXPECT_GE(killed, 4);  // the index's build, the marker, the two renames at least
}

TEST(ImportaxMenu, TheMenuRunsIt) {
    EXPECT_NE(find_function("importax"), nullptr);
}

// Power cuts during an import: the states its trace allows (crash_states.h)
// each lead, after the next import's availability test (answered N) and the
// reindex the menu offers after a power cut, to the old table or the new
// one with an index that checks clean and no file of the import left.
TEST(ImportaxCrash, EveryPowerCutStateEndsWithTheOldOrTheNewTable) {
    std::string next = sp24_slice();
    size_t cavalos = next.find("01012100;");
    next.erase(cavalos, next.find('\n', cavalos) + 1 - cavalos);
    std::string new_table;
    {
        Previous q(next);
        import_yes(q.f);
        new_table = table_bytes(q.f);
    }
    Previous p(next);
    const zz_test::FolderImage before = zz_test::read_folder(p.f.dir());
    const auto ids = zz_test::file_ids(p.f.dir());
    std::vector<xbase::TraceOp> trace;
    {
        auto run = make_run(p.f.dir(), "S{ENTER}");
        xbase::FaultEnv env(*run->env);
        run->env = &env;
        env.record_trace(true);
        EXPECT_TRUE(run_to_end([&] { importax(*run); }));
        trace = env.trace();
        run->env = &env.base();
    }
    EXPECT_EQ(table_bytes(p.f), new_table);
    zz_test::CrashOptions o;
    o.seed = 426;
    o.limit = 80;
    auto states = zz_test::crash_states(before, ids, trace, o);
    // The new table goes in one write and the swap in a few steps: some
    // fifteen states between them.
    EXPECT_GT(states.size(), 12u);
    zz_test::ScratchDir scratch("import-crash-");
    const std::filesystem::path dir = scratch.path() / "pasta";
    int failed = 0;
    std::string first;
    for (const zz_test::CrashState& st : states) {
        zz_test::write_folder(dir, st.files);
        {
            auto run = make_run(dir, "N{ENTER}");
            run_to_end([&] { importax(*run); });
        }
        {
            auto run = make_run(dir, "S{ENTER}{ENTER}");
            run_to_end([&] { indexest(*run); });
        }
        std::string why;
        const std::string table = slurp((dir / kImposto).string());
        if (table.substr(32) != p.table.substr(32) && table.substr(32) != new_table.substr(32))
            why = "the table is neither the old one nor the new one";
        auto report =
            xbase::check_table_files(xbase::default_env(), (dir / kImposto).string(),
                                     {(dir / (std::string(kIndgcncm) + kIndexExt)).string()});
        if (!report)
            why += report.status().to_string();
        else if (!report->ok())
            why += report->to_string();
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            const std::string n = e.path().filename().string();
            if (n.find(".tmp") != std::string::npos || n.ends_with(".new")) why += " left: " + n;
        }
        if (!why.empty() && failed++ == 0) first = st.label + ": " + why;
    }
    EXPECT_EQ(failed, 0) << failed << " of " << states.size() << " states; the first: " << first;
}
