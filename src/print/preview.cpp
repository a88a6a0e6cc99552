/*
 * Turns pages into grids of characters that show roughly where things will print. Report pages
 * take their cells from the smallest text size on the page, while label pages use fixed cells in
 * millimetres and draw each label's outline. Both ways write through Grid::put(), which drops
 * whatever falls outside the grid, and share text_run() and bars(). What is written later replaces
 * what stood on a cell, so the drawing order matters. PreviewPage::line() then gives a row as
 * UTF-8.
 */
#include "print/preview.h"

#include <algorithm>
#include <cmath>

#include "base/cp1252.h"

namespace print {

namespace {

// Label cells don't depend on the text size. Paper 25 mm high gets 7 rows, 25 / 4 rounded up.
constexpr double kLabelCellW = 2, kLabelCellH = 4;  // mm
constexpr int kMaxCells = 4000;                     // a side, against absurd paper

constexpr char32_t kFull = U'\u2588', kHalf = U'\u258C', kShade = U'\u2592';
constexpr char32_t kH = U'\u2500', kV = U'\u2502', kTL = U'\u250C', kTR = U'\u2510',
                   kBL = U'\u2514', kBR = U'\u2518';

// Writes into a page it doesn't own. The range test sits here, so callers may pass places left of,
// above or beyond the grid.
struct Grid {
    PreviewPage& p;
    void put(int r, int c, char32_t ch) {
        if (r >= 0 && c >= 0 && r < p.rows && c < p.columns) p.cells[r * p.columns + c] = ch;
    }
};

// Puts one character a cell from column `c`, whatever the run's size; `max_c` is the last column
// it may use. Bytes below 0x20 become blanks, and these are written even when `blanks_ink` is
// false.
void text_run(Grid& g, const TextRun& t, int r, int c, int max_c, bool blanks_ink = true) {
    for (size_t i = 0; i < t.text.size(); ++i) {
        int col = c + static_cast<int>(i);
        if (col > max_c) break;
        auto b = static_cast<unsigned char>(t.text[i]);
        // On a report page a blank inks nothing: it leaves what another run
        // put on its cell (a field whose blanks stand over the field before).
        if (b == ' ' && !blanks_ink) continue;
        g.put(r, col, b < 0x20 ? U' ' : base::code_point(b));
    }
}

// Adds up how much of each cell column is covered by bars and picks a sign from the share. The
// position, module, cell size and origin must share one unit: points for reports, cells for
// labels.
void bars(Grid& g, const Bars& b, double cw, double ch, double ox, double oy) {
    // Coverage of each cell column by bars, in points.
    double total = pattern_modules(b.pattern) * b.module;
    // Covers an empty pattern as well as the -1 that pattern_modules() gives for a bad letter.
    if (total <= 0) return;
    int c0 = static_cast<int>(std::floor((b.x - ox) / cw));
    int c1 = static_cast<int>(std::ceil((b.x + total - ox) / cw));
    if (c1 - c0 > kMaxCells) return;
    std::vector<double> cover(static_cast<size_t>(std::max(0, c1 - c0)), 0.0);
    double x = b.x;
    for (char l : b.pattern) {
        double w = pattern_modules(std::string(1, l)) * b.module;
        if (l >= 'A' && l <= 'Z') {
            for (int c = c0; c < c1; ++c) {
                // The overlap of this bar with cell c, in the same unit; it is positive only where
                // they meet.
                double a = std::max(x, ox + c * cw), e = std::min(x + w, ox + (c + 1) * cw);
                if (e > a) cover[c - c0] += e - a;
            }
        }
        x += w;
    }
    // Both edges go to the nearest row, and at least one row is kept. With rows 10 high, bars from
    // 14 to 44 fill rows 1 to 3.
    int r0 = static_cast<int>(std::floor((b.y - oy) / ch + 0.5));
    int r1 = std::max(r0 + 1, static_cast<int>(std::floor((b.y + b.height - oy) / ch + 0.5)));
    for (int c = c0; c < c1; ++c) {
        double f = cover[c - c0] / cw;
        // In a cell 6 wide, 3 covered gives a full block and 2 a half block. Cells without any bar
        // are written as blanks, so the symbol clears what was beneath it.
        char32_t glyph = f >= 0.5 ? kFull : (f > 0 ? kHalf : U' ');
        for (int r = r0; r < r1; ++r) g.put(r, c, glyph);
    }
}

// At least one cell a side, also when the margins leave no room and the count comes out as zero or
// negative.
PreviewPage blank_page(int rows, int cols) {
    PreviewPage p;
    p.rows = std::clamp(rows, 1, kMaxCells);
    p.columns = std::clamp(cols, 1, kMaxCells);
    p.cells.assign(static_cast<size_t>(p.rows) * p.columns, U' ');
    return p;
}

PreviewPage report_page(const Document& doc, const Page& page) {
    double size = 0;
    // The smallest size gives the finest grid, so no run needs more columns than it has. With
    // sizes 8 and 12 the cells are 4.8 x 9.0625 pt, and a 12 pt run 72 pt from the margin starts
    // at column 15. Without text, 10 stands in.
    for (const TextRun& t : page.text)
        if (t.size > 0 && (size == 0 || t.size < size)) size = t.size;
    if (size == 0) size = 10;
    double cw = kColumnEm * size, ch = kRowEm * size;
    int rows = static_cast<int>(std::ceil((doc.paper.height_pt - doc.margin_top) / ch));
    int cols = static_cast<int>(std::ceil((doc.paper.width_pt - doc.margin_left) / cw));
    PreviewPage p = blank_page(rows, cols);
    p.x_pt = doc.margin_left, p.y_pt = doc.margin_top, p.cell_w_pt = cw, p.cell_h_pt = ch;
    Grid g{p};
    for (const TextRun& t : page.text) {
        // The small addition keeps a quotient such as 2.9999999, which should be 3, from falling
        // to the row above.
        int r = static_cast<int>(std::floor((t.y - doc.margin_top) / ch + 1e-6));
        int c = static_cast<int>(std::floor((t.x - doc.margin_left) / cw + 1e-6));
        text_run(g, t, r, c, p.columns - 1, false);
    }
    for (const Bars& b : page.bars) bars(g, b, cw, ch, doc.margin_left, doc.margin_top);
    return p;
}

// Where something at (x, y) points lands: inside the outline of the label it
// stands on, the label's area mapped onto the cells within the outline (so
// the outline never hides text), elsewhere the page at the cell size.
struct LabelMap {
    double cw, ch;
    const std::vector<Rect>& guides;

    struct Box {
        double ox, oy, kx, ky;  // cell = (x - ox) / kx
        int c_min, c_max, r_min, r_max;
    };
    int cell_c(double x) const { return static_cast<int>(std::floor(x / cw + 0.5)); }
    int cell_r(double y) const { return static_cast<int>(std::floor(y / ch + 0.5)); }
    // The cells of the border itself, both ends included. At least one cell stays inside, so
    // neither divisor is zero. A label of 50 x 25 mm at the corner gets border rows 0 and 5; its
    // 25 mm spread over the 4 rows between them, 6.25 mm each.
    Box outline(const Rect& b) const {
        int r0 = cell_r(b.y), r1 = std::max(r0 + 2, cell_r(b.y + b.h) - 1);
        int c0 = cell_c(b.x), c1 = std::max(c0 + 2, cell_c(b.x + b.w) - 1);
        return {b.x, b.y, b.w / (c1 - c0 - 1), b.h / (r1 - r0 - 1), c0, c1, r0, r1};
    }
    Box box_at(double x, double y) const {
        for (const Rect& b : guides)
            if (x >= b.x - 0.01 && x < b.x + b.w && y >= b.y - 0.01 && y < b.y + b.h) {
                Box o = outline(b);
                // Shifts the origin so that the label's left and top edges fall on the first cells
                // inside the border, then shrinks the limits to those inner cells.
                o.ox -= o.kx * (o.c_min + 1);
                o.oy -= o.ky * (o.r_min + 1);
                o.c_min += 1, o.c_max -= 1, o.r_min += 1, o.r_max -= 1;
                return o;
            }
        // Not on a label: plain page cells, with limits far above kMaxCells.
        return {0, 0, cw, ch, 0, 1 << 20, 0, 1 << 20};
    }
};

// Outlines come first, then pictures, bars and text, so that text wins where they meet.
PreviewPage label_page(const Document& doc, const Page& page) {
    double cw = mm_to_pt(kLabelCellW), ch = mm_to_pt(kLabelCellH);
    int rows = static_cast<int>(std::ceil(doc.paper.height_pt / ch));
    int cols = static_cast<int>(std::ceil(doc.paper.width_pt / cw));
    PreviewPage p = blank_page(rows, cols);
    p.cell_w_pt = cw, p.cell_h_pt = ch;
    Grid g{p};
    LabelMap m{cw, ch, page.guides};
    for (const Rect& b : page.guides) {
        LabelMap::Box o = m.outline(b);
        int r0 = o.r_min, r1 = o.r_max, c0 = o.c_min, c1 = o.c_max;
        for (int c = c0 + 1; c < c1; ++c) g.put(r0, c, kH), g.put(r1, c, kH);
        for (int r = r0 + 1; r < r1; ++r) g.put(r, c0, kV), g.put(r, c1, kV);
        g.put(r0, c0, kTL), g.put(r0, c1, kTR), g.put(r1, c0, kBL), g.put(r1, c1, kBR);
    }
    // Places that overhang a label are pressed onto its nearest inner column, and `row` does the
    // same for rows.
    auto col = [](const LabelMap::Box& o, double x) {
        return std::clamp(static_cast<int>(std::floor((x - o.ox) / o.kx + 1e-6)), o.c_min, o.c_max);
    };
    auto row = [](const LabelMap::Box& o, double y) {
        return std::clamp(static_cast<int>(std::floor((y - o.oy) / o.ky + 1e-6)), o.r_min, o.r_max);
    };
    for (const Image& im : page.images) {
        LabelMap::Box o = m.box_at(im.x, im.y);
        for (int r = row(o, im.y); r <= std::max(row(o, im.y), row(o, im.y + im.h) - 1); ++r)
            for (int c = col(o, im.x); c < col(o, im.x + im.w); ++c) g.put(r, c, kShade);
    }
    for (const Bars& b : page.bars) {
        LabelMap::Box o = m.box_at(b.x, b.y);
        int r0 = row(o, b.y), r1 = std::max(r0 + 1, row(o, b.y + b.height));
        Bars scaled = b;
        // Converted to cell units, so bars() runs with cells of 1 x 1 and no origin. With o.kx =
        // 4, a module of 1 pt becomes 0.25 cells. The whole numbers r0 and r1 pass through its
        // rounding unchanged.
        scaled.x = (b.x - o.ox) / o.kx;
        scaled.module = b.module / o.kx;
        scaled.y = r0;
        scaled.height = r1 - r0;
        bars(g, scaled, 1, 1, 0, 0);
    }
    // Label lines can lie closer than a preview row: a line whose row already
    // holds text of an earlier line of the label goes down to the next free
    // row inside the label, so the lines stay readable instead of overwriting.
    std::vector<bool> text_at(static_cast<size_t>(p.rows) * static_cast<size_t>(p.columns), false);
    auto taken = [&](int r, int c0, int c1) {
        for (int c = c0; c <= c1; ++c)
            if (text_at[static_cast<size_t>(r) * p.columns + c]) return true;
        return false;
    };
    for (const TextRun& t : page.text) {
        LabelMap::Box o = m.box_at(t.x, t.y);
        int r = row(o, t.y), c = col(o, t.x);
        // The last column the text will really use. For an empty text it is c - 1, so there is no
        // search for a free row and nothing is marked.
        int last = std::min({o.c_max, p.columns - 1, c + static_cast<int>(t.text.size()) - 1});
        while (r < o.r_max && last >= c && taken(r, c, last)) ++r;
        // The search ends at the label's last inner row, so a line that finds no free row is
        // written there over the earlier text.
        text_run(g, t, r, c, std::min(o.c_max, p.columns - 1));
        // Blanks inside a text are marked too, so a later line can't slip into its gaps.
        for (int k = c; k <= last; ++k) text_at[static_cast<size_t>(r) * p.columns + k] = true;
    }
    return p;
}

}  // namespace

// `row` must lie within the page, as it isn't checked. Trailing blanks are cut, so an empty row
// gives an empty string. The encoding goes up to three bytes, which covers the block and frame
// signs: U+2588 becomes E2 96 88.
std::string PreviewPage::line(int row) const {
    std::u32string s(cells.begin() + row * columns, cells.begin() + (row + 1) * columns);
    while (!s.empty() && s.back() == U' ') s.pop_back();
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// An index past the end throws std::out_of_range, while render_page_raster() answers it with a
// status.
PreviewPage preview_page(const Document& doc, size_t index) {
    const Page& page = doc.pages.at(index);
    return doc.labels ? label_page(doc, page) : report_page(doc, page);
}

// Holds the grids of all pages at once, in document order; preview_page() makes just one.
Preview build_preview(const Document& doc) {
    Preview pv;
    pv.labels = doc.labels;
    for (const Page& page : doc.pages)
        pv.pages.push_back(doc.labels ? label_page(doc, page) : report_page(doc, page));
    return pv;
}

}  // namespace print
