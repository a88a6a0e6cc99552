// The grid font: what fontconfig gives for "Courier New".
//
// fontconfig's metric aliases map "Courier New" to Liberation Mono (or
// Cousine), which share its advance and line metrics. Without them the match
// is some other monospace font (DejaVu Sans Mono, 0.602 em, Nimbus Mono PS,
// line height 1.0 em): glyphs still sit on their cells, but the printed text
// looks different, so the print run warns.
#pragma once

#include <string>

namespace print {

constexpr const char* kGridFontFamily = "Courier New";

struct FontMatch {
    std::string family;  // the matched family ("Liberation Mono")
    std::string file;    // its font file
    bool metric_compatible = false;
};

FontMatch match_grid_font();

// Families known to carry Courier New's metrics.
bool is_metric_compatible(const std::string& family);

}  // namespace print
