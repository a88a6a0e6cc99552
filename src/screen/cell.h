// Screen cells: one Windows-1252 byte with its colours, and the grid of them.
//
// The kit composes the whole screen into a Canvas (as many cells as its
// caller sized the screen) and hands it to the terminal driver, which shows
// it (tty) or keeps it for screen dumps (headless). One byte is one character is one
// cell, so widths, centring and padding are byte counts.
//
// Frames are drawn with line glyphs rather than bytes, since Windows-1252 has
// no box-drawing characters; a cell with a glyph shows the glyph and ignores
// its byte.
//
// A cell may also belong to a picture (a form's picture control): its byte
// and colours are the placeholder a character terminal shows, and a driver
// that can draw images draws the picture's file over the cells that still
// belong to it (a pop-up above hides the part it covers). A picture the
// program draws itself (a preview's printed page) comes as a PictureSource
// instead of a file: the driver asks it for pixels at the size it shows the
// box, so the picture is drawn at the window's resolution.
#pragma once

#include <cstdint>
#include <memory>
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
    uint8_t picture = 0;  // 0: none; else Canvas::picture(picture)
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

// Pixels drawn by the program: `width` x `height`, row after row, each
// 0xAARRGGBB with premultiplied alpha (alpha 0: the cells' own colour shows).
struct Raster {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// A picture the program draws at the size a driver shows it.
class PictureSource {
  public:
    virtual ~PictureSource() = default;
    // The picture for a box of `width` x `height` pixels (both > 0); a raster
    // of another size is stretched over the box, an empty one leaves the
    // cells as they are.
    virtual Raster draw(int width, int height) const = 0;
};

// A picture placed on a canvas: its file name (Windows-1252, as the form
// names it) or the source that draws it, and the whole box it fills, in the
// canvas's cells.
struct Picture {
    std::string file;
    Rect box;
    std::shared_ptr<const PictureSource> source;  // set: drawn by it, `file` unused
    friend bool operator==(const Picture&, const Picture&) = default;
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
    // Copies `src` with its top left at (r, c), clipped; its pictures come along.
    void blit(const Canvas& src, int r, int c);
    // Makes the cells of `box` belong to the picture in `file`.
    void place_picture(const Rect& box, std::string_view file);
    // Makes the cells of `box` belong to the picture `source` draws.
    void place_picture(const Rect& box, std::shared_ptr<const PictureSource> source);
    // The picture of a cell's `picture` number (1 up); nullptr for 0 or unknown.
    const Picture* picture(uint8_t id) const;
    const std::vector<Picture>& pictures() const { return pictures_; }
    // The bytes of row r (glyphs as '+', '-', '|'), trailing blanks removed.
    std::string row_text(int r) const;

    friend bool operator==(const Canvas&, const Canvas&) = default;

  private:
    uint8_t add_picture(const Picture& p);
    void place(const Rect& box, uint8_t id);  // the cells of `box` belong to picture `id`

    int rows_ = 0, cols_ = 0;
    std::vector<Cell> cells_;
    std::vector<Picture> pictures_;  // Cell::picture n is pictures_[n - 1]
};

}  // namespace screen
