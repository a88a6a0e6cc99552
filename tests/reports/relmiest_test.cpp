// Minimum-stock report: the items below their minimum with the shortfall,
// from the selection form to the grid dump.
#include "reports/relmiest.h"

#include "report_journey.h"
#include "shell/functions.h"

using namespace est;
using namespace est::testing;

namespace {

// Its 31 characters centred on 95 columns start at column 33, the position given to
// standard_heading below.
const std::string kTitle = "* RELATORIO DE ESTOQUE MINIMO *";

// Titles stand on rows 10 and 11 in 7 points, under a 10-point heading. Only the price title
// varies: pass it padded to nine characters, as in " PR.VENDA", because cells are compared with
// their blanks.
Cells column_titles(const std::string& price) {
    return {{1, 10, 100, 7, "DATA ULT"}, {1, 10, 118, 7, " EST."},    {1, 11, 6, 7, "CODIGO"},
            {1, 11, 15, 7, "PRODUTO"},   {1, 11, 58, 7, "UNIDADE"},   {1, 11, 73, 7, "FORNECEDOR"},
            {1, 11, 88, 7, price},       {1, 11, 100, 7, " PRECO  "}, {1, 11, 111, 7, "QTDE"},
            {1, 11, 118, 7, " MIN."},    {1, 11, 126, 7, "FALTA"}};
}

class MinimumStock : public ReportJourney {
  protected:
    void SetUp() override {
        // Only items 2 and 4 may be listed. Item 1 equals its minimum, item 5 is one above it, and
        // item 3 has a minimum of 0, which keeps it out even at -5.
        put_stock(f.dir(), {Item(1, "ARROZ").set(kEemin, "10").qtde("10"),  // at its minimum
                            Item(2, "FEIJAO").compra("3", "20261001").set(kEemin, "10").qtde("9"),
                            Item(3, "SAL").set(kEemin, "0").qtde("-5"),  // no minimum set
                            Item(4, "OLEO")
                                .forn("DISTRIBUIDORA NOVA")
                                .compra("7.5", "20261105")
                                .venda("9.9", "20261201")
                                .set(kEemin, "5")
                                .qtde("-3"),
                            Item(5, "ACUCAR").set(kEemin, "5").qtde("6")});
    }
};

}  // namespace

TEST_F(MinimumStock, IsTheMenusFunction) {
    EXPECT_EQ(find_function("relmiest"), &relmiest);
}

TEST_F(MinimumStock, ListsTheItemsBelowTheirMinimumWithTheShortfall) {
    report(relmiest, selection_keys({}) + "I{ENTER}");
    // This title is looked for in the screen dumps; the printed page carries the different kTitle.
    EXPECT_NE(dumps.str().find("* EMISSAO DE RELATORIO DE ESTOQUE MINIMO *"), std::string::npos);
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    Cells want = standard_heading(1, kTitle, 33);
    append(want, column_titles("PR.COMPRA"));
    // Item 2 holds 9 against a minimum of 10, so 1 is missing. Items left out take no row, so item
    // 4 follows directly on row 14.
    append(want, {{1, 13, 6, 7, "     2"},
                  {1, 13, 15, 7, "FEIJAO" + std::string(34, ' ')},
                  {1, 13, 58, 7, "UN          "},
                  // the 18-character supplier at 73 keeps its cells up to the
                  // price's first digit; the price's blanks over it print nothing
                  {1, 13, 73, 7, std::string(18, ' ')},
                  {1, 13, 88, 7, "     3,00"},
                  {1, 13, 100, 7, "01/10/26"},
                  {1, 13, 111, 7, "   9"},
                  {1, 13, 118, 7, "  10"},
                  {1, 13, 126, 7, "   1"},
                  // quantity -3 under a minimum of 5: 8 short
                  {1, 14, 6, 7, "     4"},
                  {1, 14, 15, 7, "OLEO" + std::string(36, ' ')},
                  {1, 14, 58, 7, "UN          "},
                  {1, 14, 73, 7, "DISTRIBUIDORA NOVA"},
                  {1, 14, 88, 7, "     7,50"},
                  {1, 14, 100, 7, "05/11/26"},
                  {1, 14, 111, 7, "  -3"},
                  {1, 14, 118, 7, "   5"},
                  {1, 14, 126, 7, "   8"}});
    // Whole-job equality also fails on an extra item, an extra page or cells in another order.
    EXPECT_EQ(jobs[0], want);
}

TEST_F(MinimumStock, SalePriceBesideTheLastPurchasePriceDate) {
    report(relmiest, selection_keys({.first = "4", .last = "4", .venda = true}) + "I{ENTER}");
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    // Index 4 is the price title, after code, product, unit and supplier in row 11.
    EXPECT_EQ(row_cells(jobs[0], 1, 11, 7).at(4), (PrintedCell{1, 11, 88, 7, " PR.VENDA"}));
    Cells item = row_cells(jobs[0], 1, 13, 7);
    // Stops the test before the indexing below if the row lacks a cell.
    ASSERT_EQ(item.size(), 9u);
    EXPECT_EQ(item[4], (PrintedCell{1, 13, 88, 7, "     9,90"}));
    // The date remains that of the purchase, 20261105, although the price shown is the sale's,
    // dated 20261201.
    EXPECT_EQ(item[5], (PrintedCell{1, 13, 100, 7, "05/11/26"}));
}

TEST_F(MinimumStock, NoItemShortInTheSelectionPrintsNothing) {
    // The first range holds only the item without a minimum, the second no item at all.
    for (const Selection& s :
         {Selection{.first = "3", .last = "3"}, Selection{.first = "100", .last = "200"}}) {
        // The keys confirm printing, so a missing job comes from the selection and not from a
        // cancelled form.
        report(relmiest, selection_keys(s) + "I{ENTER}");
        EXPECT_TRUE(printed_jobs(f).empty());
    }
}
