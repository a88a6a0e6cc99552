// One item report from start to end: the selection loop, the report screen
// with the summary, the report's own questions, the confirmation and the
// printer, the items of the work copy (or of ESTOQUE) in the selected order
// through the selection filter and the report's own filter, the standard
// heading, item lines from the columns, the page-full rule, copies, and the
// end of the run. A report states only what is its own (see doc/reports.md).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "reports/pagina.h"
#include "reports/progress.h"
#include "run/run.h"
#include "xbase/table.h"

namespace est {

// Rows of the main screen window a report function uses: its questions
// start on kQuestionRow, the confirmation stands on kConfirmRow, the
// progress line on kProgressRow.
inline constexpr int kQuestionRow = 9;
inline constexpr int kConfirmRow = 20;
inline constexpr int kProgressRow = 22;

enum class ItemSource {
    WorkCopy,        // TMPESTOQUE with INDTMPCODI and INDTMPNOME
    WorkCopyGroups,  // TMPESTOQUE with the group indexes too (the price list)
    Estoque,         // ESTOQUE itself by INDECODI or INDENOME, deleted items hidden
    EstoqueDeleted,  // ESTOQUE itself with deleted items visible (for this run only)
};

struct ItemReport {
    std::string descoper;  // the function's title: "EMISSAO DE RELATORIO DE ESTOQUE"
    std::string title;     // the page heading's title: "* RELATORIO DE ESTOQUE *"
    PageSpec page;
    std::vector<Column> columns;
    bool show_price = true;  // the summary's price part (exppreco)
    ItemSource source = ItemSource::WorkCopy;
    // WorkCopyGroups: read by group then code or name (INDTMPGRUC/INDTMPGRUN).
    bool by_group = false;
    // The item work variables are filled (LEREGESTOQ) for each item that passed.
    bool read_item = true;
    int rows_per_item = 1;
    int copies = 1;  // each copy a complete run and its own print job
    // The lines of a heading of the report's own, for a printer without
    // pages ("": the standard heading's supplier line).
    std::string sheet_note;
    // The confirmation's row: below the last question (the price list has
    // more questions than rows kQuestionRow to kConfirmRow - 1 hold).
    int confirm_row = kConfirmRow;

    // The report's own questions after the summary (rows from kQuestionRow);
    // false goes back to the menu without printing. They may set `copies`
    // and anything the hooks below capture.
    std::function<bool(Run&, ItemReport&)> questions;
    // The report's own tests, after the selection filter passed.
    std::function<bool(const Run&, const xbase::Table&)> filter;
    // Runs at the start of each copy (reset totals ...).
    std::function<void(ReportPrinter&)> begin_copy;
    // Instead of the standard heading when a page is due.
    std::function<void(ReportPrinter&)> heading;
    // Instead of "item line, then next_row(rows_per_item)": hands the item
    // to the printer itself (item_line, summary_line ...) and moves the row,
    // or leaves it out. The heading was printed when it was due.
    std::function<void(ReportPrinter&, const xbase::Table&)> print_item;
    // The report's own page layout of an item line (ReportPrinter::lay_out).
    std::function<void(ReportPrinter&, const Row&)> lay_out;
    // When the page-full rule fires, before the row becomes 3 (footnotes).
    std::function<void(ReportPrinter&)> on_full;
    // After the last item of a copy in which something was printed (totals,
    // footnotes of the last page).
    std::function<void(ReportPrinter&)> after_last;
};

// Runs the report to its end and leaves the main screen window.
void run_item_report(Run& run, ItemReport& report);

// One copy of the report's pages over `items` from its first record: the
// copy begun, each item that passes the selection and the report's filter
// read (LEREGESTOQ) and printed after the heading when a page is due, and
// the closing after the last. The printer's end of the copy is the caller's.
void print_report_copy(Run& run, ItemReport& report, ReportPrinter& printer, xbase::Table& items,
                       Progress* progress);

// The parts of run_item_report for reports that drive the steps themselves:
// the selection loop and the report screen (false: cancelled) ...
bool start_report(Run& run, const std::string& descoper, bool show_price = true);
// ... and the way out (progress line gone, switches released, window left).
void leave_report(Run& run);
// The items of `source` opened in the selection's order; nullptr when the
// error handler said continue.
std::unique_ptr<xbase::Table> open_items(Run& run, ItemSource source, bool by_group,
                                         Progress* progress);

}  // namespace est
