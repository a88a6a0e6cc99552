// Suppliers list: the tally in TEMPFORN and the printed list, compared cell
// by cell with the page it must give.
#include "reports/relfoest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "report_fixture.h"
#include "shell/functions.h"
#include "xbase/check.h"

using namespace est;
using namespace est::testing;

namespace {

using Cells = std::vector<PrintedCell>;

class Suppliers : public ::testing::Test {
  protected:
    void SetUp() override { grid_printer_on(f, "Letter"); }
    // relfoest to its end on `keys`.
    void list(const std::string& keys) {
        run = make_run(f.dir(), keys, {}, &dumps);
        run->retry_ms = 0;
        run->profile.empresa = "PADARIA BOA VISTA";
        EXPECT_NO_THROW(relfoest(*run)) << dumps.str();
    }
    std::ostringstream dumps;
    TestFolder f;
    std::unique_ptr<est::Run> run;
};

// The heading of page `page` for codes first..last issued on 22/12/2026.
Cells heading(int page, const std::string& first, const std::string& last) {
    return {{page, 2, 40, 10, "PADARIA BOA VISTA"},
            {page, 4, 83, 10, "Pag. "},
            {page, 4, 88, 10, "  " + std::to_string(page)},
            {page, 5, 29, 10, "* RELACAO DE FORNECEDORES NO ESTOQUE *"},
            {page, 7, 10, 10, "Cod. "},
            {page, 7, 15, 10, first},
            {page, 7, 22, 10, "ao Cod. "},
            {page, 7, 30, 10, last},
            {page, 7, 62, 10, "Data de emissao: "},
            {page, 7, 79, 10, "22/12/2026"},
            {page, 10, 48, 10, "QUANT."},
            {page, 11, 26, 10, "FORNECEDOR"},
            {page, 11, 48, 10, "ITENS "}};
}

void add(Cells& to, const Cells& more) {
    to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

TEST_F(Suppliers, IsTheMenusFunction) {
    EXPECT_EQ(find_function("relfoest"), &relfoest);
}

TEST_F(Suppliers, CountsEachNameAsStoredAndTheItemsWithoutSupplier) {
    put_stock(f.dir(),
              {Item(10, "A").forn("ACME"), Item(20, "B").forn("Acme"), Item(30, "C").forn("ACME"),
               Item(40, "D"), Item(50, "E").forn("DISTRIBUIDORA NOVA"),
               Item(60, "F").forn("ACME").excluido(), Item(70, "G").forn("ZETA")});
    list("10{ENTER}60{ENTER}22122026I{ENTER}");
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    Cells want = heading(1, "    10", "    60");
    // the dot leader runs from the second column after the name through 46;
    // 18 characters end at column 43: one blank, dots on 45 and 46
    add(want, {{1, 13, 26, 10, "ACME ................"},
               {1, 13, 48, 10, "   2"},
               {1, 14, 26, 10, "Acme ................"},
               {1, 14, 48, 10, "   1"},
               {1, 15, 26, 10, "DISTRIBUIDORA NOVA .."},
               {1, 15, 48, 10, "   1"},
               {1, 18, 10, 10, "Quantidade de fornecedores: "},
               {1, 18, 38, 10, "   3"},
               {1, 20, 10, 10, "Quantidade de produtos com fornecedores nao cadastrados: "},
               {1, 20, 67, 10, "   1"}});
    EXPECT_EQ(jobs[0], want);

    // the tally left in TEMPFORN: INDXFORN whole, one row per name, the blank one included
    auto check = xbase::check_table_files(xbase::default_env(), f.file(kTempforn),
                                          {f.file(std::string(kIndxforn) + kIndexExt)});
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->ok()) << check->to_string();
    EXPECT_EQ(check->records, 4u);
    auto t = xbase::Table::open(xbase::default_env(), f.file(kTempforn));
    ASSERT_TRUE(t);
    std::vector<std::pair<std::string, int64_t>> rows;
    ASSERT_TRUE((*t)->go_top());
    while (!(*t)->eof()) {
        rows.emplace_back(std::string(base::rtrim((*t)->get_text("XFORN"))),
                          (*t)->get_int("XQUAN"));
        ASSERT_TRUE((*t)->skip());
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, int64_t>>{
                        {"", 1}, {"ACME", 2}, {"Acme", 1}, {"DISTRIBUIDORA NOVA", 1}}));
}

TEST_F(Suppliers, AFullPageGoesOnUnderANewHeading) {
    // 50 suppliers fill rows 13 to 62 of a Letter page (63 rows)
    std::vector<Item> items;
    for (int i = 1; i <= 51; ++i)
        items.push_back(Item(i).forn((i < 10 ? "F0" : "F") + std::to_string(i)));
    put_stock(f.dir(), items);
    list("1{ENTER}99999922122026I{ENTER}");  // six digits end the field
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u);
    Cells page1 = page_cells(jobs[0], 1);
    ASSERT_EQ(page1.size(), 13u + 50 * 2);
    EXPECT_EQ(page1[page1.size() - 2], (PrintedCell{1, 62, 26, 10, "F50 ................."}));
    Cells want = heading(2, "     1", "999999");
    add(want, {{2, 13, 26, 10, "F51 ................."},
               {2, 13, 48, 10, "   1"},
               {2, 16, 10, 10, "Quantidade de fornecedores: "},
               {2, 16, 38, 10, "  51"}});
    EXPECT_EQ(page_cells(jobs[0], 2), want);
}

TEST_F(Suppliers, PrintsNothingWithoutASupplierInTheRange) {
    put_stock(f.dir(), {Item(10, "A"), Item(20, "B").forn("ACME")});
    const char* keys[] = {
        "10{ENTER}10{ENTER}22122026I{ENTER}",    // only an item without supplier
        "100{ENTER}200{ENTER}22122026I{ENTER}",  // no item at all
        "0{ENTER}",                              // 0 returns to the menu
        "20{ENTER}0{ENTER}",
        "20{ENTER}10{ENTER}",               // first above last
        "10{ENTER}20{ENTER}{ENTER}C",       // C at the confirmation
        "10{ENTER}20{ENTER}{ENTER}I{ESC}",  // the printer choice cancelled
    };
    for (const char* k : keys) {
        SCOPED_TRACE(k);
        list(k);
        EXPECT_TRUE(printed_jobs(f).empty());
        EXPECT_FALSE(run->tela().is_shown(run->janelas.telapadrao));
    }
}

TEST_F(Suppliers, ATallyHeldByAnotherWorkstationIsAFileInUse) {
    put_stock(f.dir(), {Item(10, "A").forn("ACME")});
    // another workstation's run holds TEMPFORN open
    auto held = xbase::Table::open(xbase::default_env(), f.file(kTempforn));
    ASSERT_TRUE(held);
    std::unique_ptr<xbase::Table> other = std::move(held).value();
    std::string keys = "1{ENTER}99{ENTER}22122026I{ENTER}";
    for (int i = 0; i < 9; ++i) keys += "{ENTER}";
    list(keys);
    EXPECT_NE(dumps.str().find("Arquivo aberto por outro processo, neste ou em outro "
                               "computador.  (1705)"),
              std::string::npos);
    EXPECT_TRUE(printed_jobs(f).empty());
    // once it is free the list prints
    other.reset();
    list("1{ENTER}99{ENTER}22122026I{ENTER}");
    EXPECT_EQ(printed_jobs(f).size(), 1u);
}

TEST_F(Suppliers, AFolderWithoutTheTallyGetsItOnFirstUse) {
    // a working folder made before the list: no TEMPFORN, no INDXFORN
    put_stock(f.dir(), {Item(10, "A").forn("ACME"), Item(20, "B").forn("ACME")});
    std::filesystem::remove(f.file(kTempforn));
    std::filesystem::remove(f.file(std::string(kIndxforn) + kIndexExt));
    list("1{ENTER}99{ENTER}22122026I{ENTER}");
    EXPECT_EQ(dumps.str().find("Arquivo inexistente"), std::string::npos) << dumps.str();
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    EXPECT_NE(std::find(jobs[0].begin(), jobs[0].end(), PrintedCell{1, 13, 48, 10, "   2"}),
              jobs[0].end());
    auto check = xbase::check_table_files(xbase::default_env(), f.file(kTempforn),
                                          {f.file(std::string(kIndxforn) + kIndexExt)});
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->ok()) << check->to_string();
    EXPECT_EQ(check->records, 1u);
}
