// One print run of a report: the standard page heading, the column titles,
// item lines from the columns, the page-full rule, footnote lines and the
// end of the job; the job's name.
//
// A report states its columns once (reports/colunas.h) and hands the
// printer rows of values (item lines, and the lines after them: totals,
// counts, notes). The page printer lays them out on the grid of its
// page-table row (reports/folha.h); a spreadsheet printer (print/sheet.h)
// writes each as a row of typed cells under the column titles, and leaves
// out what only a page has (headings, page numbers, footnote positions).
// No report says which of the two it writes to.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "print/printer.h"
#include "print/printout.h"
#include "print/sheet.h"
#include "reports/colunas.h"
#include "reports/folha.h"
#include "reports/formas.h"
#include "run/run.h"
#include "xbase/table.h"

namespace est {

// A print job's name from a report's title: "* RELATORIO DE ESTOQUE *"
// becomes "Relatorio de Estoque" (the words capitalised, the small ones in
// lower case).
std::string job_title(std::string_view title);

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
    // place() of values the line may take its texts from: a text that
    // already has its column's width is moved, not copied.
    void place_taking(Row& values);
    // The formatted fields in the columns' places (see place()).
    void lay_down(std::vector<std::string>& texts);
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
