// Every report on a spreadsheet printer: the same run printed as a grid dump
// and as .xlsx and .csv jobs, and each item line of the page compared with
// its row of the spreadsheet read back by openpyxl (value and type), and of
// the CSV.
#include <gtest/gtest.h>

#include "items/imprproduto.h"
#include "report_journey.h"
#include "reports/lisprest.h"
#include "reports/rel01est.h"
#include "reports/relesest.h"
#include "reports/relexest.h"
#include "reports/relfoest.h"
#include "reports/relmiest.h"
#include "reports/relqtest.h"
#include "sheet_reader.h"

using namespace est;
using namespace est::testing;
namespace fs = std::filesystem;

namespace {

// How a column prints, and so which cell it must be.
struct Col {
    int col;    // where the page prints it
    char kind;  // t text, c code (a text of digits), n number, d date
    // Feeds both the cell format expected in the spreadsheet and the rounding applied before a
    // value is compared with the page.
    int decimals = 0;
    bool thousands = false;
    // Picks dd/mm/yy over dd/mm/yyyy; the column lists below leave it at its default.
    bool short_date = true;
};

std::string trim(std::string s) {
    const size_t a = s.find_first_not_of(' ');
    // A string of nothing but spaces has no first character to keep. Without this return, substr
    // would be called at npos and throw.
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

// Builds the number format code the cell must carry: two decimals with thousands give "#,##0.00",
// and no decimals without thousands give "0".
std::string number_format(const Col& c) {
    std::string f = c.thousands ? "#,##0" : "0";
    if (c.decimals > 0) f += "." + std::string(static_cast<size_t>(c.decimals), '0');
    return f;
}

// The printed form of a number of the spreadsheet ("1234.5" -> "1.234,50").
std::string printed_number(const std::string& value, char decimal, const Col& c) {
    // The separator is a parameter because the two sources differ: the .xlsx value is read with
    // '.', the CSV field with ','.
    auto d = base::Decimal::parse(value, decimal);
    // The message stands in for the number, so the caller's comparison with the printed text fails
    // and shows the value that could not be read.
    if (!d) return "not a number: " + value;
    // Formatting to the column's decimals means a cell may hold more digits than the page shows
    // and still match. '\0' is passed as the grouping mark for columns without thousands.
    return d->format(c.decimals, ',', c.thousands ? '.' : '\0');
}

// The item lines of a grid job: the body-font rows whose first column holds
// a number, each as its cells by column.
std::vector<std::map<int, std::string>> item_lines(const Cells& job, double size, int first_col) {
    // Keyed by page, then row, so walking the map gives the lines in reading order. expect_rows
    // relies on this when it pairs line i with a spreadsheet row by position.
    std::map<std::pair<int, int>, std::map<int, std::string>> rows;
    for (const PrintedCell& c : job)
        if (c.size == size) rows[{c.page, c.row}][c.column] = c.text;
    std::vector<std::map<int, std::string>> out;
    for (auto& [where, cells] : rows) {
        auto it = cells.find(first_col);
        // Rows that print nothing at the first column, or something other than digits there, are
        // titles, totals or notes and are not item lines.
        if (it == cells.end()) continue;
        const std::string t = trim(it->second);
        if (!t.empty() && t.find_first_not_of("0123456789") == std::string::npos)
            out.push_back(cells);
    }
    return out;
}

// The cell of the spreadsheet equals the printed text `p`.
void expect_cell(const ReadCell* cell, const std::string& p, const Col& c, const std::string& at) {
    // A blank on the page, or a date with no day, month or year, must have no cell at all; a cell
    // holding an empty text would fail here.
    const std::string shown = trim(p);
    if (shown.empty() || shown == "/  /" || shown == "/  /    ") {
        EXPECT_EQ(cell, nullptr) << at;
        return;
    }
    // A failed ASSERT returns from this function, so the switch below can follow the pointer.
    ASSERT_NE(cell, nullptr) << at << " printed \"" << p << "\"";
    switch (c.kind) {
        case 't':
            // A text the page cuts at the next column stands whole.
            EXPECT_EQ(cell->type, 's') << at;
            EXPECT_EQ(cell->value.substr(0, std::string(base::rtrim(p)).size()),
                      std::string(base::rtrim(p)))
                << at;
            break;
        // A code must be stored as text: as a number it would lose leading zeros and could be
        // shown with a number format.
        case 'c':
            EXPECT_EQ(cell->type, 's') << at;
            EXPECT_EQ(cell->value, shown) << at;
            break;
        case 'n':
            EXPECT_EQ(cell->type, 'n') << at;
            // Format and value are checked apart: the format code decides how the cell looks,
            // while the value is rounded to the printed decimals by printed_number before it is
            // compared.
            EXPECT_EQ(cell->format, number_format(c)) << at;
            EXPECT_EQ(printed_number(cell->value, '.', c), shown) << at;
            break;
        case 'd': {
            EXPECT_EQ(cell->type, 'd') << at;
            EXPECT_EQ(cell->format, c.short_date ? "dd/mm/yy" : "dd/mm/yyyy") << at;
            // The reader hands dates over as ISO text, so the value is parsed and printed again in
            // the page's short or long form.
            auto d = base::Date::parse_iso(cell->value);
            ASSERT_TRUE(d) << at << " " << cell->value;
            EXPECT_EQ(c.short_date ? d->dmy2() : d->dmy(), shown) << at;
            break;
        }
    }
}

// A CSV job as rows of fields (quotes taken off; no field of these tests
// holds a ';' or a quote).
std::vector<std::vector<std::string>> csv_rows(const std::string& bytes) {
    std::vector<std::vector<std::string>> out;
    // The job must open with the UTF-8 byte order mark, which is why reading starts at byte 3.
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros need a function returning
    // void.
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    size_t at = 3;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "a line without CRLF";
        // Leaving the loop here matters: npos + 2 wraps round to 1, so the scan would start again
        // near the front and not end.
        if (end == std::string::npos) break;
        std::vector<std::string> fields = split(bytes.substr(at, end - at), ';');
        // The size test keeps a field made of a single quote from counting as both the opening and
        // the closing one. A field of two quotes becomes empty.
        for (std::string& f : fields)
            if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
        out.push_back(fields);
        at = end + 2;
    }
    return out;
}

// The CSV counterpart of expect_cell. A CSV carries no types or formats, so the text of the field
// alone is compared, and a blank on the page must be an empty field.
void expect_csv_field(const std::string& field, const std::string& p, const Col& c,
                      const std::string& at) {
    const std::string shown = trim(p);
    if (shown.empty() || shown == "/  /" || shown == "/  /    ") {
        EXPECT_EQ(field, "") << at;
        return;
    }
    switch (c.kind) {
        case 't':
            EXPECT_EQ(field.substr(0, std::string(base::rtrim(p)).size()),
                      std::string(base::rtrim(p)))
                << at;
            break;
        case 'c':
            EXPECT_EQ(field, shown) << at;
            break;
        case 'n':
            // The field must carry no thousands mark: a page showing "1.234,50" needs a field such
            // as "1234,50". The next check puts the mark back before comparing.
            EXPECT_EQ(field.find('.'), std::string::npos) << at;
            EXPECT_EQ(printed_number(field, ',', c), shown) << at;
            break;
        case 'd': {
            auto d = base::Date::parse_dmy(field);
            ASSERT_TRUE(d) << at << " " << field;
            EXPECT_EQ(c.short_date ? d->dmy2() : d->dmy(), shown) << at;
            break;
        }
    }
}

// Rewrites the first printer in the saved profile, keeping its other settings. The tests call it
// before make_run so that the new run starts with that format.
void set_printer_format(TestFolder& f, const std::string& format) {
    const std::string path = f.file(kProfileFile);
    ProfileLoad l = load_profile(path);
    ASSERT_TRUE(l.profile) << l.error;
    l.profile->printers.at(0).format = format;
    l.profile->printers.at(0).paper = "Letter";
    ASSERT_EQ(save_profile(path, *l.profile), "");
}

std::vector<std::string> jobs_with(const TestFolder& f, const std::string& ext) {
    std::vector<std::string> out;
    std::error_code ec;
    // With an error code passed, a folder that does not exist gives an empty list instead of an
    // exception. The order of directory entries is unspecified, hence the sort below.
    for (const auto& e : fs::directory_iterator(f.file("impressos"), ec))
        if (e.path().extension() == ext) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Fixture for comparing one report across its outputs. run_all must come first: it prints the
// report in each format and fills grid, book, csv and lo. expect_rows then checks the spreadsheet,
// the CSV and, where there is one, the LibreOffice reading against the page, and leaves the line
// count in rows. printed fetches single texts of the page for totals and notes, which expect_rows
// does not cover.
class SheetReports : public ::testing::Test {
  protected:
    // The report run three times on the same items: grid dump, .xlsx, .csv.
    void run_all(const std::function<void(est::Run&)>& fn, const std::string& keys) {
        for (const char* format : {"grid", "xlsx", "csv"}) {
            // The format goes into the profile on disk and a fresh Run is made each time, so the
            // three jobs come from the same items and the same keys.
            set_printer_format(f, format);
            // Emptied before each run, so a failure message shows the output of the current run
            // alone.
            dumps.str("");
            auto run = make_run(f.dir(), keys, {}, &dumps);
            run->profile.empresa = "PADARIA BOA VISTA";
            EXPECT_NO_THROW(fn(*run)) << dumps.str();
        }
        grid = printed_jobs(f);
        ASSERT_EQ(grid.size(), 1u) << dumps.str();
        auto x = jobs_with(f, ".xlsx");
        // Exactly one job of each kind is expected, so a test that calls run_all twice must empty
        // the folder in between.
        ASSERT_EQ(x.size(), 1u);
        book = read_xlsx(x[0]);
        ASSERT_EQ(book.error, "");
        ASSERT_EQ(book.sheets.size(), 1u);
        auto c = jobs_with(f, ".csv");
        ASSERT_EQ(c.size(), 1u);
        csv = csv_rows(file_bytes(c[0]));
        lo = libreoffice_csv(x[0], f.file("lo"));
    }
    // Every item line of the page equals its row of both spreadsheets, in
    // order, and there are as many rows as lines; the title row is `titles`.
    void expect_rows(double size, const std::vector<Col>& cols,
                     const std::vector<std::string>& titles) {
        const ReadSheet& s = book.sheets[0];
        for (size_t j = 0; j < titles.size(); ++j) {
            // Sheet rows and columns count from 1, while csv and titles count from 0, hence the +
            // 1 on one side alone.
            const ReadCell* t = s.at(1, static_cast<int>(j) + 1);
            EXPECT_EQ(t ? t->value : "", titles[j]) << "title " << j;
            ASSERT_FALSE(csv.empty());
            EXPECT_EQ(csv[0].at(j), titles[j]);
        }
        // A pane frozen at A2 keeps row 1, the titles, in view while the items scroll.
        EXPECT_EQ(s.meta.at("freeze"), "A2");
        const auto lines = item_lines(grid[0], size, cols[0].col);
        // Without this check a page with no recognised item lines would let the loop below pass
        // without comparing anything.
        ASSERT_FALSE(lines.empty());
        for (size_t i = 0; i < lines.size(); ++i) {
            for (size_t j = 0; j < cols.size(); ++j) {
                auto it = lines[i].find(cols[j].col);
                // A column the page left out on this line counts as blank, so its cell must be
                // missing and its CSV field empty.
                const std::string p = it == lines[i].end() ? "" : it->second;
                const std::string at = "line " + std::to_string(i) + " column " + std::to_string(j);
                expect_cell(s.at(static_cast<int>(i) + 2, static_cast<int>(j) + 1), p, cols[j], at);
                ASSERT_GT(csv.size(), i + 1);
                expect_csv_field(csv[i + 1].at(j), p, cols[j], at);
                // As LibreOffice shows the cell: the printed text itself.
                if (lo) {
                    ASSERT_GT(lo->size(), i + 1);
                    const std::string shown = lo->at(i + 1).at(j);
                    if (cols[j].kind == 't')
                        EXPECT_EQ(shown.substr(0, std::string(base::rtrim(p)).size()),
                                  std::string(base::rtrim(p)))
                            << at << " (LibreOffice)";
                    else if (trim(p) == "/  /")
                        EXPECT_EQ(shown, "") << at << " (LibreOffice)";
                    else
                        EXPECT_EQ(shown, trim(p)) << at << " (LibreOffice)";
                }
            }
        }
        if (lo) {
            for (size_t j = 0; j < titles.size(); ++j)
                EXPECT_EQ(lo->at(0).at(j), titles[j]) << "title " << j << " (LibreOffice)";
        }
        // Nothing more: the next row is blank (or the end).
        for (size_t j = 0; j < cols.size(); ++j)
            EXPECT_EQ(s.at(static_cast<int>(lines.size()) + 2, static_cast<int>(j) + 1), nullptr);
        // Kept for the test to compare with the number of items it expects; matching lines alone
        // would not show that an item is missing from both page and sheet.
        rows = lines.size();
    }
    // The printed text at (row, col) of page `page` in `size`.
    std::string printed(int page, int row, int col, double size) {
        // All four values must match exactly, size included. The text comes back with its padding,
        // so callers trim it where the width does not matter.
        for (const PrintedCell& c : grid[0])
            if (c.page == page && c.row == row && c.column == col && c.size == size) return c.text;
        return "(nothing printed there)";
    }

    std::ostringstream dumps;
    TestFolder f;
    Cells::size_type rows = 0;
    std::vector<Cells> grid;
    ReadBook book;
    std::vector<std::vector<std::string>> csv;
    // The .xlsx as LibreOffice shows it, where it is installed.
    std::optional<std::vector<std::vector<std::string>>> lo;
};

// Three items chosen for their edge cases: item 1 has a price above a thousand and a fractional
// quantity, item 2 a supplier and a barcode with a leading zero, item 12 a negative quantity and
// no dates. Tests add to their own copy of the list.
std::vector<Item> stock() {
    return {Item(1, "ACUCAR CRISTAL")
                .compra("1234.5", "20261115")
                .venda("1500", "20261201")
                .qtde("2.5"),
            Item(2, "FARINHA DE TRIGO")
                .unid("KG")
                .forn("MOINHO SUL ALIMENTOS")
                .compra("4.5", "20261201")
                .qtde("10")
                .set(kEcodb, "0789123456789"),
            Item(12, "FERMENTO").compra("0.99").qtde("-3")};
}

TEST_F(SheetReports, StockReportRowsAndTotalsAsSumFormulas) {
    put_stock(f.dir(), stock());
    run_all(rel01est, kToExecutar + "{ENTER}{ENTER}{ENTER}I{ENTER}");
    expect_rows(7,
                {{6, 'c'},
                 {15, 't'},
                 {58, 't'},
                 {73, 't'},
                 {88, 'n', 2, true},
                 {100, 'd'},
                 {111, 'n'},
                 {118, 'n', 2, true}},
                {"CODIGO", "PRODUTO", "UNIDADE", "FORNECEDOR", "PR.COMPRA", "ULT.PRECO", "QTDE",
                 "VALOR DO ITEM"});
    // The SUM ranges below depend on this count: three items fill rows 2 to 4, row 5 is blank and
    // the totals stand in row 6.
    ASSERT_EQ(rows, 3u);
    const ReadSheet& s = book.sheets[0];
    // The totals line after one blank row: the sums of the quantity and
    // value columns, with the printed totals as their values.
    EXPECT_EQ(s.at(6, 1)->value, trim(printed(1, 16, 91, 7)));
    EXPECT_EQ(s.at(6, 7)->value, "=SUM(G2:G4)");
    // printed_number reads just the decimals and the thousands flag, so the page column given here
    // is a mere 0.
    EXPECT_EQ(printed_number(s.at(6, 7)->cached, '.', {0, 'n'}), trim(printed(1, 16, 109, 7)));
    EXPECT_EQ(s.at(6, 8)->value, "=SUM(H2:H4)");
    EXPECT_EQ(printed_number(s.at(6, 8)->cached, '.', {0, 'n', 2, true}),
              trim(printed(1, 16, 118, 7)));
    EXPECT_EQ(csv.at(4), std::vector<std::string>{""});  // the blank line
    if (lo) {
        // The totals as LibreOffice works the formulas out and shows them.
        EXPECT_EQ(lo->at(5).at(6), trim(printed(1, 16, 109, 7)));
        EXPECT_EQ(lo->at(5).at(7), trim(printed(1, 16, 118, 7)));
    }
    EXPECT_EQ(csv.at(5).at(6), "10");  // 2,5 + 10 - 3 = 9,5, printed 10
    EXPECT_EQ(s.meta.at("header_c"), "* RELATORIO DE ESTOQUE *");
    EXPECT_EQ(s.meta.at("header_l"), "PADARIA BOA VISTA");
    EXPECT_EQ(s.meta.at("header_r"), "Data de emissao: 22/12/2026");
    // The filter spans the titles and the three items over eight columns and stops before the
    // blank row, so filtering leaves the totals out.
    EXPECT_EQ(s.meta.at("filter"), "A1:H4");
}

TEST_F(SheetReports, TotalsOnlyIsTheTitleRowAndTheTotalsAsValues) {
    put_stock(f.dir(), stock());
    run_all(rel01est, kToExecutar + "{ENTER}T{ENTER}I{ENTER}");
    const ReadSheet& s = book.sheets[0];
    // With no items, row 2 is the blank separator and the totals move up to row 3.
    EXPECT_EQ(s.at(2, 1), nullptr);
    ASSERT_NE(s.at(3, 2), nullptr);
    EXPECT_EQ(s.at(3, 2)->value, "Faixa de codigos: 1 ate 999999");
    EXPECT_EQ(s.at(3, 7)->type, 'n');  // no item cells to sum: a value
    // The full listing gives 10 for the same stock. 13 fits 2.5 + 10 = 12.5 rounded up, with the
    // -3 of item 12 left out of the sum.
    EXPECT_EQ(printed_number(s.at(3, 7)->value, '.', {0, 'n'}), "13");
    EXPECT_EQ(trim(printed(1, 13, 109, 7)), "13");
    EXPECT_EQ(printed_number(s.at(3, 8)->value, '.', {0, 'n', 2, true}),
              trim(printed(1, 13, 118, 7)));
    // Titles, blank line and totals.
    EXPECT_EQ(csv.size(), 3u);
}

TEST_F(SheetReports, EntriesAndExitsUnderTheirMonths) {
    {
        std::vector<Item> items = stock();
        // Items 1 and 2 get movements or a minimum and item 12 gets none, so two of the three
        // items are expected on the report.
        items[0].set(kEent0, "5").set(kEsai1, "2").set(kEemin, "4");
        items[1].set(kEsai3, "7");
        put_stock(f.dir(), items);
        run_all(relesest, selection_keys({}) + "I{ENTER}");
        std::vector<Col> cols = {{6, 'c'}, {14, 't'}, {56, 't'}, {70, 'n', 2, true}};
        // Each month is an entry and exit pair five columns apart, and the months are 13 columns
        // apart: 83/88, 96/101, 109/114, 122/127.
        for (int c : {83, 88, 96, 101, 109, 114, 122, 127}) cols.push_back({c, 'n'});
        expect_rows(7, cols,
                    {"CODIGO", "PRODUTO", "UNIDADE", "PR.COMPRA", "MES 0 E", "MES 0 S", "MES -1 E",
                     "MES -1 S", "MES -2 E", "MES -2 S", "MES -3 E", "MES -3 S"});
        EXPECT_EQ(rows, 2u);
    }
}

TEST_F(SheetReports, MinimumStock) {
    {
        std::vector<Item> items = stock();
        // Item 1 holds 2.5 against a minimum of 4, and item 12 holds -3 against 1, so both are
        // short. Item 2 has no minimum and must not appear.
        items[0].set(kEemin, "4");
        items[2].set(kEemin, "1");
        put_stock(f.dir(), items);
        run_all(relmiest, selection_keys({}) + "I{ENTER}");
        expect_rows(7,
                    {{6, 'c'},
                     {15, 't'},
                     {58, 't'},
                     {73, 't'},
                     {88, 'n', 2, true},
                     {100, 'd'},
                     {111, 'n'},
                     {118, 'n'},
                     {126, 'n'}},
                    {"CODIGO", "PRODUTO", "UNIDADE", "FORNECEDOR", "PR.COMPRA", "DATA ULT PRECO",
                     "QTDE", "EST. MIN.", "FALTA"});
        EXPECT_EQ(rows, 2u);
    }
}

TEST_F(SheetReports, QuantitiesAndDeletedItems) {
    std::vector<Item> items = stock();
    // The deleted item 2 splits the stock between the two reports: items 1 and 12 on the first,
    // item 2 alone on the second.
    items[1].excluido();
    put_stock(f.dir(), items);
    run_all(relqtest,
            selection_keys({}) + "1{ENTER}" + "NOTA UM{ENTER}{ENTER}NOTA TRES{ENTER}" + "I{ENTER}");
    expect_rows(10, {{5, 'c'}, {13, 't'}, {55, 't'}, {70, 'n'}},
                {"CODIGO", "PRODUTO", "UNIDADE", "QTDE."});
    EXPECT_EQ(rows, 2u);
    // The footnotes are the page footer's.
    EXPECT_EQ(book.sheets[0].meta.at("footer_l"), "NOTA UM\nNOTA TRES");

    // The jobs of the first report must go, because run_all accepts a single .xlsx and a single
    // .csv in the folder.
    for (const auto& e : fs::directory_iterator(f.file("impressos"))) fs::remove(e.path());
    run_all(relexest, selection_keys({}) + "I{ENTER}");
    expect_rows(10, {{5, 'c'}, {13, 't'}, {55, 't'}}, {"CODIGO", "PRODUTO", "UNIDADE"});
    EXPECT_EQ(rows, 1u);
}

TEST_F(SheetReports, SuppliersListWithItsCounts) {
    std::vector<Item> items = stock();
    // Items 2 and 13 now share a supplier, item 14 has its own, and items 1 and 12 have none. That
    // gives the two suppliers and the two products without one checked at the end.
    items.push_back(Item(13, "SAL").forn("MOINHO SUL ALIMENTOS"));
    items.push_back(Item(14, "OVOS").forn("GRANJA"));
    put_stock(f.dir(), items);
    run_all(relfoest, "1{ENTER}99{ENTER}22122026I{ENTER}");
    // The page prints the name with a dot leader; the cell is the name.
    const ReadSheet& s = book.sheets[0];
    // Checked cell by cell, since item_lines finds its lines by a numeric first column and this
    // report starts with a name.
    EXPECT_EQ(s.at(1, 1)->value, "FORNECEDOR");
    EXPECT_EQ(s.at(1, 2)->value, "QUANT. ITENS");
    EXPECT_EQ(s.at(2, 1)->value, "GRANJA");
    // The 20 letters and spaces of the supplier's name are cut to 18, in the sheet as on the page.
    EXPECT_EQ(s.at(3, 1)->value, "MOINHO SUL ALIMENT");
    EXPECT_EQ(trim(printed(1, 14, 26, 10)), "MOINHO SUL ALIMENT ..");
    EXPECT_EQ(s.at(3, 2)->type, 'n');
    EXPECT_EQ(s.at(3, 2)->value, trim(printed(1, 14, 48, 10)));
    EXPECT_EQ(s.at(5, 1)->value, "Quantidade de fornecedores:");
    EXPECT_EQ(s.at(5, 2)->value, "2");
    EXPECT_EQ(s.at(6, 1)->value, "Quantidade de produtos com fornecedores nao cadastrados:");
    EXPECT_EQ(s.at(6, 2)->value, "2");
    EXPECT_EQ(s.meta.at("header_l"), "PADARIA BOA VISTA\nCod. 1 ao Cod. 99");
    EXPECT_EQ(csv.at(2), (std::vector<std::string>{"MOINHO SUL ALIMENT", "2"}));
}

// The price list: one price by group with the wholesale line, and two prices.
TEST_F(SheetReports, PriceListOnePriceByGroupAndTwoPrices) {
    std::vector<Item> items = stock();
    // The weight of 5 and the division factor of 4 produce the wholesale figures checked below
    // from the price of 1234.5.
    items[0].grupo("DOCE").set(kEpeso, "5").set(kEfatd, "4");
    items[1].grupo("MASSA");
    items[2].grupo("DOCE");
    put_stock(f.dir(), items);
    {
        ProfileLoad l = load_profile(f.file(kProfileFile));
        ASSERT_TRUE(l.profile);
        // Saved before run_all, whose set_printer_format loads the profile and saves it again, so
        // the switch carries through all three formats.
        l.profile->usavendaatacado = "S";
        ASSERT_EQ(save_profile(f.file(kProfileFile), *l.profile), "");
    }
    // purchase price, one price, by group, 1 list, with header, no notes, no commission
    run_all(lisprest, kToExecutar + "{ENTER}" + "1" + "S" + "1{ENTER}" + "C" +
                          "{ENTER}{ENTER}{ENTER}" + "N" + "I{ENTER}");
    const ReadSheet& s = book.sheets[0];
    const std::vector<std::string> titles = {"GRUPO",     "CODIGO",     "PRODUTO", "COD.BARRAS",
                                             "PR.COMPRA", "UNIDADE",    "MEDIDA",  "PR.MEDIDA",
                                             "F.DIV",     "PR.UNITARIO"};
    for (size_t j = 0; j < titles.size(); ++j) EXPECT_EQ(s.at(1, int(j) + 1)->value, titles[j]);
    // By group, then code: DOCE 1, DOCE 12, MASSA 2; the group is a column.
    EXPECT_EQ(s.at(2, 1)->value, "DOCE");
    EXPECT_EQ(s.at(2, 2)->value, "1");
    EXPECT_EQ(s.at(3, 2)->value, "12");
    EXPECT_EQ(s.at(4, 1)->value, "MASSA");
    // The leading zero shows that the barcode was kept as text.
    EXPECT_EQ(s.at(4, 4)->value, "0789123456789");
    // The page's lines of item 1: its price, and the price per kilo and of one.
    const auto lines = item_lines(grid[0], 10, 5);
    ASSERT_EQ(lines.size(), 3u);
    expect_cell(s.at(2, 5), lines[0].at(70), {70, 'n', 2, true}, "price");
    EXPECT_EQ(s.at(2, 7)->value, "KG");
    // 1234.5 / 5 = 246.90 per kilo; the price of one, further down, is 1234.5 / 4 = 308.625,
    // printed with four decimals.
    EXPECT_EQ(printed_number(s.at(2, 8)->value, '.', {0, 'n', 2, true}), "246,90");
    EXPECT_EQ(printed_number(s.at(2, 9)->value, '.', {0, 'n'}), "4");
    EXPECT_EQ(printed_number(s.at(2, 10)->value, '.', {0, 'n', 4, true}), "308,6250");
    // The page prints these two prices on a line of their own under the item, while the sheet
    // keeps them in the item's own row. The texts are joined untrimmed, so the padding is checked
    // as well.
    const std::string wholesale_line = printed(1, 14, 37, 10) + printed(1, 14, 70, 10);
    EXPECT_EQ(wholesale_line, "   246,90   308,6250");
    EXPECT_EQ(s.at(3, 7), nullptr);  // no measure: blank cells
    EXPECT_EQ(s.at(3, 9), nullptr);

    for (const auto& e : fs::directory_iterator(f.file("impressos"))) fs::remove(e.path());
    // sale price 5 % up, two prices with 10 % more on credit, no group, header
    run_all(lisprest, selection_keys({.venda = true}) + "5{ENTER}" + "2" + "10{ENTER}" + "N" +
                          "1{ENTER}" + "C" + "{ENTER}{ENTER}{ENTER}" + "I{ENTER}");
    const ReadSheet& t = book.sheets[0];
    EXPECT_EQ(t.at(1, 3)->value, "PR.VISTA");
    EXPECT_EQ(t.at(1, 4)->value, "PR.PRAZO");
    const auto two = item_lines(grid[0], 10, 5);
    ASSERT_EQ(two.size(), 3u);
    for (size_t i = 0; i < two.size(); ++i) {
        expect_cell(t.at(int(i) + 2, 1), two[i].at(5), {5, 'c'}, "code");
        expect_cell(t.at(int(i) + 2, 3), two[i].at(56), {56, 'n', 2, true}, "cash");
        expect_cell(t.at(int(i) + 2, 4), two[i].at(70), {70, 'n', 2, true}, "credit");
    }
    // 1500 plus 5 % is 1575, and 10 % more on that is 1732.50: the credit rise applies to the
    // price already raised.
    EXPECT_EQ(printed_number(t.at(2, 3)->value, '.', {0, 'n', 2, true}), "1.575,00");
    EXPECT_EQ(printed_number(t.at(2, 4)->value, '.', {0, 'n', 2, true}), "1.732,50");
    // The header's reference code of the list percentage.
    EXPECT_EQ(t.meta.at("header_l"), "PADARIA BOA VISTA\nRef. YAX5P00");
}

// A folder that cannot be written is a printer not ready (125) for the
// error handler, and nothing is written; a report none of whose items
// passes is a sheet of its title row alone.
TEST_F(SheetReports, AFolderInTheWayGoesToTheHandlerAndNoItemsIsTheTitleRow) {
    put_stock(f.dir(), stock());  // no minimum set: no item is short
    set_printer_format(f, "xlsx");
    fs::remove_all(f.file("impressos"));
    // An ordinary file takes the folder's name, so no job can be written there. The unnamed stream
    // closes at the end of the statement, which leaves the file in place before the report starts.
    std::ofstream(f.file("impressos")) << "a file where the folder should be";
    std::vector<int> asked;
    {
        auto run = make_run(f.dir(), selection_keys({}) + "I{ENTER}", {}, &dumps);
        run->erros = [&](const ErrorReport& e) {
            asked.push_back(e.number);
            // The number is stored before the test, so the first call answers Retry and the second
            // Continue. The cause does not go away, so answering Retry each time would ask without
            // end.
            return asked.size() < 2 ? Outcome::Retry : Outcome::Continue;
        };
        EXPECT_NO_THROW(relmiest(*run)) << dumps.str();
    }
    EXPECT_EQ(asked, (std::vector<int>{125, 125}));
    // The name must be free again before the second run can write its job.
    fs::remove(f.file("impressos"));
    {
        auto run = make_run(f.dir(), selection_keys({}) + "I{ENTER}", {}, &dumps);
        EXPECT_NO_THROW(relmiest(*run)) << dumps.str();
    }
    auto x = jobs_with(f, ".xlsx");
    ASSERT_EQ(x.size(), 1u);
    ReadBook b = read_xlsx(x[0]);
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.sheets.at(0).max_row, 1);
    EXPECT_EQ(b.sheets.at(0).at(1, 1)->value, "CODIGO");
    EXPECT_EQ(b.sheets.at(0).at(1, 9)->value, "FALTA");
}

TEST_F(SheetReports, ItemSheetIsOneRowUnderItsLabels) {
    put_stock(f.dir(), stock());
    for (const char* format : {"xlsx", "csv"}) {
        set_printer_format(f, format);
        auto run = make_run(f.dir(), "{ENTER}", {}, &dumps);
        run->profile.empresa = "PADARIA BOA VISTA";
        run->item.yecodi = base::Decimal::of(2);
        // The name is given at a width of 40, padded with spaces; the cell checked below must hold
        // it without the padding.
        run->item.yenome = base::pad_right("FARINHA DE TRIGO", 40);
        run->item.yecodb = "0789123456789";
        run->item.yeprco = *base::Decimal::parse("1234.5", '.');
        run->item.yedtco = *base::Date::ymd(2026, 12, 1);
        run->item.yeqtde = base::Decimal::of(10);
        EXPECT_NO_THROW(IMPRPRODUTO(*run)) << dumps.str();
    }
    auto x = jobs_with(f, ".xlsx");
    ASSERT_EQ(x.size(), 1u);
    ReadBook b = read_xlsx(x[0]);
    ASSERT_EQ(b.error, "");
    const ReadSheet& s = b.sheets.at(0);
    EXPECT_EQ(s.meta.at("header_c"), "* FICHA DE PRODUTO *");
    // Pairs each label of row 1 with the cell under it, so the checks do not depend on the order
    // of the columns. A label whose value is blank maps to a null pointer.
    std::map<std::string, const ReadCell*> by_label;
    for (int c = 1; c <= s.max_col; ++c)
        if (const ReadCell* t = s.at(1, c)) by_label.emplace(t->value, s.at(2, c));
    ASSERT_TRUE(by_label.count("Codigo"));
    EXPECT_EQ(by_label["Codigo"]->type, 's');
    EXPECT_EQ(by_label["Codigo"]->value, "2");
    EXPECT_EQ(by_label["Codigo Barras"]->value, "0789123456789");
    EXPECT_EQ(by_label["Produto"]->value, "FARINHA DE TRIGO");
    EXPECT_EQ(by_label["Preco de compra"]->type, 'n');
    EXPECT_EQ(by_label["Preco de compra"]->format, "#,##0.00");
    // The cell holds the plain number; the thousands mark and the second decimal come from its
    // format.
    EXPECT_EQ(by_label["Preco de compra"]->value, "1234.5");
    EXPECT_EQ(by_label["Data ult. preco"]->type, 'd');
    EXPECT_EQ(by_label["Quantidade"]->value, "10");
    auto c = jobs_with(f, ".csv");
    ASSERT_EQ(c.size(), 1u);
    auto lines_csv = csv_rows(file_bytes(c[0]));
    // One line of labels and one of values, with no blank line or totals after them.
    ASSERT_EQ(lines_csv.size(), 2u);
    EXPECT_EQ(lines_csv[0].at(0), "Codigo");
    EXPECT_EQ(lines_csv[1].at(0), "2");
}

}  // namespace
