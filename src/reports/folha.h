// The page-table row of a report: its body font, its body rows by paper,
// where its titles and first item stand, when its page is full and what
// part of the paper it prints in.
//
// The page is a grid of Courier New cells (print::Printout). Rows count
// from 0 at the top in lines of the current size; the heading is in 10
// points and the body in the report's body font, so "row 10" of the body is
// ten body-font lines from the top of the page.
#pragma once

#include "print/page.h"

namespace est {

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

}  // namespace est
