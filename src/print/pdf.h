// PDF renderer (cairo): fonts embedded as subsets, text searchable (each
// glyph carries its character), JPEG pictures embedded byte for byte, bars
// as filled rectangles. Every glyph is set on its own grid cell.
#pragma once

#include <cstdint>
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
