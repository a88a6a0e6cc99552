// The NCM/NBS codes list: the items' codes looked up in the tax table, the
// work table TEMPIMPO and the list printed from the preview.
#include "tax/reltxest.h"

#include <gtest/gtest.h>

#include "../reports/report_fixture.h"
#include "sheet_reader.h"
#include "shell/functions.h"
#include "tax_fixture.h"

using namespace est;
using namespace est::testing;
using base::Decimal;

namespace {

// Tests the list of items with their NCM/NBS codes from end to end. A test writes a stock into a
// scratch folder, may import a tax table, then drives reltxest with a key script. The results are
// read back from three places: the work table's rows, the jobs left by the printer, and the
// screens collected in dumps. Stock and tax table must be in place before the list runs, because
// its rows come from looking one up in the other. Each run replays a finite script, so it must
// hold enough keys for reltxest to return.
struct Row {
    int code;
    std::string name, ncm, exis;
    std::string nac, imp;
    friend bool operator==(const Row&, const Row&) = default;
};
// Lets gtest print rows when a comparison fails. The brackets around ncm and exis make trailing
// blanks visible, and these count in the comparison.
std::ostream& operator<<(std::ostream& o, const Row& r) {
    return o << "{" << r.code << " " << r.name << " [" << r.ncm << "] [" << r.exis << "] " << r.nac
             << " " << r.imp << "}";
}

// Reads the work table in the order the table gives its rows, so comparing with an expected vector
// checks the order too. A table that cannot be opened records a failure and gives an empty vector.
std::vector<Row> tempimpo(const TestFolder& f) {
    std::vector<Row> out;
    auto t = xbase::Table::open(xbase::default_env(), f.file(kTempimpo));
    EXPECT_TRUE(t.is_ok());
    if (!t.is_ok()) return out;
    EXPECT_TRUE((*t)->go_top());
    while (!(*t)->eof()) {
        xbase::Table& x = **t;
        // The name loses its padding but XCNCM and XEXIS keep theirs, so an eight-digit code is
        // expected as "01012100 " and a found item's mark as " ".
        out.push_back({static_cast<int>(x.get_int("XCODI")),
                       std::string(base::rtrim(x.get_text("XNOME"))), x.get_text("XCNCM"),
                       x.get_text("XEXIS"), x.get_decimal("XANAC").str(),
                       x.get_decimal("XAIMP").str()});
        EXPECT_TRUE(x.skip());
    }
    return out;
}

Item ncm_item(int code, const char* name, const char* ncm) {
    return Item(code, name).set(kEcncm, ncm);
}

// Selection form with its starting values to "Executar" (6 fields: the price
// choice is hidden), then I.
const std::string kList = "{TAB}{TAB}{TAB}{TAB}{TAB}{TAB}{ENTER}I";

class NcmList : public ::testing::Test {
  protected:
    void SetUp() override { grid_printer_on(f, "A4"); }
    // Tests that skip this call run against a tax table without codes, where each lookup misses.
    void import(const std::string& csv) {
        put_csv(f, csv);
        import_yes(f);
    }
    // The list, printed from the preview on the default printer, then closed.
    void list(const std::string& extra = "I{ENTER}{ESC}") {
        auto run = make_run(f.dir(), kList + extra, {}, &dumps);
        run->profile.empresa = "MERCADINHO BOA VISTA";
        EXPECT_TRUE(run_to_end([&] { reltxest(*run); })) << dumps.str();
    }
    TestFolder f{false};
    std::ostringstream dumps;
};

}  // namespace

TEST_F(NcmList, CodesAreFoundByTheirNineCharactersAndTheFirstLineWins) {
    import(sp24_slice());
    put_stock(f.dir(),
              {ncm_item(1, "CAVALO", "01012100"), ncm_item(2, "ATUM", "03023500"),
               ncm_item(3, "BALDE", "39269090"), Item(4, "SEM CODIGO"),
               ncm_item(5, "INEXISTENTE", "99999999"), ncm_item(6, "SETE DIGITOS", "3926909"),
               ncm_item(7, "APAGADO", "01012100").excluido()});
    list();
    // Rates from the slice's lines 4, 165 and 5163 (the first of the
    // eleven 39269090 lines); 3926909 is only the start of a code; items
    // without a code and deleted ones get no row.
    const std::vector<Row> expected = {
        {1, "CAVALO", "01012100 ", " ", "13.45", "15.45"},
        {2, "ATUM", "03023500 ", " ", "13.45", "17.03"},
        {3, "BALDE", "39269090 ", " ", "22.33", "39.58"},
        {5, "INEXISTENTE", "99999999 ", "*", "0.00", "0.00"},
        {6, "SETE DIGITOS", "3926909  ", "*", "0.00", "0.00"},
    };
    EXPECT_EQ(tempimpo(f), expected);
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    EXPECT_EQ(row_cells(jobs[0], 1, 13, 10),
              (std::vector<PrintedCell>{{1, 13, 5, 10, "     3"},
                                        {1, 13, 13, 10, "BALDE                                   "},
                                        {1, 13, 55, 10, "39269090 "},
                                        {1, 13, 65, 10, " "},
                                        {1, 13, 68, 10, " 22,33"},
                                        {1, 13, 76, 10, " 39,58"}}));
    EXPECT_EQ(row_cells(jobs[0], 1, 14, 10),
              (std::vector<PrintedCell>{{1, 14, 5, 10, "     5"},
                                        {1, 14, 13, 10, "INEXISTENTE                             "},
                                        {1, 14, 55, 10, "99999999 "},
                                        {1, 14, 65, 10, "*"},
                                        {1, 14, 68, 10, "  0,00"},
                                        {1, 14, 76, 10, "  0,00"}}));
}

// On a spreadsheet printer the list printed from the preview is a sheet
// (read back by openpyxl): each printed line a row, the codes text with
// their leading zeros, the rates numbers, the note a line after them.
TEST_F(NcmList, PrintedOnASpreadsheetPrinterEachLineIsARow) {
    import(sp24_slice());
    put_stock(f.dir(), {ncm_item(1, "CAVALO", "01012100"), ncm_item(5, "INEXISTENTE", "99999999")});
    // This first list goes to the page printer, and its job is kept for comparison with the sheet
    // at the end.
    list();
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    {
        // The format is changed in the saved profile before the second list, which makes a run of
        // its own.
        ProfileLoad l = load_profile(f.file(kProfileFile));
        ASSERT_TRUE(l.profile);
        l.profile->printers.at(0).format = "xlsx";
        ASSERT_EQ(save_profile(f.file(kProfileFile), *l.profile), "");
    }
    list();
    std::string path;
    for (const auto& e : std::filesystem::directory_iterator(f.file("impressos")))
        if (e.path().extension() == ".xlsx") path = e.path().string();
    ASSERT_NE(path, "");
    ReadBook book = read_xlsx(path);
    ASSERT_EQ(book.error, "");
    const ReadSheet& s = book.sheets.at(0);
    // Puts the cell's type before its value, so "s 01012100" proves a code stored as text and "n
    // 13.45" a rate stored as a number. An absent cell reads "blank".
    auto value = [&](int row, int col) {
        const ReadCell* c = s.at(row, col);
        return c ? std::string(1, c->type) + " " + c->value : std::string("blank");
    };
    EXPECT_EQ(value(1, 1), "s CODIGO");
    EXPECT_EQ(value(1, 3), "s NCM/NBS");
    EXPECT_EQ(value(1, 5), "s % NAC.");
    EXPECT_EQ(value(2, 1), "s 1");
    EXPECT_EQ(value(2, 3), "s 01012100");
    // A found item's mark is a single blank on the page and leaves no cell in the sheet.
    EXPECT_EQ(value(2, 4), "blank");
    EXPECT_EQ(value(2, 5), "n 13.45");
    EXPECT_EQ(s.at(2, 5)->format, "0.00");
    EXPECT_EQ(value(2, 6), "n 15.45");
    EXPECT_EQ(value(3, 4), "s *");
    EXPECT_EQ(value(3, 5), "n 0");
    // Row 1 has the headings and rows 2 and 3 the items, so the note in row 5 keeps the gap the
    // page has before it.
    EXPECT_EQ(value(5, 2), "s * codigo nao encontrado na tabela do IBPT (IMPOSTO)");
    // The same lines as the page printed them.
    EXPECT_EQ(row_cells(jobs[0], 1, 11, 10).at(4).text, " 13,45");
    EXPECT_EQ(row_cells(jobs[0], 1, 12, 10).at(3).text, "*");
    // The title is kept in the sheet's header data; row 1 already holds the column headings.
    EXPECT_EQ(s.meta.at("header_c"), "* RELACAO DE ITENS C/ CODIGOS NCM/NBS *");
}

// The table a spreadsheet saved again lost the codes' leading zeros: an item
// coded 01012100 is not found in it, and the list says so.
TEST_F(NcmList, ResavedTableWithoutLeadingZerosMarksTheItemNotFound) {
    std::string csv = ibpt_slice("TabelaIBPTaxSP25.1.E.slice.csv");
    ASSERT_FALSE(csv.empty());
    import(csv);
    // POTRO carries the code as the damaged table has it. Finding it shows that the import worked
    // and that CAVALO misses just for its leading zero.
    put_stock(f.dir(), {ncm_item(7, "CAVALO", "01012100"), ncm_item(8, "POTRO", "1012100")});
    list();
    const std::vector<Row> expected = {
        {7, "CAVALO", "01012100 ", "*", "0.00", "0.00"},
        {8, "POTRO", "1012100  ", " ", "13.45", "15.45"},  // line 3 of that file
    };
    EXPECT_EQ(tempimpo(f), expected);
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    const std::vector<PrintedCell> page = {
        {1, 2, 38, 10, "MERCADINHO BOA VISTA"},
        {1, 4, 83, 10, "Pag. "},
        {1, 4, 88, 10, "  1"},
        {1, 5, 29, 10, "* RELACAO DE ITENS C/ CODIGOS NCM/NBS *"},
        {1, 6, 62, 10, "Data de emissao: "},
        {1, 6, 79, 10, "22/12/2026"},
        {1, 9, 5, 10, "CODIGO"},
        {1, 9, 13, 10, "NOME"},
        {1, 9, 55, 10, "NCM/NBS"},
        {1, 9, 68, 10, "% NAC."},
        {1, 9, 76, 10, "% IMP."},
        {1, 11, 5, 10, "     7"},
        {1, 11, 13, 10, "CAVALO                                  "},
        {1, 11, 55, 10, "01012100 "},
        {1, 11, 65, 10, "*"},
        {1, 11, 68, 10, "  0,00"},
        {1, 11, 76, 10, "  0,00"},
        {1, 12, 5, 10, "     8"},
        {1, 12, 13, 10, "POTRO                                   "},
        {1, 12, 55, 10, "1012100  "},
        {1, 12, 65, 10, " "},
        {1, 12, 68, 10, " 13,45"},
        {1, 12, 76, 10, " 15,45"},
        {1, 14, 5, 10, "* codigo nao encontrado na tabela do IBPT (IMPOSTO)"},
    };
    // Compares the whole page, so an extra, missing or reordered cell fails. The emission date is
    // part of it, which needs a run with a fixed clock.
    EXPECT_EQ(jobs[0], page);
}

TEST_F(NcmList, EmptyTaxTableMarksEveryRowAndCancelPrintsNothing) {
    put_stock(f.dir(), {ncm_item(1, "CAVALO", "01012100"), ncm_item(2, "ATUM", "03023500")});
    list("{ESC}");  // the preview closed without printing
    for (const Row& r : tempimpo(f)) EXPECT_EQ(r.exis, "*") << r;
    // The loop above would also pass on an empty table, so the count is checked as well.
    EXPECT_EQ(tempimpo(f).size(), 2u);
    EXPECT_NE(dumps.str().find("Pagina 1 de 1"), std::string::npos);
    EXPECT_TRUE(printed_jobs(f).empty());
    auto run = make_run(f.dir(), "{TAB}{TAB}{TAB}{TAB}{TAB}{TAB}{ENTER}C");
    // The stock now has one item, so a rebuilt work table would hold one row instead of the two
    // expected below.
    put_stock(f.dir(), {ncm_item(3, "OUTRO", "03023500")});
    EXPECT_TRUE(run_to_end([&] { reltxest(*run); }));
    EXPECT_EQ(tempimpo(f).size(), 2u);  // "C": the last list's rows stay
    EXPECT_TRUE(printed_jobs(f).empty());
}

TEST_F(NcmList, WorkTableInUseElsewhereGoesToTheHandler) {
    put_stock(f.dir(), {ncm_item(1, "CAVALO", "01012100")});
    // Stays open until the test ends, so reltxest finds the work table in use.
    auto other = xbase::Table::open(xbase::default_env(), f.file(kTempimpo));
    ASSERT_TRUE(other.is_ok());
    RunOptions o;
    // Leaves the error handler to the test, which sets its own below to collect the error numbers.
    o.install_erros = false;
    auto run = make_run(f.dir(), kList, o, &dumps);
    run->retry_ms = 0;
    std::vector<int> numbers;
    run->erros = [&](const ErrorReport& e) {
        numbers.push_back(e.number);
        return Outcome::Continue;
    };
    // The script has no keys for a preview. If one opened, the input would run out and run_to_end
    // would return false.
    EXPECT_TRUE(run_to_end([&] { reltxest(*run); }));
    // Exactly one report is expected: Continue must not lead to the same error again.
    EXPECT_EQ(numbers, std::vector<int>{kErrFileInUse});
    EXPECT_EQ(dumps.str().find("Pagina 1 de"), std::string::npos);
    EXPECT_TRUE(printed_jobs(f).empty());
}

TEST(NcmListMenu, TheMenuRunsIt) {
    // Checks the lookup by name alone; the list is not run.
    EXPECT_NE(find_function("reltxest"), nullptr);
}

TEST_F(NcmList, OnlyItemsOfTheSelectionAreListed) {
    put_stock(f.dir(), {ncm_item(1, "CAVALO", "01012100"), ncm_item(2, "ATUM", "03023500"),
                        ncm_item(3, "BALDE", "39269090")});
    // First code 2, last code 2 (the supplier's field is passed over for "Geral").
    auto run = make_run(f.dir(), "{TAB}{TAB}2{TAB}2{TAB}{TAB}{TAB}{ENTER}I{ESC}", {}, &dumps);
    EXPECT_TRUE(run_to_end([&] { reltxest(*run); })) << dumps.str();
    // No table was imported, so the item is marked "*" and still listed: the selection decides
    // which rows exist, the lookup just fills them.
    const std::vector<Row> expected = {{2, "ATUM", "03023500 ", "*", "0.00", "0.00"}};
    EXPECT_EQ(tempimpo(f), expected);
}
