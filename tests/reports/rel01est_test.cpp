// The stock report printed through a file printer: its grid dump compared
// row by row, column by column with the report's layout.
#include "reports/rel01est.h"

#include <gtest/gtest.h>

#include "print/grid_dump.h"
#include "report_fixture.h"
#include "reports/relatorio.h"
#include "xbase/io.h"

using namespace est;
using namespace est::testing;

namespace {

using Cells = std::vector<PrintedCell>;

// Runs the report from scripted keys to its end in a temporary folder, then leaves its results for
// the test to read: the jobs through printed_jobs(f), the state of the run in run and the screens
// in dumps. The members are destroyed in reverse order, so run goes first, while the folder and
// the stream whose address it was given still exist; keep run declared last.
class StockReport : public ::testing::Test {
  protected:
    // Can be called again in one test. The stock must already be in f, dumps keeps growing over
    // the calls, and run is replaced, with the new run made before the old one is destroyed.
    void print(const std::string& keys, const std::string& paper = "Letter") {
        grid_printer_on(f, paper);
        run = make_run(f.dir(), keys, {}, &dumps);
        // Must be set between make_run and rel01est, because the heading prints the company name
        // in row 2.
        run->profile.empresa = "PADARIA BOA VISTA";
        // The report has to return by itself on the given keys; any exception fails the test and
        // shows the screens gathered so far.
        EXPECT_NO_THROW(rel01est(*run)) << dumps.str();
    }
    std::ostringstream dumps;
    TestFolder f;
    std::unique_ptr<est::Run> run;
};

TEST_F(StockReport, FullReportByCode) {
    put_stock(f.dir(), {Item(2, "FARINHA DE TRIGO")
                            .unid("KG")
                            .forn("DISTRIBUIDORA UNIA")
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
        // the supplier's cells and the price's overlap from 88: the price's
        // digits take theirs, its blanks leave the supplier's letters
        {1, 12, 73, 7, std::string(16, ' ')},
        {1, 12, 88, 7, " 1.234,50"},
        {1, 12, 100, 7, "15/11/26"},
        {1, 12, 111, 7, "   3"},
        {1, 12, 118, 7, "    3.086,25"},
        {1, 13, 6, 7, "     2"},
        {1, 13, 15, 7, "FARINHA DE TRIGO                        "},
        {1, 13, 58, 7, "KG          "},
        {1, 13, 73, 7, "DISTRIBUIDORA UNIA"},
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

// Items 1..n, each with quantity 1 and purchase price 2,00.
std::vector<Item> numbered(int n) {
    std::vector<Item> items;
    for (int i = 1; i <= n; ++i)
        items.push_back(Item(i, "ITEM " + std::to_string(i)).compra("2").qtde("1"));
    return items;
}

// First cell whose text is exactly `text`, padding blanks included, or null when there is none.
// The pointer goes into `job`, so it is valid only while that vector lives unchanged.
const PrintedCell* find_text(const Cells& job, const std::string& text) {
    for (const auto& c : job)
        if (c.text == text) return &c;
    return nullptr;
}

// Page length by paper, and where the last item and the totals land when
// the last item fills a page or spills onto the next.
TEST_F(StockReport, PageLengthByPaperAndTotalsAfterAFullPage) {
    struct Case {
        const char* paper;
        int items;
        int last_page, last_row;      // the last item line
        int totals_page, totals_row;  // the totals line
        bool second_heading;          // page 2 begins with a heading
        const char* quantity;         // the totals as printed: items, value (2 each)
        const char* value;
    };
    const Case cases[] = {
        {"Letter", 82, 1, 93, 2, 4, false, "    82", "      164,00"},
        {"Letter", 83, 2, 12, 2, 14, true, "    83", "      166,00"},
        {"A4", 89, 1, 100, 2, 4, false, "    89", "      178,00"},
        {"A4", 90, 2, 12, 2, 14, true, "    90", "      180,00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.paper) + " " + std::to_string(c.items));
        TestFolder folder;
        put_stock(folder.dir(), numbered(c.items));
        grid_printer_on(folder, c.paper);
        auto r = make_run(folder.dir(), kToExecutar + "{ENTER}{ENTER}{ENTER}I{ENTER}");
        EXPECT_NO_THROW(rel01est(*r));
        auto jobs = printed_jobs(folder);
        ASSERT_EQ(jobs.size(), 1u);
        const Cells& job = jobs[0];
        const PrintedCell* last =
            find_text(job, "ITEM " + std::to_string(c.items) +
                               std::string(40 - 5 - std::to_string(c.items).size(), ' '));
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->page, c.last_page);
        EXPECT_EQ(last->row, c.last_row);
        const PrintedCell* totals = find_text(job, "TOTAIS ....... ");
        ASSERT_NE(totals, nullptr);
        EXPECT_EQ(totals->page, c.totals_page);
        EXPECT_EQ(totals->row, c.totals_row);
        EXPECT_EQ(totals->size, 7);
        EXPECT_EQ(row_cells(job, c.totals_page, c.totals_row, 7),
                  (Cells{{c.totals_page, c.totals_row, 91, 7, "TOTAIS ....... "},
                         {c.totals_page, c.totals_row, 109, 7, c.quantity},
                         {c.totals_page, c.totals_row, 118, 7, c.value}}));
        const Cells page2 = page_cells(job, 2);
        EXPECT_EQ(page2.front().row == 2 && page2.front().size == 10, c.second_heading);
        if (c.second_heading) {
            EXPECT_EQ(row_cells(job, 2, 4, 10).at(1).text, "  2");
        }
    }
}

TEST_F(StockReport, TotalsOnlyCountsPositiveQuantitiesOnOnePage) {
    // Only A and D count: 3 + 0.5 = 3.5, shown as 4, and 30,00 + 0,75 = 30,75. Counting C as well
    // would take 20,00 off the value.
    put_stock(f.dir(),
              {Item(5, "A").compra("10").qtde("3"), Item(6, "B").compra("10").qtde("0"),
               Item(7, "C").compra("10").qtde("-2"), Item(8, "D").compra("1.5").qtde("0.5")});
    print(kToExecutar + "{ENTER}T{ENTER}I{ENTER}");
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u);
    const Cells& job = jobs[0];
    for (const auto& c : job) EXPECT_EQ(c.page, 1) << c;
    // heading and column titles, no item line, then row 13
    EXPECT_EQ(row_cells(job, 1, 10, 7).size(), 8u);
    EXPECT_TRUE(row_cells(job, 1, 12, 7).empty());
    // The code range shares the row with the totals. It shows the limits of the selection, 1 to
    // 999999, not the lowest and highest codes found, which are 5 and 8.
    EXPECT_EQ(row_cells(job, 1, 13, 7), (Cells{{1, 13, 10, 7, "Faixa de codigos: "},
                                               {1, 13, 28, 7, "     1"},
                                               {1, 13, 35, 7, "ate"},
                                               {1, 13, 39, 7, "999999"},
                                               {1, 13, 91, 7, "TOTAIS ....... "},
                                               {1, 13, 109, 7, "     4"},
                                               {1, 13, 118, 7, "       30,75"}}));
    // The total value is the very last cell, so nothing is printed after it.
    EXPECT_EQ(job.back(), (PrintedCell{1, 13, 118, 7, "       30,75"}));
}

TEST_F(StockReport, NegativeQuantityLowersBothTotalsWithoutTheLimit) {
    // Without the limit all three items are listed on rows 12 to 14 and summed: 5 - 2 + 0 = 3 and
    // 50,00 - 20,00 + 0 = 30,00.
    put_stock(f.dir(), {Item(1, "A").compra("10").qtde("5"), Item(2, "B").compra("10").qtde("-2"),
                        Item(3, "C").compra("10").qtde("0")});
    print(kToExecutar + "{ENTER}{ENTER}{ENTER}I{ENTER}");
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u);
    // Within an item row, index 6 is the quantity and index 7 the value of the item.
    EXPECT_EQ(row_cells(jobs[0], 1, 13, 7).at(6).text, "  -2");
    EXPECT_EQ(row_cells(jobs[0], 1, 13, 7).at(7).text, "      -20,00");
    EXPECT_EQ(row_cells(jobs[0], 1, 14, 7).at(6).text, "   0");
    EXPECT_EQ(row_cells(jobs[0], 1, 16, 7), (Cells{{1, 16, 91, 7, "TOTAIS ....... "},
                                                   {1, 16, 109, 7, "     3"},
                                                   {1, 16, 118, 7, "       30,00"}}));
    // with the limit only the positive one is printed
    TestFolder g;
    // A second folder keeps this job apart from the first one. The keys differ only in the S that
    // turns the limit on.
    put_stock(g.dir(), {Item(1, "A").compra("10").qtde("5"), Item(2, "B").compra("10").qtde("-2")});
    grid_printer_on(g, "Letter");
    auto r = make_run(g.dir(), kToExecutar + "{ENTER}{ENTER}S{ENTER}I{ENTER}");
    EXPECT_NO_THROW(rel01est(*r));
    auto limited = printed_jobs(g);
    ASSERT_EQ(limited.size(), 1u);
    // With item 2 left out, row 13 is the blank row between the only item, on row 12, and the
    // totals on row 14; index 2 there is the total value.
    EXPECT_TRUE(row_cells(limited[0], 1, 13, 7).empty());
    EXPECT_EQ(row_cells(limited[0], 1, 14, 7).at(2).text, "       50,00");
}

// "Venda": the price column is the sale price with the date of its last change.
TEST_F(StockReport, SalePriceWithItsDate) {
    // The two prices and their dates all differ, so a column taken from the purchase side would
    // show. The item value must follow the sale price too: 2 x 12.345,60 = 24.691,20.
    put_stock(f.dir(),
              {Item(1, "A").compra("3", "20260105").venda("12345.6", "20261130").qtde("2")});
    // the price drop-down is the fifth control: Enter opens it, Down, Enter chooses "Venda"
    print("{TAB}{TAB}{TAB}{TAB}{ENTER}{DOWN}{ENTER}{TAB}{TAB}{TAB}{ENTER}{ENTER}{ENTER}I{ENTER}");
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    EXPECT_EQ(row_cells(jobs[0], 1, 10, 7).at(4), (PrintedCell{1, 10, 88, 7, " PR.VENDA"}));
    const Cells line = row_cells(jobs[0], 1, 12, 7);
    EXPECT_EQ(line.at(4).text, "12.345,60");
    EXPECT_EQ(line.at(5).text, "30/11/26");
    EXPECT_EQ(line.at(7).text, "   24.691,20");
}

TEST_F(StockReport, EmptyRangePrintsNothing) {
    // The two codes lie on either side of the range 2 to 800, so a limit that was ignored would
    // let an item in and print a job.
    put_stock(f.dir(), {Item(1, "A").compra("3").qtde("2"), Item(900, "B").compra("3").qtde("2")});
    // codes 2 to 800 hold no item; totals only would print a total of 0: not even that
    for (const std::string answer : {"{ENTER}{ENTER}", "T"}) {
        print("{TAB}{TAB}2{TAB}800{TAB}{TAB}{TAB}{TAB}{ENTER}" + answer + "{ENTER}I{ENTER}");
        EXPECT_TRUE(printed_jobs(f).empty());
    }
}

TEST_F(StockReport, BlankSupplierSelectsItemsWithoutSupplier) {
    // A blank supplier is a selection of its own here, not a wish for all suppliers: of the three
    // items only number 2, stored without one, may be listed.
    put_stock(f.dir(),
              {Item(1, "COM FORNECEDOR").forn("ACME").qtde("1"),
               Item(2, "SEM FORNECEDOR").qtde("1"), Item(3, "OUTRO").forn("acme").qtde("1")});
    // listing "de Fornecedor", supplier left blank
    const std::string to_listing = "{TAB}{ENTER}{DOWN}{ENTER}";
    print(to_listing + "{TAB}{TAB}{TAB}{TAB}{TAB}{TAB}{TAB}{ENTER}{ENTER}{ENTER}I{ENTER}");
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    // The name has 14 characters and the column 40, hence 26 blanks.
    EXPECT_EQ(row_cells(jobs[0], 1, 12, 7).at(1).text, "SEM FORNECEDOR" + std::string(26, ' '));
    EXPECT_TRUE(row_cells(jobs[0], 1, 13, 7).empty());
    // a typed supplier matches whatever the stored case, and heads the page
    TestFolder g;
    put_stock(g.dir(),
              {Item(1, "COM FORNECEDOR").forn("ACME").qtde("1"),
               Item(2, "SEM FORNECEDOR").qtde("1"), Item(3, "OUTRO").forn("acme").qtde("1")});
    grid_printer_on(g, "Letter");
    auto r = make_run(
        g.dir(),
        to_listing + "{TAB}acme{TAB}{TAB}{TAB}{TAB}{TAB}{TAB}{ENTER}{ENTER}{ENTER}I{ENTER}");
    EXPECT_NO_THROW(rel01est(*r));
    auto by_supplier = printed_jobs(g);
    ASSERT_EQ(by_supplier.size(), 1u);
    // Typed as acme, the supplier appears in capitals in the heading, and the list takes both item
    // 1, stored as ACME, and item 3, stored as acme.
    EXPECT_EQ(row_cells(by_supplier[0], 1, 6, 10).at(0),
              (PrintedCell{1, 6, 10, 10, "Fornecedor: ACME              "}));
    EXPECT_EQ(row_cells(by_supplier[0], 1, 12, 7).at(0).text, "     1");
    EXPECT_EQ(row_cells(by_supplier[0], 1, 13, 7).at(0).text, "     3");
}

// Name order: folded letters sort as their plain letters, equal keys keep
// the stored order, capitals before small letters, and À is not folded.
TEST_F(StockReport, NameOrderFoldsTheAccentedLetters) {
    using base::W;
    // ÁGUA folds to AGUA and ties with item 4, which is stored earlier, so the order is 4, 6. AGUA
    // TONICA is longer and follows. Água folds to Agua, whose small g sorts after the capital G,
    // so it comes after TONICA but still before BANANA. Àgua keeps its accented first letter,
    // which sorts behind the plain ones, and ends the list.
    put_stock(f.dir(), {Item(1, W("Àgua")).qtde("1"), Item(2, "BANANA").qtde("1"),
                        Item(3, W("Água")).qtde("1"), Item(4, "AGUA").qtde("1"),
                        Item(5, "AGUA TONICA").qtde("1"), Item(6, W("ÁGUA")).qtde("1")});
    // order "Nome": the first drop-down
    print("{ENTER}{DOWN}{ENTER}" + kToExecutar + "{ENTER}{ENTER}{ENTER}I{ENTER}");
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    std::vector<std::string> codes;
    // Six items fill rows 12 to 17, and the first cell of each row is the code; at() throws if a
    // row is missing.
    for (int row = 12; row < 18; ++row) codes.push_back(row_cells(jobs[0], 1, row, 7).at(0).text);
    EXPECT_EQ(codes, (std::vector<std::string>{"     4", "     6", "     5", "     3", "     2",
                                               "     1"}));
}

// Every way out before printing returns to the menu with nothing printed
// and the main screen window left.
TEST_F(StockReport, WaysOutPrintNothing) {
    put_stock(f.dir(), {Item(1, "A").compra("3").qtde("2")});
    // Each entry leaves at a later stage than the one before: the form, the confirmation, the
    // printer choice.
    const std::string ways[] = {
        kToExecutar + "{TAB}{ENTER}",                 // Cancelar on the form
        kToExecutar + "{ENTER}{ENTER}{ENTER}xC",      // C at the confirmation (x asked again)
        kToExecutar + "{ENTER}{ENTER}{ENTER}I{ESC}",  // the printer choice cancelled
    };
    // print() makes a new run for each way, so the window and selection checks below look at the
    // run that has just ended.
    for (const std::string& keys : ways) {
        SCOPED_TRACE(keys);
        print(keys);
        EXPECT_TRUE(printed_jobs(f).empty());
        EXPECT_FALSE(run->tela().is_shown(run->janelas.telapadrao));
        EXPECT_EQ(run->selection.exppreco, "Nao");
    }
}

// A long report goes to its job page by page: while it prints, the report
// holds the open page alone and the job's hidden file stands in the
// printer's folder; at the end the job is what the pages kept whole print.
TEST(ReportPages, GoToTheJobAsTheyAreMadeAndPrintAsTheWholeDocument) {
    namespace fs = std::filesystem;
    TestFolder f;
    grid_printer_on(f, "A4");
    auto r = make_run(f.dir(), "");
    r->profile.empresa = "PADARIA BOA VISTA";
    const print::PrinterInfo printer = r->printers->list().at(0);
    auto lines = [&](ReportPrinter& pr, bool streamed) {
        pr.begin_copy();
        for (int i = 0; i < 1500; ++i) {
            if (pr.page_due()) pr.heading();
            pr.say(0, "LINHA " + std::to_string(i));
            pr.next_row();
            if (streamed) {
                ASSERT_LE(pr.out().document().pages.size(), 1u);
                if (pr.page_number() == 3) {
                    bool part = false;
                    for (const auto& e : fs::directory_iterator(f.file("impressos")))
                        part = part || e.path().extension() == ".part";
                    ASSERT_TRUE(part) << "no job while the report prints";
                }
            }
        }
    };
    ReportPrinter kept(*r, "* TESTE *", rel01est_page(), {}, printer);
    kept.keep_pages();
    lines(kept, false);
    ASSERT_TRUE(kept.end_copy());
    EXPECT_TRUE(printed_jobs(f).empty()) << "kept pages are not printed";
    const print::Document whole = kept.out().document();
    ASSERT_GT(whole.pages.size(), 10u);

    ReportPrinter pr(*r, "* TESTE *", rel01est_page(), {}, printer);
    lines(pr, true);
    ASSERT_TRUE(pr.end_copy());
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(f.file("impressos"))) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files[0], std::ios::binary);
    const std::string job((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(job, print::grid_dump(whole));
}

// A read that fails while a report walks its work copy and is retried
// (the error handler's answer) goes on at the same item: every item once,
// in its order, whichever read failed, in code order from a copy out of
// code order and in name order.
TEST(ReportPages, AReadRetriedWhileTheCopyIsWalkedLosesNoItem) {
    TestFolder f;
    std::vector<Item> items;
    for (int i = 0; i < 12; ++i) {
        const int code = (i * 5) % 12 + 1;  // stored out of code order
        items.push_back(Item(code, "ITEM " + std::string(1, static_cast<char>('A' + (i * 7) % 12)))
                            .compra("2")
                            .qtde("1"));
    }
    put_stock(f.dir(), items);
    auto r = make_run(f.dir(), "");
    xbase::FaultEnv env(*r->env);
    r->env = &env;
    int retries = 0;
    r->erros = [&](const ErrorReport&) {
        ++retries;
        return Outcome::Retry;
    };
    print::PrinterInfo printer;
    printer.paper = print::a4();
    ItemReport rep;
    rep.page = rel01est_page();
    rep.columns = rel01est_columns(*r);
    for (const char* order : {"C", "N"}) {
        SCOPED_TRACE(order);
        r->selection.xqualordem = order;
        r->selection.xqualpricod = 1;
        r->selection.xqualultcod = 999999;
        r->selection.xquallistagem = "Geral";
        auto copy = open_items(*r, ItemSource::WorkCopy, false, nullptr);
        ASSERT_TRUE(copy);
        auto codes = [&] {
            ReportPrinter pr(*r, "* TESTE *", rep.page, rep.columns, printer);
            pr.keep_pages();
            print_report_copy(*r, rep, pr, *copy, nullptr);
            std::vector<std::string> out;
            for (const print::Page& p : pr.out().document().pages)
                for (const print::TextRun& t : p.text)
                    if (t.column == 6 && t.row >= rep.page.first_item_row) out.push_back(t.text);
            return out;
        };
        const std::vector<std::string> expected = codes();
        ASSERT_EQ(expected.size(), items.size());
        retries = 0;
        for (int at = 1; at < 40; ++at) {
            env.fail_at(at);
            EXPECT_EQ(codes(), expected) << "read " << at << " failed";
            env.disarm();
        }
        // each item's read failed in one of the runs
        EXPECT_GE(retries, static_cast<int>(items.size()));
    }
}

}  // namespace

// A printed report says where it went: the file printer's job is named by
// its number, the report and the day, and the message line names it.
TEST_F(StockReport, TheMessageLineNamesTheJobNamedByNumberReportAndDate) {
    put_stock(f.dir(), {Item(1, "ACUCAR CRISTAL").compra("2", "20261115").qtde("1")});
    for (const char* expected : {"0001 Relatorio de Estoque 2026-12-22.jsonl",
                                 "0002 Relatorio de Estoque 2026-12-22.jsonl"}) {
        print(kToExecutar + "{ENTER}{ENTER}{ENTER}I{ENTER}");
        EXPECT_TRUE(std::filesystem::exists(f.file(std::string("impressos/") + expected)))
            << expected;
        const std::string printer = run->printers->list().at(0).name;
        EXPECT_NE(dumps.str().find("Impresso em " + printer + ": " + expected), std::string::npos)
            << dumps.str();
    }
}
