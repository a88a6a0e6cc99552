// Label layouts: the data files that say how a stock of labels is cut and
// what goes on each label. The format is written up in doc/label-layout.md;
// in short, one statement a line, '#' starts a comment, lengths in
// millimetres with a decimal point, font sizes in points:
//
//   layout TEMPETI8
//   page 215.9 279.4          paper (one sheet, or one row of a continuous form)
//   label 66.675 25.4         label width and height
//   grid 3 10                 labels across and down on a page
//   first 4.763 12.7          left and top edge of the first label
//   pitch 69.85 25.4          from one label's left (top) edge to the next one's
//   order across              position 1, 2, 3 ... run across, then down (or "down")
//   corner 1.588              corner radius (the preview and the docs; not printed)
//   text xnomep 2 8.2 7 40 1  field, x, y, size, characters a line, lines
//   price xprecv right 1.5 11 the field as "R$ 1.234,56" when the price is asked
//   bars wwbarras 4 14.5 0.26 9          a field holding a bar pattern
//   bars code128(xcodig) 4 14.5 0.26 9   an encoder over a field
//   picture 2 1.5 18 6        the company picture, fitted in the box
//
// Element positions are from the label's top-left corner; x may be
// "center" or "right" (2 mm from the label's right edge) instead of a number.
// Parsing is a pure function of the bytes; every fault is reported with its
// line number.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace print {

enum class FillOrder { Across, Down };
enum class Align { Left, Center, Right };
enum class ElementKind { Text, Price, Bars, Picture };

struct LayoutElement {
    ElementKind kind = ElementKind::Text;
    std::string field;    // text, price, bars: the row field (lower case)
    std::string encoder;  // bars: the encoder over `field`; empty when `field` holds a pattern
    Align align = Align::Left;
    double x = 0, y = 0;                // mm from the label's corner (x unused unless Left)
    double size = 8;                    // text, price: points
    int width = 0;                      // text: characters a line (0: as many as fit the label)
    int lines = 1;                      // text
    double module = 0.33, height = 10;  // bars: module width and bar height, mm
    double w = 0, h = 0;                // picture box, mm

    friend bool operator==(const LayoutElement&, const LayoutElement&) = default;
};

struct Layout {
    std::string name;
    double page_w = 0, page_h = 0;
    double label_w = 0, label_h = 0;
    int across = 1, down = 1;
    double first_x = 0, first_y = 0;
    double pitch_x = 0, pitch_y = 0;
    FillOrder order = FillOrder::Across;
    double corner = 0;
    std::vector<LayoutElement> elements;

    int per_page() const { return across * down; }
    friend bool operator==(const Layout&, const Layout&) = default;
};

// Reads a layout file's text. Corruption with "line N: ..." for a fault.
base::Result<Layout> parse_layout(std::string_view text);
// The layout as text parse_layout reads back to an equal layout.
std::string format_layout(const Layout& layout);

// The file of layout `name` in `folder`: "<folder>/<NAME>.LAY".
std::string layout_path(const std::string& folder, const std::string& name);
// Reads and parses it (NotFound when missing).
base::Result<Layout> load_layout(const std::string& folder, const std::string& name);

}  // namespace print
