// Printout: writes a report as positioned text on the character grid, with
// the page rules of the system's printed pages:
//  - text goes at (row, column) of the current font size; rows count from
//    the top of the page in lines of that size;
//  - printing on a row above the last printed row of the page first ends the
//    page and starts a new one (physical height decides, so a 7-point row 10
//    lies below a 10-point row 6);
//  - eject() ends the page explicitly; a page is only made when something is
//    printed on it, so a run that prints nothing has no pages.
#pragma once

#include <string>
#include <string_view>

#include "print/page.h"

namespace print {

// Where a report's grid stands on the paper: its origin (points from the
// paper's corner), its row pitch in ems, and a scale for every size and
// pitch (1 unless the grid is larger than the printable area).
struct GridPlacement {
    double left = 18, top = 18;
    double row_em = kRowEm;
    double scale = 1;
};

// The placement that keeps `extent` (the box a report prints in, in points
// from the grid's origin, its rows at `row_em`; its last `tail` points are
// the glyphs of its last row, which keep their height when rows come
// closer) inside the paper less `margins`, moving it as little as it can from the standard origin
// (18 points from the left and top edges). Rows too many for the height first come closer together,
// down to lines of their size (1 em); only then, or for a grid too wide, does everything shrink by
// one scale. Nothing is left out.
GridPlacement place_grid(const Paper& paper, const Margins& margins, const Rect& extent,
                         double row_em = kRowEm, double tail = 0);

class Printout {
  public:
    explicit Printout(Paper paper, double margin_left = 18, double margin_top = 18);
    Printout(Paper paper, const GridPlacement& placement);

    void set_size(double points);
    double size() const { return size_; }
    // The height of a row of the current size, and the width of a column,
    // in points on the paper.
    double row_pitch() const { return row_em_ * size_ * scale_; }
    double column_width() const { return kColumnEm * size_ * scale_; }
    // The paper position of the top-left corner of a cell of the current size.
    double x_of(int column) const { return doc_.margin_left + column * column_width(); }
    double y_of(int row) const { return doc_.margin_top + row * row_pitch(); }
    double scale() const { return scale_; }

    // Text (Windows-1252) at row and column of the current size.
    void say(int row, int column, std::string_view text);
    void say(int row, int column, std::string&& text);  // the text's storage taken over
    void say(int row, int column, const char* text) { say(row, column, std::string_view(text)); }
    void say(int row, int column, const std::string& text) {
        say(row, column, std::string_view(text));
    }
    // Text placed freely, at a paper position and size (the digits under a
    // bar-code symbol), on the page of the last printed row.
    void text_at(double x, double y, double size, std::string_view text);
    // A filled rectangle or a picture in points from the paper's corner, on
    // the current page (a new one when none is open).
    void rect(const Rect& r);
    void image(const Image& im);
    // A bar pattern (page.h) in the cell at row and column of the current
    // size: it starts at the cell's left edge, its bars `module` points per
    // pattern module and `height` points tall from the row's top. It counts
    // as printing on that row, as text there would.
    void bars(int row, int column, std::string_view pattern, double module, double height);

    // Ends the current page; the next output starts a new one.
    void eject();
    // The last printed row, in lines of the current size (rounded down), or
    // -1 when the current page has nothing yet (PROW()).
    int prow() const;
    // Pages so far, the open one included (pages handed to the sink too).
    int page_count() const { return handed_ + static_cast<int>(doc_.pages.size()); }

    // From now on every page is handed to `sink` as soon as it is ended (a
    // new page begins, eject(), flush()) and is no longer kept: document()
    // then holds the open page only. Null keeps the pages (the default).
    void set_sink(PageSink* sink) { sink_ = sink; }
    // Ends the open page and hands it to the sink (nothing without a sink):
    // the end of the job.
    void flush();

    const Document& document() const { return doc_; }
    Document take() { return std::move(doc_); }

  private:
    Page& page_for_row(int row);
    // A new run at the cell on the page of that row (null off the grid).
    TextRun* new_run(int row, int column);
    Page& open_page();
    void end_page();

    Document doc_;
    PageSink* sink_ = nullptr;
    int handed_ = 0;
    double size_ = 10;
    double row_em_ = kRowEm;
    double scale_ = 1;
    bool page_open_ = false;
    // Top of the last printed row of the open page, in points from the
    // grid's origin; negative when nothing was printed on it.
    double last_top_ = -1;
    size_t last_runs_ = 0;  // text runs of the page ended last
};

}  // namespace print
