// The preview model: each page of a document as a grid of character cells
// that a screen can draw and page through. It knows nothing of terminals;
// cells hold Unicode code points (text comes from Windows-1252, bars and
// boxes are block and box-drawing characters).
//
// Reports: the text grid of the page's smallest font size; each run starts
// at the cell under its first character and its characters follow one a
// cell, so a larger heading stays readable instead of spreading out.
// Labels: the sheet at 2 mm x 4 mm a cell, each label position outlined,
// its text clipped to the label, bars as block characters (a cell mostly
// covered by bars is a full block, partly covered a half block), the
// picture as shading.
#pragma once

#include <string>
#include <vector>

#include "print/page.h"

namespace print {

struct PreviewPage {
    int rows = 0, columns = 0;
    std::vector<char32_t> cells;  // rows x columns, row after row
    // Where the grid lies on the paper: the point under the top left of
    // cell (0, 0), and the size of a cell, in points (a label's inside is
    // fitted to its outline, so there a cell's contents lie only roughly on
    // this grid).
    double x_pt = 0, y_pt = 0, cell_w_pt = 0, cell_h_pt = 0;

    char32_t at(int row, int column) const { return cells[row * columns + column]; }
    // One row as UTF-8, trailing blanks removed.
    std::string line(int row) const;
};

struct Preview {
    bool labels = false;
    std::vector<PreviewPage> pages;
};

Preview build_preview(const Document& doc);
// The preview of page `index` (from 0) alone: a screen builds the page it
// shows, not all of them.
PreviewPage preview_page(const Document& doc, size_t index);

}  // namespace print
