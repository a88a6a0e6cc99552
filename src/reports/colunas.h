// A report's columns as data: where each starts, its titles, its form and
// the value of an item; the item line's values, the cells of the lines
// after the items, and the columns a spreadsheet printer writes under.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "print/sheet.h"
#include "reports/formas.h"
#include "run/run.h"
#include "xbase/table.h"

namespace est {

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

}  // namespace est
