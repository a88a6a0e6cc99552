// The price list run as a user runs it: the selection form, the list's
// questions and a file printer; the printed jobs read back as grid dumps
// (and one as PDF through pdftotext) and compared with layouts worked out
// by hand.
#include "reports/lisprest.h"

#include <gtest/gtest.h>

#include "print_probe.h"
#include "report_fixture.h"
#include "shell/functions.h"

using namespace est;
using namespace est::testing;

namespace {

using Cells = std::vector<PrintedCell>;

std::string pad(const std::string& s, size_t n) {
    return base::pad_right(s, n);
}

// The selection form with "Venda" chosen, then "Executar".
const std::string kVenda = "{TAB}{TAB}{TAB}{TAB}{ENTER}{DOWN}{ENTER}{TAB}{TAB}{TAB}{ENTER}";
// The selection form as it starts ("Codigo", "Geral", "Compra"), "Executar".
const std::string kCompra = kToExecutar + "{ENTER}";
// Three blank footnote lines.
const std::string kNoNotes = "{ENTER}{ENTER}{ENTER}";
// Confirmation and the first printer of the choice.
const std::string kPrint = "I{ENTER}";

class PriceList : public ::testing::Test {
  protected:
    void list(const std::string& keys, const std::string& paper = "Letter",
              const std::function<void(est::Run&)>& setup = {}) {
        grid_printer_on(f, paper);
        run = make_run(f.dir(), keys, {}, &dumps);
        run->profile.empresa = "PADARIA BOA VISTA";
        if (setup) setup(*run);
        EXPECT_NO_THROW(lisprest(*run)) << dumps.str();
    }
    std::ostringstream dumps;
    TestFolder f;
    std::unique_ptr<est::Run> run;
};

TEST_F(PriceList, IsTheMenusFunction) {
    EXPECT_EQ(find_function("lisprest"), &lisprest);
}

TEST_F(PriceList, ListPercentageRaisesTheSalePriceAndItsMeasurePrices) {
    put_stock(f.dir(), {Item(7, "CAFE TORRADO")
                            .venda("9.99")
                            .unid("PCT")
                            .set(kEcodb, "7891234567895")
                            .set(kEpeso, "0.5")
                            .set(kEfatd, "4"),
                        Item(8, "ACUCAR").venda("5").set(kEpeso, "1"), Item(9, "SAL").venda("2")});
    list(kVenda + "10{ENTER}" + "1" + "N" + "1{ENTER}" + "C" +
         "OFERTAS DA SEMANA{ENTER}{ENTER}{ENTER}" + "N" + kPrint);
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    const Cells expected = {
        {1, 2, 40, 10, "PADARIA BOA VISTA"},
        {1, 4, 39, 10, "* LISTA DE PRECOS *"},
        {1, 5, 10, 10, "Ref."},
        {1, 5, 14, 10, "YAX"},
        {1, 5, 17, 10, "10P00"},
        {1, 6, 52, 10, "Data de emissao: "},
        {1, 6, 69, 10, "22/12/2026"},
        {1, 7, 73, 10, "Pag. "},
        {1, 7, 78, 10, "  1"},
        {1, 9, 5, 10, "CODIGO"},
        {1, 9, 13, 10, "PRODUTO"},
        {1, 9, 55, 10, "COD.BARRAS"},
        {1, 9, 70, 10, " PR.VENDA"},
        {1, 11, 5, 10, "     7"},
        {1, 11, 13, 10, pad("CAFE TORRADO", 40)},
        {1, 11, 55, 10, "7891234567895"},
        {1, 11, 70, 10, "    10,99"},  // 9,99 + 10 % = 10,989
        {1, 12, 16, 10, pad("PCT", 12)},
        {1, 12, 30, 10, "(1 KG ="},
        {1, 12, 37, 10, "    21,98"},  // 10,99 / 0,5 kg
        {1, 12, 46, 10, ")"},
        {1, 12, 52, 10, "F.DIV="},
        {1, 12, 58, 10, "   4"},
        {1, 12, 64, 10, ", 1 = "},
        {1, 12, 70, 10, "     2,7475"},  // 10,99 / 4
        {1, 14, 5, 10, "     8"},
        {1, 14, 13, 10, pad("ACUCAR", 40)},
        {1, 14, 55, 10, pad("", 13)},
        {1, 14, 70, 10, "     5,50"},
        {1, 15, 16, 10, pad("UN", 12)},  // weight 1: no price per kilogram
        {1, 17, 5, 10, "     9"},
        {1, 17, 13, 10, pad("SAL", 40)},
        {1, 17, 55, 10, pad("", 13)},
        {1, 17, 70, 10, "     2,20"},
        {1, 18, 16, 10, pad("UN", 12)},  // weight 0: none either
        {1, 58, 10, 10, pad("OFERTAS DA SEMANA", 50)},
        {1, 59, 10, 10, pad("", 50)},
        {1, 60, 10, 10, pad("", 50)},
    };
    EXPECT_EQ(jobs[0], expected);
}

TEST_F(PriceList, TwoPricesWithCreditSurchargeAndNoHeaderStartOnRowOne) {
    // Cash sale prices ("V"): the list's price is the cash price and the
    // credit price is 5 % above it; both are sale prices although the form
    // chose "Compra". An item with a factor takes three rows, one without
    // two; without header the page-number line stands on row 1.
    put_stock(f.dir(),
              {Item(1, "ARROZ").venda("100").compra("60"),
               Item(2, "FEIJAO").venda("10").set(kEfatd, "4"), Item(3, "MILHO").venda("3")});
    list(kCompra + "2" + "5{ENTER}" + "N" + "1{ENTER}" + "S" + kNoNotes + kPrint);
    // no list percentage with "Compra", and no commission question for two prices
    EXPECT_EQ(dumps.str().find("% de acrescimo ou desconto"), std::string::npos);
    EXPECT_EQ(dumps.str().find("comissoes"), std::string::npos);
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    const Cells expected = {
        {1, 1, 73, 10, "Pag. "},
        {1, 1, 78, 10, "  1"},
        {1, 3, 5, 10, "CODIGO"},
        {1, 3, 13, 10, "PRODUTO"},
        {1, 3, 56, 10, " PR.VISTA"},
        {1, 3, 70, 10, " PR.PRAZO"},
        {1, 5, 5, 10, "     1"},
        {1, 5, 13, 10, pad("ARROZ", 40)},
        {1, 5, 56, 10, "   100,00"},
        {1, 5, 70, 10, "   105,00"},
        {1, 6, 35, 10, pad("UN", 12)},
        {1, 7, 5, 10, "     2"},
        {1, 7, 13, 10, pad("FEIJAO", 40)},
        {1, 7, 56, 10, "    10,00"},
        {1, 7, 70, 10, "    10,50"},
        {1, 8, 35, 10, pad("UN", 12)},
        {1, 8, 52, 10, "1 = "},
        {1, 8, 56, 10, "     2,5000"},
        {1, 8, 70, 10, "     2,6250"},
        {1, 10, 5, 10, "     3"},
        {1, 10, 13, 10, pad("MILHO", 40)},
        {1, 10, 56, 10, "     3,00"},
        {1, 10, 70, 10, "     3,15"},
        {1, 11, 35, 10, pad("UN", 12)},
        {1, 58, 10, 10, pad("", 50)},
        {1, 59, 10, 10, pad("", 50)},
        {1, 60, 10, 10, pad("", 50)},
    };
    EXPECT_EQ(jobs[0], expected);
}

TEST_F(PriceList, TwoPricesWithCreditSalePricesShowACashDiscount) {
    // Credit sale prices ("P"): the registered price is the credit price,
    // the cash price is 5 % below it, and the columns change places.
    put_stock(f.dir(), {Item(1, "ARROZ").venda("100")});
    list(kCompra + "2" + "5{ENTER}" + "N" + "1{ENTER}" + "S" + kNoNotes + kPrint, "Letter",
         [](est::Run& r) { r.profile.usaprvenda = "P"; });
    EXPECT_NE(dumps.str().find("Qual a porcentagem de desconto para precos a vista"),
              std::string::npos);
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    const Cells titles = {{1, 3, 5, 10, "CODIGO"},
                          {1, 3, 13, 10, "PRODUTO"},
                          {1, 3, 56, 10, " PR.PRAZO"},
                          {1, 3, 70, 10, " PR.VISTA"}};
    EXPECT_EQ(row_cells(jobs[0], 1, 3, 10), titles);
    const Cells item = {{1, 5, 5, 10, "     1"},
                        {1, 5, 13, 10, pad("ARROZ", 40)},
                        {1, 5, 56, 10, "   100,00"},
                        {1, 5, 70, 10, "    95,00"}};
    EXPECT_EQ(row_cells(jobs[0], 1, 5, 10), item);
}

TEST_F(PriceList, SeparationByGroupInNameOrderOpensEachGroupWithItsHeading) {
    // Group, then folded name: ÁGUA TONICA sorts as AGUA TONICA, before
    // AZEITE (unfolded, the byte of Á would put it after every Z).
    put_stock(f.dir(), {Item(1, "PAO FRANCES").grupo("PAD").compra("0.5"),
                        Item(2, base::W("ÁGUA TONICA")).grupo("BEB").compra("3"),
                        Item(3, "BOLO").grupo("PAD").compra("12"),
                        Item(4, "AZEITE").grupo("BEB").compra("1.5")});
    list("{ENTER}{DOWN}{ENTER}" + kCompra + "1" + "S" + "1{ENTER}" + "S" + kNoNotes + "N" + kPrint);
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    const Cells expected = {
        {1, 1, 73, 10, "Pag. "},
        {1, 1, 78, 10, "  1"},
        {1, 3, 5, 10, "CODIGO"},
        {1, 3, 13, 10, "PRODUTO"},
        {1, 3, 55, 10, "COD.BARRAS"},
        {1, 3, 70, 10, "PR.COMPRA"},
        {1, 6, 5, 10, "*** BEB   ***"},
        {1, 7, 5, 10, "     2"},
        {1, 7, 13, 10, pad("ÁGUA TONICA", 40 + 1)},  // UTF-8: Á takes two bytes
        {1, 7, 55, 10, pad("", 13)},
        {1, 7, 70, 10, "     3,00"},
        {1, 8, 16, 10, pad("UN", 12)},
        {1, 10, 5, 10, "     4"},
        {1, 10, 13, 10, pad("AZEITE", 40)},
        {1, 10, 55, 10, pad("", 13)},
        {1, 10, 70, 10, "     1,50"},
        {1, 11, 16, 10, pad("UN", 12)},
        {1, 14, 5, 10, "*** PAD   ***"},
        {1, 15, 5, 10, "     3"},
        {1, 15, 13, 10, pad("BOLO", 40)},
        {1, 15, 55, 10, pad("", 13)},
        {1, 15, 70, 10, "    12,00"},
        {1, 16, 16, 10, pad("UN", 12)},
        {1, 18, 5, 10, "     1"},
        {1, 18, 13, 10, pad("PAO FRANCES", 40)},
        {1, 18, 55, 10, pad("", 13)},
        {1, 18, 70, 10, "     0,50"},
        {1, 19, 16, 10, pad("UN", 12)},
        {1, 58, 10, 10, pad("", 50)},
        {1, 59, 10, 10, pad("", 50)},
        {1, 60, 10, 10, pad("", 50)},
    };
    EXPECT_EQ(jobs[0], expected);
}

TEST_F(PriceList, ASelectedGroupIsNeverSeparated) {
    // Group typed on the form: the separation question is not asked and
    // only that group is listed, without a group heading.
    put_stock(f.dir(),
              {Item(1, "PAO").grupo("PAD").compra("1"), Item(2, "AGUA").grupo("BEB").compra("2")});
    list("{TAB}{TAB}{TAB}{TAB}{TAB}pad" + std::string("{TAB}{TAB}{ENTER}") + "1" + "1{ENTER}" +
         "S" + kNoNotes + "N" + kPrint);
    EXPECT_EQ(dumps.str().find("separada por Grupo"), std::string::npos);
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    const Cells item = {{1, 5, 5, 10, "     1"},
                        {1, 5, 13, 10, pad("PAO", 40)},
                        {1, 5, 55, 10, pad("", 13)},
                        {1, 5, 70, 10, "     1,00"}};
    EXPECT_EQ(row_cells(jobs[0], 1, 5, 10), item);
    for (const PrintedCell& c : jobs[0]) {
        EXPECT_EQ(c.text.find("AGUA"), std::string::npos) << c;
        EXPECT_EQ(c.text.find("***"), std::string::npos) << c;
    }
}

TEST_F(PriceList, EachCopyIsItsOwnJobFromPageOne) {
    // Two copies with header: page 1 holds the items on rows 11 to 53 (15),
    // the 16th goes to page 2, whose page-number line stands on row 4; the
    // second copy is a job of its own, the same list from "Pag.   1".
    std::vector<Item> items;
    for (int i = 1; i <= 16; ++i) items.push_back(Item(i, "ITEM").venda("1"));
    put_stock(f.dir(), items);
    list(kVenda + "0{ENTER}" + "1" + "N" + "2{ENTER}" + "C" + "FIM{ENTER}{ENTER}{ENTER}" + "N" +
         kPrint);
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 2u) << dumps.str();
    EXPECT_EQ(jobs[0], jobs[1]);
    const Cells page1_foot = {{1, 53, 5, 10, "    15"},
                              {1, 53, 13, 10, pad("ITEM", 40)},
                              {1, 53, 55, 10, pad("", 13)},
                              {1, 53, 70, 10, "     1,00"}};
    EXPECT_EQ(row_cells(jobs[1], 1, 53, 10), page1_foot);
    EXPECT_EQ(row_cells(jobs[1], 1, 58, 10), Cells({{1, 58, 10, 10, pad("FIM", 50)}}));
    EXPECT_EQ(row_cells(jobs[1], 1, 5, 10), Cells());  // percentage 0: no Ref. line
    EXPECT_EQ(row_cells(jobs[1], 1, 7, 10),
              Cells({{1, 7, 73, 10, "Pag. "}, {1, 7, 78, 10, "  1"}}));
    const Cells page2 = {
        {2, 4, 73, 10, "Pag. "},       {2, 4, 78, 10, "  2"},
        {2, 6, 5, 10, "CODIGO"},       {2, 6, 13, 10, "PRODUTO"},
        {2, 6, 55, 10, "COD.BARRAS"},  {2, 6, 70, 10, " PR.VENDA"},
        {2, 8, 5, 10, "    16"},       {2, 8, 13, 10, pad("ITEM", 40)},
        {2, 8, 55, 10, pad("", 13)},   {2, 8, 70, 10, "     1,00"},
        {2, 9, 16, 10, pad("UN", 12)}, {2, 58, 10, 10, pad("FIM", 50)},
        {2, 59, 10, 10, pad("", 50)},  {2, 60, 10, 10, pad("", 50)},
    };
    EXPECT_EQ(page_cells(jobs[1], 2), page2);
}

TEST(PriceListReceitas, OnePurchasePriceWithoutThePriceQuestions) {
    // Recipe installations: the form fixes "Compra", the list has one price
    // and never asks for a percentage, a second price or commissions.
    TestFolder f(true, true);
    grid_printer_on(f, "Letter");
    put_stock(f.dir(), {Item(1, "FARINHA").compra("4.5").venda("9")});
    std::ostringstream dumps;
    // the disabled price list is not in the form's Tab order
    const std::string form = "{TAB}{TAB}{TAB}{TAB}{TAB}{TAB}{ENTER}";
    auto run = make_run(f.dir(), form + "N" + "1{ENTER}" + "S" + kNoNotes + kPrint, {}, &dumps);
    EXPECT_NO_THROW(lisprest(*run));
    for (const char* q : {"% de acrescimo", "1 ou 2 precos", "comissoes"})
        EXPECT_EQ(dumps.str().find(q), std::string::npos) << q;
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    EXPECT_EQ(row_cells(jobs[0], 1, 3, 10).back(), (PrintedCell{1, 3, 70, 10, "PR.COMPRA"}));
    EXPECT_EQ(row_cells(jobs[0], 1, 5, 10).back(), (PrintedCell{1, 5, 70, 10, "     4,50"}));
}

TEST_F(PriceList, WaysOutPrintNothing) {
    put_stock(f.dir(), {Item(1, "PAO").venda("1")});
    // zero copies, "C" at the confirmation, the printer choice cancelled,
    // the selection form cancelled
    for (const std::string& keys : {
             kCompra + "1" + "N" + "0{ENTER}",
             kCompra + "1" + "N" + "1{ENTER}" + "S" + kNoNotes + "N" + "C",
             kCompra + "1" + "N" + "1{ENTER}" + "S" + kNoNotes + "N" + "I{ESC}",
             kToExecutar + "{TAB}{ENTER}",
         }) {
        list(keys);
        EXPECT_TRUE(printed_jobs(f).empty()) << keys;
        EXPECT_FALSE(run->tela().is_shown(run->janelas.telapadrao)) << keys;
    }
    // a range without items: nothing printed either
    list("{TAB}{TAB}50{TAB}60{TAB}{TAB}{TAB}{TAB}{ENTER}" + std::string("1") + "N" + "1{ENTER}" +
         "S" + kNoNotes + "N" + kPrint);
    EXPECT_TRUE(printed_jobs(f).empty());
}

TEST_F(PriceList, PercentageOutsideItsRangeIsAskedAgain) {
    // -99,99 is the lowest list percentage, 100 the highest; a value outside
    // is asked again from 0 (100,01 fills the field and ends it). A cut of
    // 7,05 % prints Ref.YDX7P05.
    put_stock(f.dir(), {Item(1, "PAO").venda("10")});
    list(kVenda + "-100{ENTER}" + "100,01" + "-7,05{ENTER}" + "1" + "N" + "1{ENTER}" + "C" +
         kNoNotes + "N" + kPrint);
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    EXPECT_EQ(row_cells(jobs[0], 1, 5, 10),
              Cells({{1, 5, 10, 10, "Ref."}, {1, 5, 14, 10, "YDX"}, {1, 5, 17, 10, "7P05"}}));
    EXPECT_EQ(row_cells(jobs[0], 1, 11, 10).back(), (PrintedCell{1, 11, 70, 10, "     9,30"}));
}

TEST_F(PriceList, TwoCopiesAsPdfKeepEveryPriceOnItsRow) {
    // The installation's PDF printer on A4: 11 points, footnotes on rows 64
    // to 66; each copy is its own file. pdftotext reads each price on the
    // line of its item, three rows apart, and the last footnote line inside
    // the printer's margin (4,2 mm): 67 rows of 11 points come a little
    // closer together than the grid's 12,46 points to fit.
    put_stock(f.dir(), {Item(1, "ARROZ").venda("100"), Item(2, "FEIJAO").venda("7.5")});
    run = make_run(f.dir(),
                   kVenda + "10{ENTER}" + "1" + "N" + "2{ENTER}" + "C" +
                       "{ENTER}{ENTER}ULTIMA LINHA{ENTER}" + "N" + kPrint,
                   {}, &dumps);
    EXPECT_NO_THROW(lisprest(*run));
    std::vector<std::string> pdfs;
    for (const auto& e : std::filesystem::directory_iterator(f.file("impressos")))
        if (e.path().extension() == ".pdf") pdfs.push_back(e.path().string());
    std::sort(pdfs.begin(), pdfs.end());
    ASSERT_EQ(pdfs.size(), 2u) << dumps.str();
    const double a4_bottom = 841.89 - 4.2 * 72 / 25.4;
    for (const std::string& pdf : pdfs) {
        std::vector<pprobe::Word> words = pprobe::pdf_words(pdf);
        auto find = [&](const std::string& text) {
            for (const pprobe::Word& w : words)
                if (w.text == text) return w;
            ADD_FAILURE() << text << " not in " << pdf;
            return pprobe::Word{};
        };
        // the words of a word's line, left to right
        auto line = [&](const pprobe::Word& of) {
            std::vector<pprobe::Word> on;
            for (const pprobe::Word& w : words)
                if (std::abs(w.y_min - of.y_min) < 0.5) on.push_back(w);
            std::sort(on.begin(), on.end(), [](auto& x, auto& y) { return x.x_min < y.x_min; });
            std::vector<std::string> texts;
            for (const pprobe::Word& w : on) texts.push_back(w.text);
            return texts;
        };
        const pprobe::Word arroz = find("ARROZ"), feijao = find("FEIJAO");
        EXPECT_EQ(line(arroz), (std::vector<std::string>{"1", "ARROZ", "110,00"}));
        EXPECT_EQ(line(feijao), (std::vector<std::string>{"2", "FEIJAO", "8,25"}));
        const double row = (feijao.y_min - arroz.y_min) / 3;
        EXPECT_GT(row, 11.0);
        EXPECT_LE(row, 11 * 2320.0 / 2048.0 + 0.01);
        EXPECT_EQ(find("Ref.YAX10P00").page, 1);
        const pprobe::Word last = find("ULTIMA");
        EXPECT_NEAR(last.y_min - arroz.y_min, (66 - 11) * row, 0.5);
        EXPECT_LE(last.y_max, a4_bottom);
        for (const pprobe::Word& w : words) EXPECT_EQ(w.page, 1) << w.text;
    }
}

}  // namespace
