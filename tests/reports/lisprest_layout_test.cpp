// One copy of the price list laid out on a page: rows and columns of the
// header, the page-number line, both price layouts, the wholesale line,
// group headings and the footnotes that close each page, against rows
// worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "report_fixture.h"
#include "reports/lisprest.h"
#include "reports/relatorio.h"

using base::Decimal;
using namespace est;

namespace {

// The parse result is dereferenced without a check, so `s` must be a valid number.
Decimal D(const char* s) {
    return *Decimal::parse(s);
}
// Printed fields keep their trailing blanks, so expected texts need the full field width: 40 for a
// name, 12 for a unit, 13 for a bar code, 50 for a footnote.
std::string pad(const std::string& s, size_t n) {
    return base::pad_right(s, n);
}

using Run_ = std::tuple<int, int, int, std::string>;  // page, row, column, text

// Flattens the pages in the order their runs are stored, counting pages from 1. The tests compare
// whole vectors, so a run at the right place but out of sequence fails as well.
std::vector<Run_> runs(const print::Document& doc, double size) {
    std::vector<Run_> out;
    for (size_t p = 0; p < doc.pages.size(); ++p)
        for (const print::TextRun& t : doc.pages[p].text) {
            // EXPECT rather than ASSERT: ASSERT needs a void function, and this way a wrong size
            // is reported while the run still takes part in the comparison of places.
            EXPECT_EQ(t.size, size) << t.text;
            out.emplace_back(static_cast<int>(p) + 1, t.row, t.column, t.text);
        }
    return out;
}

// Designated initializers must follow the order of these members; a test names just the fields
// that matter to it. Amounts are strings with a decimal comma, as they appear on the printed list.
struct Item {
    int code = 0;
    std::string name = {}, unit = "UN", group = "GERAL", bar = {};
    const char* sale = "0";
    const char* purchase = "0";
    const char* weight = "0";
    const char* volume = "0";
    // With factor 1 no price per part is printed; the CAFE item with factor 4 gets its "F.DIV="
    // cells, the items left at 1 do not.
    int factor = 1;
    const char* commission = "0";
};

// A number as the stock table's writer takes it (decimal point).
std::string dotted(const char* s) {
    // Each comma becomes a point, "1234,5" giving "1234.5". Write no thousands separator in the
    // test data: "1.234,5" would end up with two points.
    std::string t = s;
    std::replace(t.begin(), t.end(), ',', '.');
    return t;
}

// Tests fill `answers` and adjust `run` first, then call print() once; print() builds the columns
// and the report from them at that moment, so later changes have no effect on the document.
class PriceListLayout : public ::testing::Test {
  protected:
    // Declared before `run_`: members are built in declaration order, and the run is made from
    // this folder's path. The folder also outlives the run on destruction.
    est::testing::TestFolder f;
    PriceListLayout() : run_(est::testing::make_run(f.dir(), "")), run(*run_) {
        run.profile.usavendaatacado = "S";
        run.profile.empresa = "MERCADINHO";
        // A blank supplier of the full 18 characters: the header then has no "Fornecedor:" cell.
        // The A4 test sets a name and gets one.
        run.selection.xqualforne = std::string(18, ' ');
        run.selection.xqualpreco = "Venda";
        // A fixed date keeps the header's date cell the same on whatever day the tests run.
        run.selection.xqualdatahoje = *base::Date::parse_dmy("22/12/2026");
        run.selection.xqualpricod = 0;
        run.selection.xqualultcod = 9999999999;
    }
    // One copy over `items`, stored in the stock table and printed by the
    // report module's own loop with the price list's hooks.
    print::Document print(const std::vector<Item>& items, const print::Paper& paper) {
        std::vector<est::testing::Item> rows;
        for (const Item& it : items)
            rows.push_back(est::testing::Item(it.code, it.name)
                               .unid(it.unit)
                               .grupo(it.group)
                               .set(kEcodb, it.bar)
                               .venda(dotted(it.sale))
                               .compra(dotted(it.purchase))
                               .set(kEpeso, dotted(it.weight))
                               .set(kEvolu, dotted(it.volume))
                               .set(kEfatd, std::to_string(it.factor))
                               .set(kEpcvd, dotted(it.commission)));
        // The stock must be written before open_items() opens it on the next line.
        est::testing::put_stock(f.dir(), rows);
        auto table = open_items(run, ItemSource::Estoque, false, nullptr);
        EXPECT_TRUE(table);
        // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is
        // recorded above and an empty document is returned instead of dereferencing a null table.
        if (!table) return {};
        print::PrinterInfo printer;
        printer.paper = paper;
        PriceListPages pages(answers);
        ItemReport rep = price_list_report(answers, pages);
        rep.columns = pages.columns(run);  // as the questions leave them
        ReportPrinter pr(run, rep.title, rep.page, rep.columns, printer);
        // The page-full hook has to be in place before the copy starts, or a list longer than a
        // page would not go through the price list's own page change.
        pr.on_full = rep.on_full;
        pr.keep_pages();
        print_report_copy(run, rep, pr, *table, nullptr);
        return pr.out().take();
    }
    std::unique_ptr<est::Run> run_;
    // Bound to `*run_`, so it must stay declared after `run_`; swapping the two would dereference
    // a pointer not yet constructed.
    est::Run& run;
    PriceListAnswers answers;
};

TEST_F(PriceListLayout, OnePriceWithHeaderPercentageAndWholesaleLine) {
    answers.header = true;
    // A percentage other than zero adds the "Ref." cells on row 5, here YAX and 10P00 for +10; the
    // A4 test leaves it unset and has nothing on that row.
    answers.pct = D("10");
    answers.footnotes = {pad("PRECOS SUJEITOS A ALTERACAO", 50), pad("", 50), pad("OBRIGADO", 50)};
    print::Document doc = print(
        {
            {.code = 7,
             .name = "CAFE",
             .unit = "PCT",
             .bar = "7891234567895",
             .sale = "9,99",
             .weight = "0,5",
             .factor = 4},
            {.code = 8, .name = "ACUCAR", .sale = "5", .weight = "1"},  // weight 1: no price per kg
            {.code = 9, .name = "OLEO", .sale = "8", .volume = "0,9"},
            // weight and volume: the price per kilogram only, not both on one place
            {.code = 10, .name = "MEL", .sale = "30", .weight = "0,75", .volume = "0,5"},
        },
        print::letter());
    // The price is rounded before it is divided: 9,99 + 10 % is 10,989, printed as 10,99, and
    // 10,99 / 4 gives 2,7475. Dividing the unrounded 10,989 would give 2,7473. With the header on,
    // items start on row 11 and follow three rows apart.
    const std::vector<Run_> want = {
        {1, 2, 43, "MERCADINHO"},
        {1, 4, 39, "* LISTA DE PRECOS *"},
        {1, 5, 10, "Ref."},
        {1, 5, 14, "YAX"},
        {1, 5, 17, "10P00"},
        {1, 6, 52, "Data de emissao: "},
        {1, 6, 69, "22/12/2026"},
        {1, 7, 73, "Pag. "},
        {1, 7, 78, "  1"},
        {1, 9, 5, "CODIGO"},
        {1, 9, 13, "PRODUTO"},
        {1, 9, 55, "COD.BARRAS"},
        {1, 9, 70, " PR.VENDA"},
        {1, 11, 5, "     7"},
        {1, 11, 13, pad("CAFE", 40)},
        {1, 11, 55, "7891234567895"},
        {1, 11, 70, "    10,99"},  // 9,99 + 10 %
        {1, 12, 16, pad("PCT", 12)},
        {1, 12, 30, "(1 KG ="},
        {1, 12, 37, "    21,98"},  // 10,99 / 0,5
        {1, 12, 46, ")"},
        {1, 12, 52, "F.DIV="},
        {1, 12, 58, "   4"},
        {1, 12, 64, ", 1 = "},
        {1, 12, 70, "     2,7475"},  // 10,99 / 4
        {1, 14, 5, "     8"},
        {1, 14, 13, pad("ACUCAR", 40)},
        {1, 14, 55, pad("", 13)},
        {1, 14, 70, "     5,50"},
        {1, 15, 16, pad("UN", 12)},
        {1, 17, 5, "     9"},
        {1, 17, 13, pad("OLEO", 40)},
        {1, 17, 55, pad("", 13)},
        {1, 17, 70, "     8,80"},
        {1, 18, 16, pad("UN", 12)},
        {1, 18, 30, "(1 L  ="},
        {1, 18, 37, "     9,78"},  // 8,80 / 0,9 = 9,777...
        {1, 18, 46, ")"},
        {1, 20, 5, "    10"},
        {1, 20, 13, pad("MEL", 40)},
        {1, 20, 55, pad("", 13)},
        {1, 20, 70, "    33,00"},
        {1, 21, 16, pad("UN", 12)},
        {1, 21, 30, "(1 KG ="},
        {1, 21, 37, "    44,00"},  // 33,00 / 0,75
        {1, 21, 46, ")"},
        {1, 58, 10, pad("PRECOS SUJEITOS A ALTERACAO", 50)},
        {1, 59, 10, pad("", 50)},
        {1, 60, 10, pad("OBRIGADO", 50)},
    };
    EXPECT_EQ(runs(doc, 10), want);
}

TEST_F(PriceListLayout, FullPageClosesWithFootnotesAndTheNextStartsOnRowFour) {
    // No header, Letter: the first page's page-number line on row 1, items
    // from row 5 three rows apart; the item on row 53 brings the body row to
    // 56 (60 - 4): footnotes on 58-60, and the next item's page-number line
    // on row 4 begins page 2.
    answers.footnotes = {pad("A", 50), pad("B", 50), pad("C", 50)};
    std::vector<Item> items;
    // Item i of page 1 stands on row 5 + 3 * (i - 1), so item 17 is on row 53. Eighteen is the
    // smallest count that puts an item on page 2.
    for (int i = 1; i <= 18; ++i) items.push_back({.code = i, .name = "ITEM", .sale = "1"});
    print::Document doc = print(items, print::letter());
    // ASSERT stops the test here, before the iterator arithmetic below relies on a full first
    // page.
    ASSERT_EQ(doc.pages.size(), 2u);
    std::vector<Run_> all = runs(doc, 10);
    // The first six runs are the two page-number cells and the four column titles.
    std::vector<Run_> page1_head(all.begin(), all.begin() + 6);
    const std::vector<Run_> want_head = {
        {1, 1, 73, "Pag. "},   {1, 1, 78, "  1"},        {1, 3, 5, "CODIGO"},
        {1, 3, 13, "PRODUTO"}, {1, 3, 55, "COD.BARRAS"}, {1, 3, 70, " PR.VENDA"},
    };
    EXPECT_EQ(page1_head, want_head);
    std::vector<Run_> page1_tail, page2;
    // Both branches are lvalues of one type, so the conditional yields the vector itself and
    // push_back() fills it, not a copy.
    for (const Run_& r : all) (std::get<0>(r) == 1 ? page1_tail : page2).push_back(r);
    // Keeps the last eight runs of page 1: five of item 17 (four on row 53, its unit on row 54)
    // and the three footnotes.
    page1_tail.erase(page1_tail.begin(), page1_tail.end() - 8);
    const std::vector<Run_> want_tail = {
        {1, 53, 5, "    17"},      {1, 53, 13, pad("ITEM", 40)}, {1, 53, 55, pad("", 13)},
        {1, 53, 70, "     1,00"},  {1, 54, 16, pad("UN", 12)},   {1, 58, 10, pad("A", 50)},
        {1, 59, 10, pad("B", 50)}, {1, 60, 10, pad("C", 50)},
    };
    EXPECT_EQ(page1_tail, want_tail);
    const std::vector<Run_> want_page2 = {
        {2, 4, 73, "Pag. "},       {2, 4, 78, "  2"},           {2, 6, 5, "CODIGO"},
        {2, 6, 13, "PRODUTO"},     {2, 6, 55, "COD.BARRAS"},    {2, 6, 70, " PR.VENDA"},
        {2, 8, 5, "    18"},       {2, 8, 13, pad("ITEM", 40)}, {2, 8, 55, pad("", 13)},
        {2, 8, 70, "     1,00"},   {2, 9, 16, pad("UN", 12)},   {2, 58, 10, pad("A", 50)},
        {2, 59, 10, pad("B", 50)}, {2, 60, 10, pad("C", 50)},
    };
    EXPECT_EQ(page2, want_page2);
}

TEST_F(PriceListLayout, TwoPricesByGroupOnA4) {
    // A4: 11 points, footnotes on 64-66. Cash sale prices with a 5 %
    // credit surcharge; an item with a factor takes three rows, one without
    // two; each group opens one row below where its item would have gone.
    answers.prices = 2;
    // Second prices round half up at two decimals: 3,33 becomes 3,4965 and prints 3,50; 0,50
    // becomes 0,525 and prints 0,53.
    answers.second_pct = D("5");
    answers.by_group = true;
    answers.header = true;
    run.selection.xqualforne = pad("TORREFACAO", 18);
    print::Document doc = print(
        {
            {.code = 1, .name = "AGUA", .group = "BEB", .sale = "100", .factor = 6},
            {.code = 2, .name = "SUCO", .group = "BEB", .sale = "3,33"},
            {.code = 3, .name = "PAO", .group = "PAD", .sale = "0,50"},
        },
        print::a4());
    // Rows traced: titles on 9, so the first item would go on 11; the heading takes 12 and AGUA
    // 13. Its factor makes it three rows, putting SUCO on 16. SUCO takes two, so the next item
    // would go on 18; the heading of PAD takes 19 and PAO 20.
    const std::vector<Run_> want = {
        {1, 2, 43, "MERCADINHO"},
        {1, 4, 39, "* LISTA DE PRECOS *"},
        {1, 6, 10, "Fornecedor: TORREFACAO        "},
        {1, 6, 52, "Data de emissao: "},
        {1, 6, 69, "22/12/2026"},
        {1, 7, 73, "Pag. "},
        {1, 7, 78, "  1"},
        {1, 9, 5, "CODIGO"},
        {1, 9, 13, "PRODUTO"},
        {1, 9, 56, " PR.VISTA"},
        {1, 9, 70, " PR.PRAZO"},
        {1, 12, 5, "*** BEB   ***"},
        {1, 13, 5, "     1"},
        {1, 13, 13, pad("AGUA", 40)},
        {1, 13, 56, "   100,00"},
        {1, 13, 70, "   105,00"},
        {1, 14, 35, pad("UN", 12)},
        {1, 14, 52, "1 = "},
        {1, 14, 56, "    16,6667"},  // 100 / 6
        {1, 14, 70, "    17,5000"},  // 105 / 6
        {1, 16, 5, "     2"},
        {1, 16, 13, pad("SUCO", 40)},
        {1, 16, 56, "     3,33"},
        {1, 16, 70, "     3,50"},  // 3,4965
        {1, 17, 35, pad("UN", 12)},
        {1, 19, 5, "*** PAD   ***"},
        {1, 20, 5, "     3"},
        {1, 20, 13, pad("PAO", 40)},
        {1, 20, 56, "     0,50"},
        {1, 20, 70, "     0,53"},  // 0,525
        {1, 21, 35, pad("UN", 12)},
        {1, 64, 10, pad("", 50)},
        {1, 65, 10, pad("", 50)},
        {1, 66, 10, pad("", 50)},
    };
    EXPECT_EQ(runs(doc, 11), want);
    // the last footnote row ends on the sheet (A4: 841,89 points)
    EXPECT_LE(doc.margin_top + 67 * 11 * print::kRowEm, 841.9);
    // Row r spans r to r + 1 row heights below margin_top, so 67 above marks the end of row 66 and
    // 1 here the top of row 1.
    EXPECT_GT(doc.margin_top + 1 * 11 * print::kRowEm, 12.0);  // row 1 clear of the edge
}

TEST_F(PriceListLayout, AGroupHeadingThatWouldReachTheFootnotesOpensTheNextPage) {
    // Group A: heading on row 6, its 16 items on rows 7 to 52, the body row
    // then 55, one short of full. Group B's heading would stand on 56 and
    // its item's second line on 58, the first footnote row: page 1 closes
    // and B opens page 2 below its page-number line and titles.
    answers.by_group = true;
    answers.footnotes = {pad("A", 50), pad("B", 50), pad("C", 50)};
    std::vector<Item> items;
    // Item i stands on row 7 + 3 * (i - 1), which puts the sixteenth on row 52 with its unit on
    // 53.
    for (int i = 1; i <= 16; ++i) items.push_back({.code = i, .name = "X", .group = "A"});
    items.push_back({.code = 17, .name = "Y", .group = "B"});
    print::Document doc = print(items, print::letter());
    ASSERT_EQ(doc.pages.size(), 2u);
    std::vector<Run_> page1_foot, page2;
    for (const Run_& r : runs(doc, 10)) {
        // Row 53 is the second line of the last item of group A. Taking everything below 52 also
        // proves that no heading of group B was left at the foot of page 1.
        if (std::get<0>(r) == 1 && std::get<1>(r) > 52) page1_foot.push_back(r);
        if (std::get<0>(r) == 2) page2.push_back(r);
    }
    const std::vector<Run_> want_foot = {
        {1, 53, 16, pad("UN", 12)},
        {1, 58, 10, pad("A", 50)},
        {1, 59, 10, pad("B", 50)},
        {1, 60, 10, pad("C", 50)},
    };
    EXPECT_EQ(page1_foot, want_foot);
    // Titles on row 6 would put an item on 8; the heading takes 9 and the item 10, the same
    // spacing as on page 1. The unset sale price prints as 0,00.
    const std::vector<Run_> want_page2 = {
        {2, 4, 73, "Pag. "},        {2, 4, 78, "  2"},         {2, 6, 5, "CODIGO"},
        {2, 6, 13, "PRODUTO"},      {2, 6, 55, "COD.BARRAS"},  {2, 6, 70, " PR.VENDA"},
        {2, 9, 5, "*** B     ***"}, {2, 10, 5, "    17"},      {2, 10, 13, pad("Y", 40)},
        {2, 10, 55, pad("", 13)},   {2, 10, 70, "     0,00"},  {2, 11, 16, pad("UN", 12)},
        {2, 58, 10, pad("A", 50)},  {2, 59, 10, pad("B", 50)}, {2, 60, 10, pad("C", 50)},
    };
    EXPECT_EQ(page2, want_page2);
}

TEST_F(PriceListLayout, PurchasePriceAndCommissionColumn) {
    run.selection.xqualpreco = "Compra";
    // The commission takes the place of the bar code: title on column 55, value on 58.
    answers.commission = true;
    // This setting changes the name column's title from "PRODUTO" to "I T E M".
    run.profile.usaproditem = "I";
    print::Document doc =
        print({{.code = 5, .name = "LUVA", .purchase = "1234,5", .factor = 2, .commission = "7,5"}},
              print::letter());
    // The footnotes are not set in this test, yet three blank lines of 50 characters still close
    // the page. The price per part is 1234,5 / 2 = 617,25, shown with four decimals.
    const std::vector<Run_> want = {
        {1, 1, 73, "Pag. "},      {1, 1, 78, "  1"},           {1, 3, 5, "CODIGO"},
        {1, 3, 13, "I T E M"},    {1, 3, 55, "% COM.VEND."},   {1, 3, 70, "PR.COMPRA"},
        {1, 5, 5, "     5"},      {1, 5, 13, pad("LUVA", 40)}, {1, 5, 58, "  7,50"},
        {1, 5, 70, " 1.234,50"},  {1, 6, 16, pad("UN", 12)},   {1, 6, 52, "F.DIV="},
        {1, 6, 58, "   2"},       {1, 6, 64, ", 1 = "},        {1, 6, 70, "   617,2500"},
        {1, 58, 10, pad("", 50)}, {1, 59, 10, pad("", 50)},    {1, 60, 10, pad("", 50)},
    };
    EXPECT_EQ(runs(doc, 10), want);
}

// Even with the header asked for, an empty stock gives no page at all, neither header nor
// footnotes. A table that failed to open would also return no pages, but print() records that as a
// failure.
TEST_F(PriceListLayout, NothingPrintedWithoutItems) {
    answers.header = true;
    EXPECT_TRUE(print({}, print::letter()).pages.empty());
}

}  // namespace
