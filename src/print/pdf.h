// PDF renderer (cairo): fonts embedded as subsets, text searchable (each
// glyph carries its character), JPEG pictures embedded byte for byte, bars
// as filled rectangles. Every glyph is set on its own grid cell.
#pragma once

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

// Page `index` (from 0) as a PNG image of the paper, `scale` pixels a point,
// drawn as render_pdf draws it (pictures shaded, not decoded).
// InvalidArgument for a page the document does not have.
base::Result<std::string> render_page_png(const Document& doc, size_t index, double scale);

}  // namespace print
