// The page model: a document is pages of positioned text, filled
// rectangles, bar patterns and pictures, in PostScript points (1/72 in)
// measured from the top-left corner of the paper.
//
// The character grid. Printed text is set in the fixed-pitch font "Courier
// New" (Liberation Mono has its metrics). Whatever font is found, every glyph
// is put on its own cell, so a font with other advances cannot shift
// columns. For a font size s (points):
//   column pitch  0.6 s                   (advance 1229/2048 em, rounded as Courier New's 600/1000)
//   row pitch     2320/2048 s = 1.1328125 s  (ascent 1705 + descent 615, line gap 0)
//   baseline      1705/2048 s = 0.83252 s below the top of the row
// Row r of size s has its top at margin_top + r x row pitch: rows after a
// size change count in lines of the new size from the top of the page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace print {

constexpr double kColumnEm = 0.6;
constexpr double kRowEm = 2320.0 / 2048.0;
constexpr double kBaselineEm = 1705.0 / 2048.0;
constexpr double kPointsPerMm = 72.0 / 25.4;

inline double mm_to_pt(double mm) {
    return mm * kPointsPerMm;
}
inline double pt_to_mm(double pt) {
    return pt / kPointsPerMm;
}

// A paper size. `name` is the media name a print spooler understands
// ("na_letter_8.5x11in", "iso_a4_210x297mm", "custom_104x25mm_104x25mm").
struct Paper {
    std::string name;
    double width_pt = 0;
    double height_pt = 0;

    bool same_size(const Paper& o) const;  // within a tenth of a millimetre
    friend bool operator==(const Paper&, const Paper&) = default;
};

Paper letter();
Paper a4();
// A size in millimetres with the media name of its kind: the known sheet
// sizes get their own names, anything else "custom_<w>x<h>mm_<w>x<h>mm".
Paper paper_mm(double width_mm, double height_mm);
// A paper as people name it: "Letter", "A4", "Legal", "Oficio" (216 x 355
// mm), "Oficio2" (216 x 330 mm), any case, or "<w>x<h>mm" ("104x25mm"). An
// empty name when it is none of these.
Paper paper_named(const std::string& name);
// Reads a media name: "na_letter_8.5x11in", "iso_a4_210x297mm",
// "na_legal_8.5x14in", "custom_104x25mm_104x25mm", "Custom.169x25.4mm",
// "Custom.612x792" (points), "om_oficio_216x330mm" ... The size is taken
// from the last "<w>x<h><unit>" part. An empty name when it cannot be read.
Paper paper_from_media(const std::string& media);

// The edges of the paper a printer cannot print on, in points: everything
// printed stands inside them (the imageable area).
struct Margins {
    double left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const Margins&, const Margins&) = default;
};
// Where a printer does not say: 4.2 mm all round, a little more than office
// laser and ink-jet printers leave blank.
constexpr double kStandardMarginMm = 4.2;
Margins standard_margins();

// Text in Windows-1252 bytes on the grid of `size`: its first character's
// cell has its top-left corner at (x, y). `row`/`column` are the grid place
// it was given by (-1 when it was placed freely, as on labels).
struct TextRun {
    double x = 0, y = 0;
    double size = 10;
    int row = -1, column = -1;
    std::string text;
};

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
};

// A bar pattern drawn left to right from (x, y), `height` tall, each pattern
// letter one bar or space of its width times `module`:
//   F f = 1, M m = 2, G g = 3, S s = 4 modules (capitals are bars).
struct Bars {
    double x = 0, y = 0, module = 1, height = 10;
    std::string pattern;
};

// A JPEG picture, kept as its bytes: the PDF embeds them unchanged, and a
// picture shared by several pages is stored once.
struct Jpeg {
    std::string name;   // for the grid dump and the preview
    std::string bytes;  // the file as read
    int width_px = 0, height_px = 0;
    int components = 0;  // 1 grey, 3 colour, 4 CMYK
};

struct Image {
    double x = 0, y = 0, w = 0, h = 0;
    std::shared_ptr<const Jpeg> jpeg;
};

struct Page {
    std::vector<TextRun> text;
    std::vector<Rect> rects;
    std::vector<Bars> bars;
    std::vector<Image> images;
    // Outlines shown by the preview and never printed (the edges of labels).
    std::vector<Rect> guides;

    bool empty() const { return text.empty() && rects.empty() && bars.empty() && images.empty(); }
};

struct Document {
    // Paper, margins and kind hold for every page; a document handed on page
    // by page (PageSink) travels as this header with no pages.
    Paper paper;
    double margin_left = 18, margin_top = 18;  // the grid's origin, points
    // A label document: printers move it by their label offset.
    bool labels = false;
    std::vector<Page> pages;
};

// Where the pages of a document go as they are made: a printer's job, a
// preview's spool. A report's pages are handed on one at a time and never
// all held, so its size is bounded by a page, not by the report.
class PageSink {
  public:
    virtual ~PageSink() = default;
    virtual void page(Page page) = 0;
};

// Pixel size and colour components of a JPEG from its frame header; false
// when the bytes are not a JPEG with a frame header.
bool read_jpeg_header(const std::string& bytes, Jpeg& out);

// Width in modules of a bar pattern; -1 when it holds a letter that is not
// a pattern letter.
int pattern_modules(const std::string& pattern);

}  // namespace print
