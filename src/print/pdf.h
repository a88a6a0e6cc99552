// PDF renderer (cairo): fonts embedded as subsets, text searchable (each
// glyph carries its character), JPEG pictures embedded byte for byte, bars
// as filled rectangles. Every glyph is set on its own grid cell.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "print/page.h"

namespace print {

struct PdfOptions {
    // Moves everything on every page (a printer's label offset), points.
    double offset_x = 0, offset_y = 0;
};

struct RenderInfo {
    std::string font_family;  // the font that the grid font resolved to
    bool metric_compatible = false;
    // Things the reader of the print should know: a font without Courier
    // New's metrics, a picture that could not be placed.
    std::vector<std::string> warnings;
};

// A PDF written page by page: each page is drawn and its bytes handed to the
// sink as it comes (the fonts' subsets and the trailer at finish()), so a
// document of any length is written in the memory of one page. The header's
// paper holds for every page; its pages are not read. The first fault (a
// sink that failed, a page with a bad bar pattern) is returned by page() and
// finish() from then on.
class PdfWriter {
  public:
    using Sink = std::function<base::Status(const char* data, size_t size)>;
    struct State;

    PdfWriter(const Document& header, const PdfOptions& options, Sink sink);
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    base::Status page(const Page& page);
    // The end of the document; InvalidArgument when no page was written.
    base::Status finish();
    const RenderInfo& info() const;

  private:
    std::unique_ptr<State> st_;
};

// The document as PDF bytes. InvalidArgument for a document without pages.
base::Result<std::string> render_pdf(const Document& doc, const PdfOptions& options = {},
                                     RenderInfo* info = nullptr);

// Pixels of a part of a page: `width` x `height`, row after row, each
// 0xAARRGGBB with premultiplied alpha.
struct PageRaster {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// The part of page `index` (from 0) whose top left is (x_pt, y_pt) on the
// paper, drawn as render_pdf draws the page, at `scale` pixels a point, into
// `width` x `height` pixels: the paper white, around the paper transparent.
// Grey and colour JPEG pictures are decoded; a picture that cannot be (CMYK,
// damaged) is a grey box. InvalidArgument for a page the document does not have, a scale outside
// (0, 8] or a size outside 1 .. 8192 pixels a side.
base::Result<PageRaster> render_page_raster(const Document& doc, size_t index, double x_pt,
                                            double y_pt, double scale, int width, int height);

}  // namespace print
