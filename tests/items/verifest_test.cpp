// View and print item: the function's loop and the item sheet printed to a
// file printer as a grid dump, compared row by row, column by column.
#include "items/verifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <tuple>

#include "item_fixture.h"
#include "items/imprproduto.h"
#include "movements/movimento.h"
#include "print/grid_dump.h"
#include "print/printout.h"
#include "shell/functions.h"

using namespace est;
using namespace est::testing;
namespace fs = std::filesystem;

namespace {

using Cell = std::tuple<int, int, std::string>;  // row, column, text (UTF-8)

// The text runs of every grid dump the file printer wrote, in order.
std::vector<std::vector<Cell>> printed(const TestFolder& f) {
    // One inner vector comes back per dump file, so the size of the result is the number of print
    // jobs. The directory walk throws if the folder is absent, so "impressos" has to exist even
    // for the tests that expect nothing printed.
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(f.file("impressos")))
        if (e.path().extension() == ".jsonl") files.push_back(e.path());
    // Directory iteration has no defined order; sorting by path makes the job order repeatable.
    std::sort(files.begin(), files.end());
    std::vector<std::vector<Cell>> jobs;
    // Accepts only runs on page 1 in size 10 whose text holds no quote character. The raw string
    // needs its "re" delimiter because the pattern itself contains a parenthesis followed by a
    // quote, which would end a plain raw string.
    const std::regex run(
        R"re(\{"page":1,"row":(\d+),"column":(\d+),"size":10,"text":"([^"]*)"\})re");
    for (const fs::path& p : files) {
        std::ifstream in(p);
        std::vector<Cell> cells;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            // The whole line must match, so a second page, another size or any other kind of
            // record fails the test instead of being dropped silently from the comparison.
            if (std::regex_match(line, m, run))
                cells.emplace_back(std::stoi(m[1]), std::stoi(m[2]), m[3]);
            else
                ADD_FAILURE() << "unexpected line " << line;
        }
        jobs.push_back(cells);
    }
    return jobs;
}

// Fixture with one visible item (code 7) and one deleted item (code 8). Each call of view starts a
// new run on the same folder, so printed files add up within a test while the screen is that of
// the latest run.
class ViewItem : public ::testing::Test {
  protected:
    void SetUp() override {
        // printed() reads only .jsonl grid dumps, so this printer has to be in place before a test
        // prints.
        f.use_grid_printer();
        // The quantity 12,5 and the factor 4 are chosen to show in the sheet: the quantity is
        // rounded when no decimals are in use, and the unit price is 10,00 / 4 = 2,50.
        put_items(f.dir(), {TestItem(7, "CAFE TORRADO")
                                .forn("TORREFACAO")
                                .prices("8", "25", "10")
                                .fator(4)
                                .qtde("12,5"),
                            TestItem(8, "CAFE ANTIGO").excluido()});
    }
    // Runs verifest on `keys` until the script runs out.
    void view(const std::string& keys, const std::function<void(est::Run&)>& setup = {}) {
        // Replaces the previous run, so a screen reference taken before this call must not be used
        // after it.
        run = make_run(f.dir(), keys);
        // Settings are changed before the function starts, so they apply from its first screen.
        if (setup) setup(*run);
        // The function loops from item to item, so the exhausted script is what ends it here; the
        // screen then stays as it was at the last wait and can be examined.
        EXPECT_THROW(verifest(*run), screen::InputEnded);
    }
    // Declared before the run so that it is destroyed after it: the run works on files in this
    // folder.
    TestFolder f;
    std::unique_ptr<est::Run> run;
};

TEST_F(ViewItem, IsTheMenusFunction) {
    EXPECT_EQ(find_function("verifest"), &verifest);
}

TEST_F(ViewItem, ShowsTheCardAndAsksToPrint) {
    view("7{ENTER}");
    auto& h = headless(*run);
    EXPECT_EQ(h.row(1), std::string(27, ' ') + "* VERIFICACAO DE ESTOQUE *");
    EXPECT_EQ(h.row(3).substr(0, 29), " Produto ....... CAFE TORRADO");
    // The script stops right after the code, so this is the question still waiting for its answer.
    EXPECT_EQ(h.row(22), " Tecle <I> se deseja imprimir esta ficha");
    // any other answer asks again; Enter goes to the next item; nothing printed
    view("7{ENTER}x{ENTER}8{ENTER}");
    // The x is refused, Enter leaves item 7, and the 8 is then typed at the next lookup, where the
    // script runs out on the message.
    EXPECT_EQ(headless(*run).row(5), " Codigo nao encontrado");  // deleted: hidden
    // The folder is shared by both views so far, so this covers the first one too.
    EXPECT_TRUE(printed(f).empty());
    // cancelling the printer choice prints nothing and goes on
    view("7{ENTER}i{ESC}");
    EXPECT_EQ(headless(*run).row(2), " Codigo ........      0");
    EXPECT_TRUE(printed(f).empty());
}

TEST_F(ViewItem, PrintsTheItemSheet) {
    view("7{ENTER}I{ENTER}");
    EXPECT_EQ(headless(*run).row(2), " Codigo ........      0");  // the next lookup
    auto jobs = printed(f);
    // Stops the test here on a wrong count, since jobs[0] below would otherwise be read from an
    // empty vector.
    ASSERT_EQ(jobs.size(), 1u);
    // demo settings: factor used, taxes used, commissions; every number
    // right-aligned in the width of its mask (price 999.999,99: 10 columns,
    // profit 9999,99: 7, discount 999,99: 6, ICMS 999,9: 5, quantity 6)
    const std::vector<Cell> want = {
        {2, 30, "* FICHA DE PRODUTO *"},
        {4, 1, "Codigo ........ "},
        {4, 17, "     7"},
        {4, 50, "Codigo Barras . "},
        {5, 1, "Produto ....... "},
        {5, 17, "CAFE TORRADO"},
        {5, 60, "Unid. "},
        {5, 66, "UN"},
        {6, 1, "Grupo ......... "},
        {6, 17, "GERAL"},
        {6, 50, "Fator p/divisao "},
        {6, 66, "   4"},
        {9, 1, "Fornecedor ...."},
        {9, 17, "TORREFACAO"},
        {9, 50, "Ref. fornecedor"},
        {10, 1, "Preco de compra "},
        {10, 17, "      8,00"},
        {10, 30, " % lucro "},
        {10, 39, "  25,00"},
        {10, 50, "Preco de venda "},
        {10, 66, "     10,00"},
        {11, 1, "Data ult. preco "},
        {11, 50, "Data ult. preco"},
        {12, 1, "% max. desconto "},
        {12, 17, "  0,00"},
        {12, 28, "% com.vend. "},
        {12, 40, "  0,00"},
        {12, 50, "Preco unitario "},
        {12, 66, "      2,50"},
        {14, 1, "Nome Resumido  "},
        {14, 50, "Codigo NCM/NBS "},
        {15, 1, "Sit.Tributaria "},
        {15, 27, "Aliq.ICMS (%) "},
        {15, 41, "  0,0"},
        {15, 55, "Reducao ICMS (%) "},
        {15, 72, "  0,00"},
        {17, 1, "Observacoes ... "},
        {20, 1, "Quantidade .... "},
        {20, 17, "    13"},  // no decimals: 12,5 rounds
        {21, 1, "Estoque minimo  "},
        {21, 17, "     0"},
        {22, 1, "Entradas no mes "},
        {22, 17, "     0"},
        {23, 1, " Saidas  no mes "},
        {23, 17, "     0"},
        {33, 0, "  "},
    };
    // The vectors are compared in order, so a missing, extra or reordered cell fails as well as a
    // wrong text. Blank fields leave no cell: the bar code has its label but no value.
    EXPECT_EQ(jobs[0], want);
}

TEST_F(ViewItem, PrintsTheReceitasSheetWithoutSaleFields) {
    // Without the tax fields, their row disappears and everything from the observations down moves
    // up one row (17 to 16, 20 to 19). Weight and length, switched on here, take row 7, which the
    // other sheet leaves empty.
    view("7{ENTER}I{ENTER}", [](est::Run& r) {
        r.profile.usoprincipal = "Receitas";
        r.profile.usaproditem = "I";
        r.settings.usatributacao = "N";
        r.settings.usaepeso = r.settings.usaecomp = "S";
    });
    auto jobs = printed(f);
    ASSERT_EQ(jobs.size(), 1u);
    const std::vector<Cell> want = {
        {2, 30, " * FICHA DE ITEM * "},
        {4, 1, "Codigo ........ "},
        {4, 17, "     7"},
        {4, 50, "Codigo Barras . "},
        {5, 1, "Item .......... "},
        {5, 17, "CAFE TORRADO"},
        {5, 60, "Unid. "},
        {5, 66, "UN"},
        {6, 1, "Grupo ......... "},
        {6, 17, "GERAL"},
        {6, 50, "Fator p/divisao "},
        {6, 66, "   4"},
        {7, 1, "Peso (KG) ..... "},
        {7, 17, "    0,000"},
        {7, 50, "Comprimento (M)"},
        {7, 66, "    0,000"},
        {9, 1, "Fornecedor ...."},
        {9, 17, "TORREFACAO"},
        {9, 50, "Ref. fornecedor"},
        {10, 1, "Preco de compra "},
        {10, 17, "      8,00"},
        {11, 1, "Data ult. preco "},
        {12, 50, "Preco unitario "},
        {12, 66, "      2,00"},  // the purchase price over 4
        {16, 1, "Observacoes ... "},
        {19, 1, "Quantidade .... "},
        {19, 17, "    13"},
        {20, 1, "Estoque minimo  "},
        {20, 17, "     0"},
        {21, 1, "Entradas no mes "},
        {21, 17, "     0"},
        {22, 1, " Saidas  no mes "},
        {22, 17, "     0"},
        {32, 0, "  "},
    };
    EXPECT_EQ(jobs[0], want);
}

}  // namespace

namespace {
// A minus sign takes one of a number's places: the sheet's numbers keep
// their widths for negative values too, and one that does not fit shows as
// asterisks of that width.
TEST(ItemSheet, NegativeNumbersKeepTheirWidths) {
    TestFolder f;
    auto r = make_run(f.dir(), "");
    // With the tax row gone the quantity is printed on row 19, the row searched for below.
    r->settings.usatributacao = "N";
    // The item fields of the run are set directly; no stock record is read in this test.
    r->item.yepclu = *base::Decimal::parse("-12,5", ',');
    // The quantity has six places: -99999 fills them exactly, -100000 needs seven and becomes
    // asterisks, while 999999 fits because it has no sign.
    struct Case {
        const char* quantity;
        const char* shown;
    } cases[] = {
        {"-5", "    -5"}, {"-99999", "-99999"}, {"-100000", "******"}, {"999999", "999999"}};
    for (const Case& c : cases) {
        r->item.yeqtde = *base::Decimal::parse(c.quantity, ',');
        // A new printout for each case, so a match cannot come from the sheet of an earlier
        // quantity.
        print::Printout out(print::a4());
        out.set_size(10);
        item_sheet(*r, out, 2);
        const std::string grid = print::grid_dump(out.document());
        EXPECT_NE(grid.find("\"row\":19,\"column\":17,\"size\":10,\"text\":\"" +
                            std::string(c.shown) + "\""),
                  std::string::npos)
            << c.quantity << "\n"
            << grid;
        // The profit has seven places, so -12,50 gets one leading blank.
        EXPECT_NE(grid.find("\"column\":39,\"size\":10,\"text\":\" -12,50\""), std::string::npos);
    }
}
}  // namespace

// H lists the item's journal rows newest first, twenty to a page; Esc goes
// back to the card and its question.
TEST_F(ViewItem, HShowsTheItemsMovementsNewestFirstPageByPage) {
    {
        // This run and its table live only inside the block, so both are closed before view opens
        // the folder again.
        auto r = make_run(f.dir(), "");
        r->state.estacao = "CAIXA-1";
        auto t = open_stock(*r);
        // Positions the table on item 7, whose record number the writes below pass on.
        ASSERT_TRUE(go_code(*t, 7));
        LEREGESTOQ(*r, *t);
        // 22 entries of 2, a minute apart, from 12,5: the last ends at 56,5
        for (int i = 0; i < 22; ++i) {
            ASSERT_TRUE(write_movement(*r, *t, t->recno(), Movement::Entry, base::Decimal::of(2)));
            // Moves the run's clock one minute on, giving each row its own time: the entries run
            // from 09:00 to 09:21 and the count falls at 09:22.
            r->clock->sleep_ms(60000);
        }
        // A count takes the quantity found, not a difference: 50 against 56,5 is journaled as a
        // movement of -6,500.
        ASSERT_TRUE(write_count(*r, *t, t->recno(), base::Decimal::of(50)));
    }
    // The default shows no decimals, which would round the half units in these quantities.
    auto three = [](est::Run& r) { r.settings.qtcasasdec = 3; };
    view("7{ENTER}", three);
    EXPECT_EQ(headless(*run).row(23), " Tecle <H> p/ ver o historico de movimentos do item");
    view("7{ENTER}H", three);
    auto& h = headless(*run);
    EXPECT_EQ(h.row(1), std::string(23, ' ') + "* HISTORICO DE MOVIMENTOS DO ITEM *");
    EXPECT_EQ(h.row(3), " Codigo:      7  CAFE TORRADO");
    EXPECT_EQ(h.row(5),
              " Data       Hora  Operacao  Estacao               Anterior     Movimento"
              "         Atual  Pr. compra   Pr. venda");
    EXPECT_EQ(h.row(6),
              " 22/12/2026 09:22 CONTAGEM  CAIXA-1                 56,500        -6,500"
              "        50,000        8,00       10,00");
    EXPECT_EQ(h.row(7),
              " 22/12/2026 09:21 ENTRADA   CAIXA-1                 54,500         2,000"
              "        56,500        8,00       10,00");
    // Twenty rows fill screen rows 6 to 25: the count and the 19 entries from 09:21 back to 09:03.
    // The entry at 09:03 is the fourth, so it ends at 12,5 + 4 x 2 = 20,5.
    EXPECT_EQ(h.row(25),
              " 22/12/2026 09:03 ENTRADA   CAIXA-1                 18,500         2,000"
              "        20,500        8,00       10,00");
    EXPECT_EQ(h.row(27), " Pagina 1 de 2   <PgUp>/<PgDn> paginas, <Esc> retorna");
    // There are 23 rows and so two pages; the second PgDn has nowhere to go and must leave page 2
    // showing.
    view("7{ENTER}H{PGDN}{PGDN}", three);
    auto& h2 = headless(*run);
    EXPECT_EQ(h2.row(6),
              " 22/12/2026 09:02 ENTRADA   CAIXA-1                 16,500         2,000"
              "        18,500        8,00       10,00");
    EXPECT_EQ(h2.row(8),
              " 22/12/2026 09:00 ENTRADA   CAIXA-1                 12,500         2,000"
              "        14,500        8,00       10,00");
    // Page 2 holds just the three oldest entries, 09:02 to 09:00, and no remains of page 1 below
    // them.
    EXPECT_EQ(h2.row(9), "");
    EXPECT_EQ(h2.row(27), " Pagina 2 de 2   <PgUp>/<PgDn> paginas, <Esc> retorna");
    view("7{ENTER}H{PGDN}{PGUP}", three);
    // On page 2 this row would show 09:01, so 09:21 proves the return to page 1.
    EXPECT_NE(headless(*run).row(7).find("09:21 ENTRADA"), std::string::npos);
    // Esc: the card again, still asking; I then prints as before
    view("7{ENTER}H{ESC}", three);
    EXPECT_EQ(headless(*run).row(3).substr(0, 29), " Produto ....... CAFE TORRADO");
    EXPECT_EQ(headless(*run).row(22), " Tecle <I> se deseja imprimir esta ficha");
    // an item without rows says so
    put_items(f.dir(), {TestItem(9, "SAL")});
    view("9{ENTER}H");
    EXPECT_EQ(headless(*run).row(6), " Nenhum movimento registrado para este item.");
}
