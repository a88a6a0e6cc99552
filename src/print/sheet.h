// Spreadsheet jobs of a file printer: a report as a table of typed cells
// instead of pages. The report's column titles are the first row, each item
// line of the report one row below it, and the lines the report prints after
// its items (totals, counts, notes) follow after one blank row, so a sort
// of the data region leaves them alone.
//
// Two formats:
//  - .xlsx (Office Open XML), written by libxlsxwriter in its constant-memory
//    mode: each row goes to a temporary file as it comes, so a million rows
//    take no more memory than ten. The first row is frozen and carries an
//    auto filter; text is text (codes keep their leading zeros), numbers
//    are numbers shown with the report's decimals ("#,##0.00", which a
//    Brazilian spreadsheet shows as 1.234,56), dates are dates
//    (dd/mm/yyyy or dd/mm/yy). Numbers keep their exact value, the display
//    rounds: a sum of the cells is the sum the report prints. A total the
//    report prints as the sum of a column is a SUM formula over that column
//    with the report's total as its value. Title, company and date of issue
//    stand in the page header (and in the document's properties), the
//    report's footnote lines in the page footer. A sheet holds 1,048,576
//    rows; past that the rows go on in a second sheet (and a third ...),
//    each with the title row again.
//  - .csv as Brazilian spreadsheets read it: UTF-8 with a byte-order mark,
//    ';' between fields, CRLF line ends, text in double quotes (a quote
//    doubled), numbers with a decimal comma and the report's decimals (no
//    thousands separator, which would be read as text), dates dd/mm/yyyy;
//    the title row first. A CSV has no header, footer or formulas: the
//    totals are values.
//
// Text comes in Windows-1252, as everywhere in the program; trailing blanks
// (a field's padding) are dropped and control characters become blanks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/date.h"
#include "base/decimal.h"
#include "base/status.h"
#include "print/printer.h"

namespace print {

enum class SheetKind : uint8_t { Text, Number, Date };

struct SheetColumn {
    std::string title;  // Windows-1252
    SheetKind kind = SheetKind::Text;
    int decimals = 0;         // Number: places shown
    bool thousands = false;   // Number: a separator between thousands
    bool short_date = false;  // Date: dd/mm/yy instead of dd/mm/yyyy
};

// A cell's value: blank, text, number or date. An empty date is blank.
using SheetValue = std::variant<std::monostate, std::string, base::Decimal, base::Date>;

// A cell of a line below the items.
struct SheetCell {
    size_t column = 0;
    SheetValue value;
    // The value is the sum of the column's item cells: written as a SUM
    // formula over them (with `value` as its result) when there are any.
    bool sum = false;
};

struct SheetSpec {
    std::string title;  // "* RELATORIO DE ESTOQUE *"
    std::string
        job_title;  // UTF-8, for the job file's name ("Relatorio de Estoque"; "" the printer's)
    std::string company;  // the installation's company name
    base::Date issued;    // the date of issue
    std::string note;     // a line of the heading of the report's own ("Fornecedor: ...")
    std::vector<SheetColumn> columns;
};

// The largest number of rows of one sheet (the title row included).
inline constexpr uint32_t kSheetRows = 1048576;

class SheetJob {
  public:
    virtual ~SheetJob() = default;
    // One item line, a value per column (missing ones blank). Rows after a
    // summary line are not taken. The values are copied: a caller may fill
    // the same vector again for its next row.
    virtual void row(const std::vector<SheetValue>& values) = 0;
    // A line below the items.
    virtual void summary(const std::vector<SheetCell>& cells) = 0;
    // The report's footnote lines (.xlsx: the page footer; .csv: none).
    virtual void footer(const std::vector<std::string>& lines) = 0;
    // Item lines so far.
    virtual uint64_t rows() const = 0;
    // Writes the file out and gives it its job number (`path`: its name).
    // The first failure on the way, if any: then no job stands in the folder.
    virtual base::Status finish(std::string* path = nullptr) = 0;
};

// A short table made whole in memory (the item sheet): its rows at once.
struct SheetData {
    SheetSpec spec;
    std::vector<std::vector<SheetValue>> rows;
};

// A job on the file printer `printer` (its format Xlsx or Csv).
base::Result<std::unique_ptr<SheetJob>> open_sheet_job(const FilePrinter& printer,
                                                       const SheetSpec& spec);

// ---- shared by the two writers ----------------------------------------------------

// A cell's text as the writers put it: UTF-8, trailing blanks dropped,
// control characters as blanks.
std::string sheet_text(std::string_view cp1252);
// The same into `out` (replacing what it held), reusing its storage.
void sheet_text_to(std::string& out, std::string_view cp1252);
// A column title: blanks at both ends dropped, runs of blanks as one.
std::string sheet_title(std::string_view cp1252);

}  // namespace print
