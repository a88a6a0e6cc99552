// Screen cells: one Windows-1252 byte with its colours, and the grid of them.
//
// The kit composes the whole screen into a Canvas (the 55 x 161 cells of the
// largest window) and hands it to the terminal driver, which shows it (tty)
// or keeps it for screen dumps (headless). One byte is one character is one
// cell, so widths, centring and padding are byte counts.
//
// Frames are drawn with line glyphs rather than bytes, since Windows-1252 has
// no box-drawing characters; a cell with a glyph shows the glyph and ignores
// its byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace screen {

// The sixteen colours of a character screen, in the classic PC order.
enum class Color : uint8_t {
    Black,
    Blue,
    Green,
    Cyan,
    Red,
    Magenta,
    Orange,  // the dark yellow of the PC palette
    LightGrey,
    Grey,
    LightBlue,
    LightGreen,
    LightCyan,
    LightRed,
    LightMagenta,
    Yellow,
    White,
};

// "black", "lightgrey" ... as written in screen dumps.
const char* color_name(Color c);

struct Attr {
    Color fg = Color::LightGrey;
    Color bg = Color::Black;
    bool blink = false;
    friend bool operator==(const Attr&, const Attr&) = default;
};

// "white/blue", "yellow/blue+blink".
std::string attr_name(const Attr& a);

enum class Glyph : uint8_t { None, HLine, VLine, TopLeft, TopRight, BottomLeft, BottomRight };

struct Cell {
    char ch = ' ';
    Glyph glyph = Glyph::None;
    Attr attr;
    friend bool operator==(const Cell&, const Cell&) = default;
};

struct Cursor {
    int row = 0, col = 0;
    bool visible = false;
    friend bool operator==(const Cursor&, const Cursor&) = default;
};

struct Rect {
    int row = 0, col = 0, rows = 0, cols = 0;
    bool contains(int r, int c) const {
        return r >= row && r < row + rows && c >= col && c < col + cols;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

class Canvas {
  public:
    Canvas() = default;
    Canvas(int rows, int cols, Cell fill = {});

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    bool inside(int r, int c) const { return r >= 0 && r < rows_ && c >= 0 && c < cols_; }
    Cell& at(int r, int c) { return cells_[static_cast<size_t>(r * cols_ + c)]; }
    const Cell& at(int r, int c) const { return cells_[static_cast<size_t>(r * cols_ + c)]; }

    void fill(Cell c);
    void fill(const Rect& r, Cell c);
    // Writes bytes from (r, c) to the right, clipped at the edges.
    void text(int r, int c, std::string_view cp1252, Attr a);
    // A frame of line glyphs around `r` (its outermost cells).
    void frame(const Rect& r, Attr a);
    // Copies `src` with its top left at (r, c), clipped.
    void blit(const Canvas& src, int r, int c);
    // The bytes of row r (glyphs as '+', '-', '|'), trailing blanks removed.
    std::string row_text(int r) const;

    friend bool operator==(const Canvas&, const Canvas&) = default;

  private:
    int rows_ = 0, cols_ = 0;
    std::vector<Cell> cells_;
};

}  // namespace screen
