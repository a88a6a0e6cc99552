// The printed-page conventions every report shares: the page-table row of a
// report (body font, rows by paper, where its titles and first item stand),
// its columns as data, the number formats, the standard page heading, the
// page-full rule, footnote lines and the end of a print run.
//
// A report states its columns once and hands the printer rows of values
// (item lines, and the lines after them: totals, counts, notes). The page
// printer lays them out on the grid; a spreadsheet printer (print/sheet.h)
// writes each as a row of typed cells under the column titles, and leaves
// out what only a page has (headings, page numbers, footnote positions).
// No report says which of the two it writes to.
//
// The page is a grid of Courier New cells (print::Printout). Rows count
// from 0 at the top in lines of the current size; the heading is in 10
// points and the body in the report's body font, so "row 10" of the body is
// ten body-font lines from the top of the page.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/date.h"
#include "base/decimal.h"
#include "print/printer.h"
#include "print/printout.h"
#include "print/sheet.h"
#include "run/run.h"
#include "xbase/table.h"

namespace est {

// ---- number and date forms -----------------------------------------------------
// How a value is printed in its field. Numbers are right-aligned with a
// decimal comma; a number too wide for its field prints as asterisks.
enum class Form : uint8_t {
    Text,       // the text cut or padded to the width
    Whole,      // whole number, no separators (quantities, page number)
    Code,       // a code: printed as Whole; a text cell on a spreadsheet
    Leader,     // text, one blank and dots to the width ("MOINHO SUL ....")
    Price,      // 9 wide: 12.345,67
    Value,      // 12 wide: 1.234.567,89
    Percent,    // 6 wide: 100,00
    UnitPrice,  // 11 wide: 12.345,6789
    ShortDate,  // dd/mm/yy (dates inside the body)
    LongDate,   // dd/mm/yyyy (dates of the heading)
};
// The width a form always has (0 for Text and Whole, whose width is given).
int form_width(Form form);

using CellValue = std::variant<std::string, base::Decimal, base::Date>;
// `value` printed in `form`; `width` for Text and Whole (others: their own).
std::string format_value(const CellValue& value, Form form, int width = 0);
std::string fmt_whole(const base::Decimal& v, int width);
std::string fmt_price(const base::Decimal& v);
std::string fmt_value(const base::Decimal& v);
std::string fmt_percent(const base::Decimal& v);
std::string fmt_unit_price(const base::Decimal& v);

// ---- columns ---------------------------------------------------------------------
// One column of a report: where it starts, its title (on the page's title
// row, and optionally a second one on the row above it), its width and form,
// and the value of an item. The value reads the item work variables (after
// LEREGESTOQ) or the record itself.
struct Column {
    int col = 0;
    std::string title;
    Form form = Form::Text;
    int width = 0;  // Text and Whole; the other forms have their own width
    std::function<CellValue(const Run&, const xbase::Table&)> value;
    std::string title_above = {};  // on the title row - 1 ("" none)
};

// An item line's values, one a column of the report, in column order (a
// column without `value`: an empty text).
using Row = std::vector<CellValue>;

// A cell of a line after the items (totals, counts, notes): printed at
// `col` in `form`; on a spreadsheet under the report's column `column` (-1:
// not there), the cells of one column joined as text. `sum`: the value is the
// sum of that column over the item lines printed.
struct SummaryCell {
    int col = 0;
    CellValue value;
    Form form = Form::Text;
    int width = 0;
    int column = -1;
    bool sum = false;
};

// The spreadsheet columns of a report's columns: a title printed on the row
// above belongs to every column whose title starts under it ("MES  0" over
// "E" and "S").
std::vector<print::SheetColumn> sheet_columns(const std::vector<Column>& columns);

// Where the item's code, name and unit are taken from: the item work
// variables (a report that reads each item, LEREGESTOQ) or the record itself.
enum class ItemFrom { WorkVariables, Record };
// The columns that open four reports' lines, "CODIGO", "PRODUTO" (40) and
// "UNIDADE" (12), at the columns given, followed by `rest`.
std::vector<Column> code_name_unit(int code_col, int name_col, int unit_col, ItemFrom from,
                                   std::vector<Column> rest = {});

// The column of the price the selection chose (`xqualpreco`): the sale price
// under " PR.VENDA" for "Venda", else the purchase price under "PR.COMPRA".
Column selected_price_column(const Run& r, int col);

// ---- the page-table row of a report ------------------------------------------------
struct PageSpec {
    double body_font = 7;
    int base_rows = 94;   // body rows on Letter paper
    int a4_addition = 7;  // added on A4
    int title_row = 10;   // the (last) row of the column titles, in body-font lines
    int first_item_row = 12;
    // The page is full when the body row reaches the page's rows less this
    // (the price list keeps its last rows for the footnote lines: 4).
    int full_before = 0;
    // The body font on A4 paper where it differs (the price list's 11 points).
    double a4_body_font = 0;
    // The rows' pitch in ems of their size: the grid's standard pitch, or 1
    // where the rows are lines of their size in points (the blank
    // registration form's lines of 11 points).
    double row_em = print::kRowEm;
    // What a page prints in, so that the grid is placed inside the chosen
    // printer's margins: from row `ink_top_row` of `ink_top_size` points (the
    // standard heading's company name, row 2 of 10 points) down to
    // `rows_below` body rows under the page's last body row (footnote lines),
    // and from column 0 to the end of the columns, or to `ink_columns`
    // columns of the body font when given, and at least the heading's 91
    // columns of 10 points.
    int ink_top_row = 2;
    double ink_top_size = 10;
    int rows_below = 0;
    int ink_columns = 0;
};
// The page's body rows on `paper`: Letter the base, A4 base plus addition,
// any other size the base.
int page_rows(const PageSpec& page, const print::Paper& paper);

// ---- questions and the printer -------------------------------------------------------
// The confirmation "Tecle I para imprimir, C para cancelar " at (row, col),
// asked until I or C, then the printer choice. nullopt for "C" or a
// cancelled choice.
std::optional<print::PrinterInfo> confirm_and_choose_printer(Run& run, int row, int col = 1);
// "Quantas listas deseja " (0 to 99) at (row, col); 0 means print nothing.
int ask_copies(Run& run, int row, int col = 1);
// A question of parts, the highlighted ones in the highlight colour, at
// (row, col), and a one-character answer (upper case) asked again until it
// is one of `allowed`; a blank in `allowed` accepts Enter alone (" ").
struct QuestionPart {
    std::string text;
    bool highlighted = false;
};
std::string ask_highlighted(Run& run, int row, const std::vector<QuestionPart>& question,
                            const std::string& allowed, int col = 1);
// "Opcional - Observacoes para o rodape das listas:" on `row` and three
// 50-character fields below it, filled in one pass.
std::array<std::string, 3> ask_footnotes(Run& run, int row, int col = 1);

// ---- the job's name ----------------------------------------------------------------------
// A print job's name from a report's title: "* RELATORIO DE ESTOQUE *"
// becomes "Relatorio de Estoque" (the words capitalised, the small ones in
// lower case).
std::string job_title(std::string_view title);
// After printing: the message line on `row` names the jobs of the run and
// where they went ("Impresso em Arquivo PDF: 0002 Relatorio de Estoque
// 2027-01-04.pdf", "Impresso em Laser: trabalho 17"), for a few seconds or
// until a key. Nothing when nothing was printed.
void announce_jobs(Run& run, const std::string& printer, const std::vector<std::string>& jobs,
                   int row);

// ---- one print run ---------------------------------------------------------------------
// The pages of one copy of a report: the standard heading, the column titles,
// item lines from the columns, the page-full rule and the end of the job.
// Each page goes to the printer's job as soon as the next one begins (the
// job is started with the first finished page), so a report of any length
// holds one page at a time; keep_pages() keeps them instead, send_pages_to()
// hands them elsewhere (a preview).
class ReportPrinter {
  public:
    // `preview`: pages for the screen's preview, whatever kind `printer` is.
    ReportPrinter(Run& run, std::string title, PageSpec page, std::vector<Column> columns,
                  print::PrinterInfo printer, bool preview = false);
    ~ReportPrinter();
    ReportPrinter(const ReportPrinter&) = delete;
    ReportPrinter& operator=(const ReportPrinter&) = delete;

    Run& run() { return run_; }
    const PageSpec& page() const { return page_; }
    int rows_per_page() const { return rows_; }
    const print::PrinterInfo& printer() const { return printer_; }
    print::Printout& out() { return out_; }

    // A new copy: page number 0, body row 0, nothing printed yet. On a
    // spreadsheet printer the copy's job is opened (through the error
    // handler): ready() is false when the handler gave it up.
    void begin_copy();
    // The copies begun from now on keep their pages in out().document()
    // and send nothing to the printer (end_copy() only ends the last page).
    void keep_pages() { keep_ = true; }
    // The copies begun from now on hand their pages to `pages` (a preview's
    // spool) instead of the printer; end_copy() hands on the last one.
    void send_pages_to(print::PageSink* pages) { to_ = pages; }
    bool ready() const;
    // The heading's lines of the report's own for a printer without pages
    // (the standard heading's supplier line when not given) and its date of
    // issue (the selection's when not given); before begin_copy.
    void set_sheet_heading(std::string note, base::Date issued);
    // A page must begin before the next item (body row below 4).
    bool page_due() const { return row_ < 4; }
    // The standard page heading, then the body font and the column titles;
    // the body row becomes the first item row.
    void heading();
    // The 10-point heading rows only (rows 2 to 6), for reports that print
    // their own titles below it.
    void heading_rows();
    // The top of a page of a report with a heading of its own (the
    // suppliers list): ends the previous page (not before the first), adds 1
    // to the page number, sets 10 points and prints rows 2, 4 and 5 of the
    // standard heading (company, page number, title). The rest is the
    // report's.
    void page_top();
    // The column titles on the title row (and the row above), in the body font.
    void column_titles();
    // The item's columns on the current body row (the row does not move). A
    // field that would run into the next column's first cell is cut there.
    void item_line(const xbase::Table& item);
    // The values of the columns for `item`.
    Row row_of(const xbase::Table& item) const;
    // An item line of values: laid out by `lay_out` when given, else put
    // in the columns' places on the current body row as item_line does.
    void item(const Row& values);
    // The report's own layout of an item line on the page (the price list's
    // two-line items); it moves the body row itself.
    std::function<void(ReportPrinter&, const Row&)> lay_out;
    // The values in the columns' places on the current body row (the
    // columns past the row's end are left out).
    void place(const Row& values);
    // A line after the items on the current body row (the row does not move).
    void summary_line(const std::vector<SummaryCell>& cells);
    // Text on the current body row / on a given row, in the current font.
    void say(int col, std::string_view text) { say_at(row_, col, text); }
    void say_at(int row, int col, std::string_view text);
    // The font size of what is said next.
    void set_font(double points);
    // Moves the body row down; when it reaches the page's rows (less
    // `full_before`) the page is full: the row becomes 3 and the next item
    // begins a new page.
    // `on_full` runs first when given (footnotes at the foot of the page).
    // Returns true when the page became full.
    bool next_row(int rows = 1);
    std::function<void(ReportPrinter&)> on_full;
    int row() const { return row_; }
    void set_row(int row) { row_ = row; }
    int page_number() const { return page_number_; }
    // For a heading of the report's own: adds 1 to the page number and
    // returns it. Nothing is ejected: the page begins when the heading is
    // printed above the last printed row of the page before.
    int count_page() { return ++page_number_; }
    // Anything printed in this copy.
    bool printed() const { return sheet_mode_ ? started_ : out_.page_count() > 0; }
    // The three footnote lines at column 10 on rows first_row .. first_row+2
    // (blank lines included: they keep their rows).
    void footnotes(const std::array<std::string, 3>& lines, int first_row);
    // Ends the copy: when anything was printed the job goes to the printer
    // (through the error handler), named `job_title` (by default from the
    // report's title). False when the handler abandoned it.
    bool end_copy();
    std::string job_title;
    // The jobs printed so far, as the printer calls them.
    const std::vector<std::string>& jobs() const { return jobs_; }

    // Where the grid stands on this printer's paper (inside its margins).
    const print::GridPlacement& placement() const { return placement_; }

  private:
    print::GridPlacement grid_placement() const;
    // A finished page: to the job, started with the first page.
    void to_printer(print::Page page);
    struct ToPrinter final : print::PageSink {
        ReportPrinter* printer;
        explicit ToPrinter(ReportPrinter* p) : printer(p) {}
        void page(print::Page page) override { printer->to_printer(std::move(page)); }
    };
    bool pages() const { return !sheet_mode_; }

    Run& run_;
    std::string title_;
    PageSpec page_;
    std::vector<Column> columns_;
    print::PrinterInfo printer_;
    int rows_;
    print::GridPlacement placement_;
    print::Printout out_;
    int page_number_ = 0;
    int row_ = 0;
    bool keep_ = false;
    print::PageSink* to_ = nullptr;
    ToPrinter sink_{this};
    std::unique_ptr<print::Job> job_;
    bool abandoned_ = false;  // the job could not be started: the copy prints nothing
    std::vector<std::string> jobs_;
    // A spreadsheet printer: rows go to `sheet_`, pages nowhere.
    bool sheet_mode_ = false;
    bool started_ = false;  // anything due in this copy (a heading, a row)
    bool gave_up_ = false;  // the copy's job could not be opened
    std::string sheet_note_;
    base::Date sheet_issued_;
    bool sheet_heading_set_ = false;
    std::unique_ptr<print::SheetJob> sheet_;
    std::vector<print::SheetValue> sheet_row_;  // filled again for each item line
};

}  // namespace est
