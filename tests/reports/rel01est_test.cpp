// The stock report printed through a file printer: its grid dump compared
// row by row, column by column with the report's layout.
#include "reports/rel01est.h"

#include <gtest/gtest.h>

#include "report_fixture.h"

using namespace est;
using namespace est::testing;

namespace {

using Cells = std::vector<PrintedCell>;

class StockReport : public ::testing::Test {
  protected:
    void print(const std::string& keys, const std::string& paper = "Letter") {
        grid_printer_on(f, paper);
        run = make_run(f.dir(), keys, {}, &dumps);
        run->empresa = "PADARIA BOA VISTA";
        EXPECT_NO_THROW(rel01est(*run)) << dumps.str();
    }
    std::ostringstream dumps;
    TestFolder f;
    std::unique_ptr<est::Run> run;
};

TEST_F(StockReport, FullReportByCode) {
    put_stock(f.dir(), {Item(2, "FARINHA DE TRIGO")
                            .unid("KG")
                            .forn("MOINHO SUL")
                            .compra("4.5", "20261201")
                            .qtde("10"),
                        Item(1, "ACUCAR CRISTAL").compra("1234.5", "20261115").qtde("2.5")});
    print(kToExecutar + "{ENTER}{ENTER}{ENTER}I{ENTER}");
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    const Cells expected = {
        {1, 2, 40, 10, "PADARIA BOA VISTA"},
        {1, 4, 83, 10, "Pag. "},
        {1, 4, 88, 10, "  1"},
        {1, 5, 36, 10, "* RELATORIO DE ESTOQUE *"},
        {1, 6, 62, 10, "Data de emissao: "},
        {1, 6, 79, 10, "22/12/2026"},
        {1, 10, 6, 7, "CODIGO"},
        {1, 10, 15, 7, "PRODUTO"},
        {1, 10, 58, 7, "UNIDADE"},
        {1, 10, 73, 7, "FORNECEDOR"},
        {1, 10, 88, 7, "PR.COMPRA"},
        {1, 10, 100, 7, "ULT.PRECO"},
        {1, 10, 111, 7, "QTDE"},
        {1, 10, 118, 7, "VALOR DO ITEM"},
        {1, 12, 6, 7, "     1"},
        {1, 12, 15, 7, "ACUCAR CRISTAL                          "},
        {1, 12, 58, 7, "UN          "},
        {1, 12, 73, 7, "                  "},
        {1, 12, 88, 7, " 1.234,50"},
        {1, 12, 100, 7, "15/11/26"},
        {1, 12, 111, 7, "   3"},
        {1, 12, 118, 7, "    3.086,25"},
        {1, 13, 6, 7, "     2"},
        {1, 13, 15, 7, "FARINHA DE TRIGO                        "},
        {1, 13, 58, 7, "KG          "},
        {1, 13, 73, 7, "MOINHO SUL        "},
        {1, 13, 88, 7, "     4,50"},
        {1, 13, 100, 7, "01/12/26"},
        {1, 13, 111, 7, "  10"},
        {1, 13, 118, 7, "       45,00"},
        {1, 15, 91, 7, "TOTAIS ....... "},
        {1, 15, 109, 7, "    13"},
        {1, 15, 118, 7, "    3.131,25"},
    };
    EXPECT_EQ(jobs[0], expected);
}

}  // namespace
