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

#include <string_view>

#include "print/page.h"

namespace print {

class Printout {
  public:
    explicit Printout(Paper paper, double margin_left = 18, double margin_top = 18);

    void set_size(double points);
    double size() const { return size_; }

    // Text (Windows-1252) at row and column of the current size.
    void say(int row, int column, std::string_view text);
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
    Page& open_page();
    void end_page();

    Document doc_;
    PageSink* sink_ = nullptr;
    int handed_ = 0;
    double size_ = 10;
    bool page_open_ = false;
    // Top of the last printed row of the open page, in points from the
    // grid's origin; negative when nothing was printed on it.
    double last_top_ = -1;
};

}  // namespace print
