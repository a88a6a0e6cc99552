// Entries and exits report: the items that moved in the last four months
// with the totals of each month, from the selection form to the grid dump.
#include "reports/relesest.h"

#include "report_journey.h"
#include "shell/functions.h"

using namespace est;
using namespace est::testing;

namespace {

const std::string kTitle = "* RELATORIO DE ENTRADAS E SAIDAS *";

Cells column_titles(const std::string& price) {
    return {{1, 10, 83, 7, "   MES  0"},  {1, 10, 96, 7, "   MES -1"}, {1, 10, 109, 7, "   MES -2"},
            {1, 10, 122, 7, "   MES -3"}, {1, 11, 6, 7, "CODIGO"},     {1, 11, 14, 7, "PRODUTO"},
            {1, 11, 56, 7, "UNIDADE"},    {1, 11, 70, 7, price},       {1, 11, 83, 7, "   E"},
            {1, 11, 88, 7, "   S"},       {1, 11, 96, 7, "   E"},      {1, 11, 101, 7, "   S"},
            {1, 11, 109, 7, "   E"},      {1, 11, 114, 7, "   S"},     {1, 11, 122, 7, "   E"},
            {1, 11, 127, 7, "   S"}};
}

// An item line on `row`: code, name, unit, price and the eight totals.
Cells line(int row, const std::string& code, const std::string& name, const std::string& price,
           const std::vector<std::string>& totals) {
    Cells c = {{1, row, 6, 7, code},
               {1, row, 14, 7, name + std::string(40 - name.size(), ' ')},
               {1, row, 56, 7, "UN          "},
               {1, row, 70, 7, price}};
    const int cols[] = {83, 88, 96, 101, 109, 114, 122, 127};
    for (size_t i = 0; i < 8; ++i) c.push_back({1, row, cols[i], 7, totals[i]});
    return c;
}

class EntriesExits : public ReportJourney {
  protected:
    void SetUp() override {
        put_stock(
            f.dir(),
            {Item(1, "ARROZ TIPO 1").compra("10.5").venda("15.9").set(kEent0, "5").set(kEsai0, "2"),
             // a single exit three months back
             Item(2, "FEIJAO").compra("8").set(kEsai3, "4"), Item(3, "SAL").compra("2"),
             // totals of 0 or below are no movement
             Item(4, "OLEO").compra("7").set(kEent1, "-2").set(kEsai2, "0"),
             Item(5, "ACUCAR").compra("4.25").set(kEent0, "2.5").set(kEsai1, "1.4")});
    }
};

}  // namespace

TEST_F(EntriesExits, IsTheMenusFunction) {
    EXPECT_EQ(find_function("relesest"), &relesest);
}

TEST_F(EntriesExits, ListsTheItemsThatMovedWithEveryMonthsTotals) {
    report(relesest, selection_keys({}) + "I{ENTER}");
    EXPECT_NE(dumps.str().find("* EMISSAO DE RELATORIO DE ENTRADAS E SAIDAS EM ESTOQUE *"),
              std::string::npos);
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    Cells want = standard_heading(1, kTitle, 31);
    append(want, column_titles("PR.COMPRA"));
    append(want, line(13, "     1", "ARROZ TIPO 1", "    10,50",
                      {"   5", "   2", "   0", "   0", "   0", "   0", "   0", "   0"}));
    append(want, line(14, "     2", "FEIJAO", "     8,00",
                      {"   0", "   0", "   0", "   0", "   0", "   0", "   0", "   4"}));
    // totals with decimals print rounded to whole numbers
    append(want, line(15, "     5", "ACUCAR", "     4,25",
                      {"   3", "   0", "   0", "   1", "   0", "   0", "   0", "   0"}));
    EXPECT_EQ(jobs[0], want);
}

TEST_F(EntriesExits, SalePricesUnderTheirOwnTitle) {
    report(relesest, selection_keys({.first = "1", .last = "1", .venda = true}) + "I{ENTER}");
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    EXPECT_EQ(row_cells(jobs[0], 1, 11, 7).at(3), (PrintedCell{1, 11, 70, 7, " PR.VENDA"}));
    EXPECT_EQ(row_cells(jobs[0], 1, 13, 7).at(3), (PrintedCell{1, 13, 70, 7, "    15,90"}));
    EXPECT_TRUE(row_cells(jobs[0], 1, 14, 7).empty());
}

TEST_F(EntriesExits, NothingMovedInTheSelectionPrintsNothing) {
    // items 3 and 4 only: all totals 0 or below; a range without items
    for (const Selection& s :
         {Selection{.first = "3", .last = "4"}, Selection{.first = "100", .last = "200"}}) {
        report(relesest, selection_keys(s) + "I{ENTER}");
        EXPECT_TRUE(printed_jobs(f).empty());
        EXPECT_FALSE(run->tela().is_shown(run->janelas.telapadrao));
    }
}
