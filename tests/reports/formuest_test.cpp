// Stock-taking form: with or without bar codes and blank rows, from the
// selection form to the grid dump, and a printed page whose symbols zbarimg
// reads back as the items' codes.
#include "reports/formuest.h"

#include <set>

#include "items/composcb.h"
#include "print/barras.h"
#include "print_probe.h"
#include "report_journey.h"
#include "shell/functions.h"

using namespace est;
using namespace est::testing;

namespace {

const std::string kTitle = "* FORMULARIO PARA BALANCO DE ESTOQUE *";

// Column headings on row 10, at the same columns as the item cells below them. The tests pair size
// 7 with the bar code column and size 8 with its absence.
Cells titles(int page, double size, bool bars) {
    Cells c = {{page, 10, 2, size, "CODIGO"},     {page, 10, 11, size, "PRODUTO"},
               {page, 10, 54, size, "UNIDADE"},   {page, 10, 69, size, "FORNECEDOR"},
               {page, 10, 84, size, "REF.FORN."}, {page, 10, 98, size, "PR.COMPRA"},
               {page, 10, 110, size, " QTDE."}};
    if (bars) c.push_back({page, 10, 119, size, "COD.BARRAS"});
    return c;
}

// The first item of the tests: a supplier longer than 14 characters.
Item arroz() {
    // The supplier has 18 characters, so its cell must be cut, and the price 7.5 must come out
    // with a comma and two decimals.
    return Item(1, "ARROZ TIPO 1")
        .forn("DISTRIBUIDORA NOVA")
        .set(kEreff, "REF-123")
        .compra("7.5")
        .set(kEcodb, "5000000001002");
}

// Cells are compared with their padding: the name fills 40 places (12 letters and 28 blanks), the
// unit 12, the reference 13 and the price 9. The quantity is six underscores to be filled in by
// hand.
Cells arroz_line(int row, double size) {
    return {{1, row, 2, size, "     1"},
            {1, row, 11, size, "ARROZ TIPO 1" + std::string(28, ' ')},
            {1, row, 54, size, "UN          "},
            {1, row, 69, size, "DISTRIBUIDORA "},  // the first 14 characters
            {1, row, 84, size, "REF-123      "},
            {1, row, 98, size, "     7,50"},
            {1, row, 110, size, "______"}};
}

// Keys: the selection, the bar-code and blank-row answers, print.
std::string keys(const std::string& bars, const std::string& blank) {
    // The order is fixed by the dialogue: selection first, then bar codes, then blank rows.
    // Swapping the two answers would test another layout.
    return selection_keys({}) + bars + blank + "I{ENTER}";
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class StockTaking : public ReportJourney {};

}  // namespace

TEST_F(StockTaking, IsTheMenusFunction) {
    EXPECT_EQ(find_function("formuest"), &formuest);
}

TEST_F(StockTaking, WithBarCodesAndBlankRowsALetterPageHoldsFortyOneItems) {
    std::vector<Item> items = {arroz()};
    for (int i = 2; i <= 42; ++i)
        items.push_back(Item(i).set(kEcodb, *COMPOSCB(base::Decimal::of(i))));
    put_stock(f.dir(), items);
    report(formuest, keys("S", "S"));
    auto jobs = printed_with_bars(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    const JobWithBars& job = jobs[0];
    Cells page1 = page_cells(job.cells, 1);
    Cells head = standard_heading(1, kTitle, 29);
    append(head, titles(1, 7, true));
    append(head, arroz_line(12, 7));
    ASSERT_GE(page1.size(), head.size());
    EXPECT_EQ(Cells(page1.begin(), page1.begin() + static_cast<long>(head.size())), head);
    // rows 12, 14, ... 92: 41 items, each with its bars in its row at column 119
    std::vector<int> rows;
    for (const PrintedCell& c : page1)
        if (c.column == 2 && c.row >= 12) rows.push_back(c.row);
    ASSERT_EQ(rows.size(), 41u);
    EXPECT_EQ(rows.front(), 12);
    EXPECT_EQ(rows.back(), 92);
    ASSERT_EQ(job.bars.size(), 42u);
    for (size_t i = 0; i < 41; ++i) {
        EXPECT_EQ(job.bars[i].page, 1);
        EXPECT_NEAR(job.bars[i].x, 18 + 119 * 4.2, 0.01);
        EXPECT_NEAR(job.bars[i].y, 18 + rows[i] * 7.9296875, 0.01);
        EXPECT_EQ(job.bars[i].pattern.size(), 95u);  // EAN-13, one letter a module
    }
    EXPECT_EQ(job.bars[0].pattern, print::BarraEAN13("5000000001002"));
    // the code's digits under each symbol, centred on it, in its rows
    ASSERT_EQ(job.placed.size(), 42u);
    for (size_t i = 0; i < 41; ++i) {
        const PrintedBars& b = job.bars[i];
        const PlacedText& t = job.placed[i];
        EXPECT_EQ(t.text, i == 0 ? "5000000001002" : *COMPOSCB(base::Decimal::of(int(i) + 1)));
        EXPECT_NEAR(t.y, b.y + b.height, 0.02);
        EXPECT_LE(t.y + t.size * 2320 / 2048, b.y + 2 * 7.9296875);  // above the next item
        const double middle = t.x + t.text.size() * 0.6 * t.size / 2;
        EXPECT_NEAR(middle, b.x + 95 * b.module / 2, 0.02);
    }
    // the 42nd begins page 2 under its heading
    EXPECT_EQ(job.bars[41].page, 2);
    EXPECT_EQ(row_cells(job.cells, 2, 12, 7).at(0), (PrintedCell{2, 12, 2, 7, "    42"}));
    EXPECT_EQ(row_cells(job.cells, 2, 4, 10).at(1), (PrintedCell{2, 4, 88, 10, "  2"}));
}

TEST_F(StockTaking, WithoutBarCodesEightPointsAndNoBarColumn) {
    std::vector<Item> items = {arroz()};
    // 72 items, again one too many: without blank rows, rows 12 to 82 take 82 - 12 + 1 = 71.
    for (int i = 2; i <= 72; ++i) items.push_back(Item(i));
    put_stock(f.dir(), items);
    report(formuest, keys("N", "N"));
    auto jobs = printed_with_bars(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    EXPECT_TRUE(jobs[0].bars.empty());
    Cells page1 = page_cells(jobs[0].cells, 1);
    Cells head = standard_heading(1, kTitle, 29);
    append(head, titles(1, 8, false));
    append(head, arroz_line(12, 8));
    EXPECT_EQ(Cells(page1.begin(), page1.begin() + static_cast<long>(head.size())), head);
    // 83 rows: items on rows 12 to 82 (71 of them), the 72nd on page 2
    EXPECT_EQ(row_cells(jobs[0].cells, 1, 82, 8).at(0), (PrintedCell{1, 82, 2, 8, "    71"}));
    EXPECT_EQ(row_cells(jobs[0].cells, 2, 12, 8).at(0), (PrintedCell{2, 12, 2, 8, "    72"}));
}

TEST_F(StockTaking, QuestionsAskAgainUntilSOrNAndNoItemsPrintNothing) {
    put_stock(f.dir(), {arroz()});
    // The range 5 to 9 misses the only item, number 1. In the answers x and q are refused, so S
    // replies to the first question and N to the second.
    report(formuest, selection_keys({.first = "5", .last = "9"}) + "xSqN" + "I{ENTER}");
    EXPECT_NE(dumps.str().find("Deseja imprimir o Codigo de Barras de cada item (S/N)"),
              std::string::npos);
    EXPECT_NE(dumps.str().find("Deseja pular uma linha em branco apos cada item (S/N)"),
              std::string::npos);
    EXPECT_TRUE(printed_with_bars(f).empty());
}

TEST_F(StockTaking, ThePrintedSymbolsScanAsTheItemsCodes) {
    // the file printer writes PDF on Letter; no blank rows: symbols a row apart
    f.use_grid_printer();
    ProfileLoad l = load_profile(f.file(kProfileFile));
    ASSERT_TRUE(l.profile);
    l.profile->printers.at(0).format = "pdf";
    l.profile->printers.at(0).paper = "Letter";
    ASSERT_EQ(save_profile(f.file(kProfileFile), *l.profile), "");
    put_stock(
        f.dir(),
        {Item(1, "A").set(kEcodb, "5000000001002"), Item(2, "B").set(kEcodb, "5000000123001"),
         Item(3, "C").set(kEcodb, "5000004711006"), Item(4, "D").set(kEcodb, "5000999999007"),
         Item(5, "E").set(kEcodb, "4006381333931"), Item(6, "F").set(kEcodb, "96385074"),  // EAN-8
         Item(7, "G"),                                 // no bar code: no bars
         Item(8, "H").set(kEcodb, "ABC-123"),          // Code 128
         Item(9, "I").set(kEcodb, "7895746604407"),    // wrong check digit: digits only
         Item(10, "J").set(kEcodb, "036000291452")});  // UPC-A
    run = make_run(f.dir(), keys("S", "N"), {}, &dumps);
    EXPECT_NO_THROW(formuest(*run)) << dumps.str();
    std::vector<std::string> pdfs;
    for (const auto& e : std::filesystem::directory_iterator(f.file("impressos")))
        if (e.path().extension() == ".pdf") pdfs.push_back(e.path().string());
    ASSERT_EQ(pdfs.size(), 1u);
    // Every symbol scans as its item's code, and none is drawn that would
    // not: the code with a wrong check digit has its digits only.
    std::vector<std::string> want = {"CODE-128:ABC-123",     "EAN-13:0036000291452",
                                     "EAN-13:4006381333931", "EAN-13:5000000001002",
                                     "EAN-13:5000000123001", "EAN-13:5000004711006",
                                     "EAN-13:5000999999007", "EAN-8:96385074"};
    EXPECT_EQ(pprobe::scan_page(pdfs[0], 1, 300), want);
    // every code's digits are on the page as text
    std::set<std::string> words;
    for (const pprobe::Word& w : pprobe::pdf_words(pdfs[0])) words.insert(w.text);
    for (const char* code :
         {"5000000001002", "5000000123001", "5000004711006", "5000999999007", "4006381333931",
          "96385074", "ABC-123", "7895746604407", "036000291452"})
        EXPECT_TRUE(words.count(code)) << code;
}
