/*
 * Composes a screen in a grid of cells: text, frames, fills, pictures and whole other canvases are
 * written over what is there, cut at the edges. A cell refers to its picture by a number counted
 * from 1 in the canvas's own list, so pictures are registered before cells are marked, and copying
 * between canvases translates the numbers.
 */
#include "screen/cell.h"

#include <algorithm>

namespace screen {

const char* color_name(Color c) {
    static constexpr const char* kNames[] = {"black",    "blue",         "green",      "cyan",
                                             "red",      "magenta",      "orange",     "lightgrey",
                                             "grey",     "lightblue",    "lightgreen", "lightcyan",
                                             "lightred", "lightmagenta", "yellow",     "white"};
    // The mask keeps the index within the sixteen names whatever value was cast to Color.
    return kNames[static_cast<int>(c) & 15];
}

std::string attr_name(const Attr& a) {
    std::string s = color_name(a.fg);
    s += '/';
    s += color_name(a.bg);
    if (a.blink) s += "+blink";
    return s;
}

// Negative sizes become 0 first; cells_ is declared after rows_ and cols_, so its size comes from
// the corrected values.
Canvas::Canvas(int rows, int cols, Cell fill)
    : rows_(std::max(rows, 0)),
      cols_(std::max(cols, 0)),
      cells_(static_cast<size_t>(rows_ * cols_), fill) {}

void Canvas::fill(Cell c) {
    std::fill(cells_.begin(), cells_.end(), c);
    // No cell refers to a picture any more, so the list can go. The overload for a rectangle keeps
    // it, since cells outside may still use it.
    if (c.picture == 0) pictures_.clear();
}

void Canvas::fill(const Rect& r, Cell c) {
    int r0 = std::max(r.row, 0), r1 = std::min(r.row + r.rows, rows_);
    int c0 = std::max(r.col, 0), c1 = std::min(r.col + r.cols, cols_);
    for (int i = r0; i < r1; ++i)
        for (int j = c0; j < c1; ++j) at(i, j) = c;
}

void Canvas::text(int r, int c, std::string_view s, Attr a) {
    if (r < 0 || r >= rows_) return;
    for (size_t i = 0; i < s.size(); ++i) {
        int col = c + static_cast<int>(i);
        // Bytes left of the edge are skipped, not shifted: "ABCD" at column -2 shows "CD" from
        // column 0.
        if (col < 0) continue;
        if (col >= cols_) break;
        at(r, col) = Cell{s[i], Glyph::None, a};
    }
}

void Canvas::frame(const Rect& r, Attr a) {
    // A frame needs two distinct rows and columns for its four corners; anything smaller draws
    // nothing.
    if (r.rows < 2 || r.cols < 2) return;
    // Checks each cell by itself, so a frame partly off the canvas still shows the part inside.
    // The cell is replaced whole, which also takes it out of any picture.
    auto put = [&](int i, int j, Glyph g) {
        if (inside(i, j)) at(i, j) = Cell{' ', g, a};
    };
    int bottom = r.row + r.rows - 1, right = r.col + r.cols - 1;
    for (int j = r.col + 1; j < right; ++j) {
        put(r.row, j, Glyph::HLine);
        put(bottom, j, Glyph::HLine);
    }
    for (int i = r.row + 1; i < bottom; ++i) {
        put(i, r.col, Glyph::VLine);
        put(i, right, Glyph::VLine);
    }
    put(r.row, r.col, Glyph::TopLeft);
    put(r.row, right, Glyph::TopRight);
    put(bottom, r.col, Glyph::BottomLeft);
    put(bottom, right, Glyph::BottomRight);
}

void Canvas::blit(const Canvas& src, int r, int c) {
    // The source's picture numbers become this canvas's, boxes moved along.
    std::vector<uint8_t> renumber(src.pictures_.size() + 1, 0);
    // Entry 0 of renumber stays 0, so cells without a picture remain so. If the source's picture 1
    // becomes number 3 here, renumber[1] is 3; if the list is full it is 0 and those cells keep
    // only their placeholder.
    for (size_t k = 0; k < src.pictures_.size(); ++k) {
        const Picture& p = src.pictures_[k];
        Picture moved = p;
        moved.box = Rect{p.box.row + r, p.box.col + c, p.box.rows, p.box.cols};
        renumber[k + 1] = add_picture(moved);
    }
    for (int i = 0; i < src.rows(); ++i) {
        int rr = r + i;
        if (rr < 0 || rr >= rows_) continue;
        for (int j = 0; j < src.cols(); ++j) {
            int cc = c + j;
            if (cc < 0 || cc >= cols_) continue;
            Cell& d = at(rr, cc);
            d = src.at(i, j);
            // A number beyond the source's list would index past the end of renumber, so it counts
            // as no picture.
            if (d.picture >= renumber.size()) d.picture = 0;
            d.picture = renumber[d.picture];
        }
    }
}

// Gives the number of an equal picture already listed, or appends it. Equality includes the box
// and the source pointer, so one file in two boxes takes two numbers. The limit of 255 comes from
// the uint8_t in the cell, where 0 means none.
uint8_t Canvas::add_picture(const Picture& p) {
    for (size_t k = 0; k < pictures_.size(); ++k)
        if (pictures_[k] == p) return static_cast<uint8_t>(k + 1);
    if (pictures_.size() >= 255) return 0;  // more than a screen holds: placeholder only
    pictures_.push_back(p);
    return static_cast<uint8_t>(pictures_.size());
}

void Canvas::place_picture(const Rect& box, std::string_view file) {
    place(box, add_picture(Picture{std::string(file), box, nullptr}));
}

void Canvas::place_picture(const Rect& box, std::shared_ptr<const PictureSource> source) {
    place(box, add_picture(Picture{std::string(), box, std::move(source)}));
}

// Changes only the picture number; bytes, glyphs and colours stay as the placeholder. An id of 0
// takes the cells out of whatever picture they had.
void Canvas::place(const Rect& box, uint8_t id) {
    int r0 = std::max(box.row, 0), r1 = std::min(box.row + box.rows, rows_);
    int c0 = std::max(box.col, 0), c1 = std::min(box.col + box.cols, cols_);
    for (int i = r0; i < r1; ++i)
        for (int j = c0; j < c1; ++j) at(i, j).picture = id;
}

const Picture* Canvas::picture(uint8_t id) const {
    if (id == 0 || id > pictures_.size()) return nullptr;
    return &pictures_[id - 1];
}

std::string Canvas::row_text(int r) const {
    std::string s;
    if (r < 0 || r >= rows_) return s;
    s.reserve(static_cast<size_t>(cols_));
    for (int j = 0; j < cols_; ++j) {
        const Cell& cell = at(r, j);
        switch (cell.glyph) {
            case Glyph::None:
                s += cell.ch;
                break;
            case Glyph::HLine:
                s += '-';
                break;
            case Glyph::VLine:
                s += '|';
                break;
            default:
                s += '+';
                break;
        }
    }
    // In an all-blank row npos is found, and npos + 1 would only reach 0 by wrapping, so that case
    // is spelled out.
    size_t end = s.find_last_not_of(' ');
    s.resize(end == std::string::npos ? 0 : end + 1);
    return s;
}

}  // namespace screen
