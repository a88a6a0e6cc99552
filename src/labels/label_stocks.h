// The label stocks: one row for each choice of the label type picker
// (opcetiq4), in the picker's order. A row says what the picker shows
// (caption, picture), what the choice leaves in qualetiq and etiqext, which
// layout prints the stock and which position picker asks the first label
// of a part-used sheet. How many labels a page holds, across and down, is
// the grid of the stock's standard layout (print/layouts.h): the position
// pickers and the blank rows put ahead of a print count the positions that
// layout fills, so the two cannot disagree.
#pragma once

#include <span>
#include <string>

namespace est {

enum class PositionPicker {
    None,      // continuous forms and rolls: printing starts at the first label
    Etijtset,  // type "J"
    Etiptset,  // type "P"
    Etif5160,  // type "8"
};

struct LabelStock {
    const char* qualetiq;  // the type, one character
    const char* caption;   // the option's caption on the type picker (UTF-8)
    const char* etiqext;   // the description the choice leaves in etiqext
    const char* picture;   // the stock's picture, a file of the working folder
    const char* layout;    // the layout that prints it
    PositionPicker picker;
    int across = 0, down = 0;  // labels on a page, from the layout's grid

    bool sheet() const { return picker != PositionPicker::None; }
    // Positions a sheet offers the position picker; 0 for the continuous stocks.
    int positions() const { return sheet() ? across * down : 0; }
};

// The six stocks in the type picker's order.
std::span<const LabelStock> label_stocks();
// The stock of a type; nullptr for "0" (cancelled) and unknown types.
const LabelStock* find_label_stock(const std::string& qualetiq);
// The sheet stock a position picker serves.
const LabelStock& stock_of_picker(PositionPicker picker);

// The layout of a label type ("TEMPETAD" for "S" and "A" ...); "" for "0"
// and unknown types.
std::string layout_of_type(const std::string& qualetiq);
// The number of positions on a sheet type ("J" 16, "P" 65, "8" 30); 0 for
// the continuous stocks.
int positions_of_type(const std::string& qualetiq);

}  // namespace est
