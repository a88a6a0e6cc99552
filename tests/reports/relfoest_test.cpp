// Suppliers list: the tally in TEMPFORN and the printed list, compared cell
// by cell with the page it must give.
#include "reports/relfoest.h"

#include <gtest/gtest.h>

#include "report_fixture.h"
#include "shell/functions.h"

using namespace est;
using namespace est::testing;

namespace {

const std::string kEmpresa = "M E R C A D I N H O    B O A    V I S T A";

class Suppliers : public ::testing::Test {
  protected:
    void SetUp() override { grid_printer(f, "Letter"); }
    // relfoest to its end on `keys`.
    void list(const std::string& keys) {
        run = make_run(f.dir(), keys);
        run->retry_ms = 0;
        relfoest(*run);
    }
    TestFolder f;
    std::unique_ptr<est::Run> run;
};

// The heading of page `page` for codes first..last issued on 22/12/2026.
std::vector<Cell> heading(int page, const std::string& first, const std::string& last) {
    return {{page, 2, 28, kEmpresa},
            {page, 4, 83, "Pag. "},
            {page, 4, 88, "  " + std::to_string(page)},
            {page, 5, 29, "* RELACAO DE FORNECEDORES NO ESTOQUE *"},
            {page, 7, 10, "Cod. "},
            {page, 7, 15, first},
            {page, 7, 22, "ao Cod. "},
            {page, 7, 30, last},
            {page, 7, 62, "Data de emissao: "},
            {page, 7, 79, "22/12/2026"},
            {page, 10, 48, "QUANT."},
            {page, 11, 26, "FORNECEDOR"},
            {page, 11, 48, "ITENS "}};
}

void add(std::vector<Cell>& to, const std::vector<Cell>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

TEST_F(Suppliers, IsTheMenusFunction) {
    EXPECT_EQ(find_function("relfoest"), &relfoest);
}

TEST_F(Suppliers, CountsEachNameAsStoredAndTheItemsWithoutSupplier) {
    put_report_items(
        f.dir(),
        {Item(10, "A").set("EFORN", "ACME"), Item(20, "B").set("EFORN", "Acme"),
         Item(30, "C").set("EFORN", "ACME"), Item(40, "D"),
         Item(50, "E").set("EFORN", "DISTRIBUIDORA NOVA"),
         Item(60, "F").set("EFORN", "ACME").excluido(), Item(70, "G").set("EFORN", "ZETA")});
    list("10{ENTER}60{ENTER}22122026I{ENTER}");
    auto jobs = printed(f);
    ASSERT_EQ(jobs.size(), 1u);
    std::vector<Cell> want = heading(1, "    10", "    60");
    add(want, {{1, 13, 26, "ACME"},
               {1, 13, 31, "................"},
               {1, 13, 48, "   2"},
               {1, 14, 26, "Acme"},
               {1, 14, 31, "................"},
               {1, 14, 48, "   1"},
               // 18 characters end at column 43: one blank, dots on 45 and 46
               {1, 15, 26, "DISTRIBUIDORA NOVA"},
               {1, 15, 45, ".."},
               {1, 15, 48, "   1"},
               {1, 18, 10, "Quantidade de fornecedores: "},
               {1, 18, 38, "   3"},
               {1, 20, 10, "Quantidade de produtos com fornecedores nao cadastrados: "},
               {1, 20, 67, "   1"}});
    EXPECT_EQ(jobs[0].cells, want);
    for (double s : jobs[0].sizes) EXPECT_EQ(s, 10);

    // the tally left in TEMPFORN: one row per name, the blank one included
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
    for (int i = 1; i <= 51; ++i) {
        std::string n = (i < 10 ? "F0" : "F") + std::to_string(i);
        items.push_back(Item(i, "X").set("EFORN", n));
    }
    put_report_items(f.dir(), items);
    list("1{ENTER}99999922122026I{ENTER}");  // six digits end the field
    auto jobs = printed(f);
    ASSERT_EQ(jobs.size(), 1u);
    std::vector<Cell> page1 = jobs[0].page(1);
    ASSERT_EQ(page1.size(), 13u + 50 * 3);
    EXPECT_EQ(page1.back(), Cell(1, 62, 48, "   1"));
    EXPECT_EQ(page1[page1.size() - 3], Cell(1, 62, 26, "F50"));
    std::vector<Cell> want = heading(2, "     1", "999999");
    add(want, {{2, 13, 26, "F51"},
               {2, 13, 30, "................."},
               {2, 13, 48, "   1"},
               {2, 16, 10, "Quantidade de fornecedores: "},
               {2, 16, 38, "  51"}});
    EXPECT_EQ(jobs[0].page(2), want);
}

TEST_F(Suppliers, PrintsNothingWithoutASupplierInTheRange) {
    put_report_items(f.dir(), {Item(10, "A"), Item(20, "B").set("EFORN", "ACME")});
    const char* keys[] = {
        "10{ENTER}10{ENTER}22122026I{ENTER}",  // only an item without supplier
        "0{ENTER}",                            // 0 returns to the menu
        "20{ENTER}0{ENTER}",
        "20{ENTER}10{ENTER}",               // first above last
        "10{ENTER}20{ENTER}{ENTER}C",       // C at the confirmation
        "10{ENTER}20{ENTER}{ENTER}I{ESC}",  // the printer choice cancelled
    };
    for (const char* k : keys) {
        SCOPED_TRACE(k);
        list(k);
        EXPECT_TRUE(printed(f).empty());
    }
}

TEST_F(Suppliers, ATallyHeldByAnotherWorkstationIsAFileInUse) {
    put_report_items(f.dir(), {Item(10, "A").set("EFORN", "ACME")});
    // another workstation's run holds TEMPFORN open
    auto held = xbase::Table::open(xbase::default_env(), f.file(kTempforn));
    ASSERT_TRUE(held);
    std::unique_ptr<xbase::Table> other = std::move(held).value();
    std::ostringstream screens;
    std::string keys = "1{ENTER}99{ENTER}22122026I{ENTER}";
    for (int i = 0; i < 9; ++i) keys += "{ENTER}";
    run = make_run(f.dir(), keys, {}, &screens);
    run->retry_ms = 0;
    relfoest(*run);
    EXPECT_NE(screens.str().find("Arquivo aberto por outro processo, neste ou em outro "
                                 "computador.  (1705)"),
              std::string::npos);
    EXPECT_TRUE(printed(f).empty());
    // once it is free the list prints
    other.reset();
    list("1{ENTER}99{ENTER}22122026I{ENTER}");
    EXPECT_EQ(printed(f).size(), 1u);
}
