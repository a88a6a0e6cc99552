/*
 * Asks fontconfig which installed font stands in for the grid font, and notes whether its family
 * is one of three whose widths and line heights agree with it.
 */
#include "print/font.h"

#include <fontconfig/fontconfig.h>

namespace print {

bool is_metric_compatible(const std::string& family) {
    return family == "Courier New" || family == "Liberation Mono" || family == "Cousine";
}

FontMatch match_grid_font() {
    FontMatch m;
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(kGridFontFamily));
    if (pat == nullptr) return m;
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pat, &res);
    if (found != nullptr) {
        FcChar8* s = nullptr;
        // The string belongs to the pattern, so it is copied before the pattern is destroyed.
        if (FcPatternGetString(found, FC_FAMILY, 0, &s) == FcResultMatch && s != nullptr)
            m.family = reinterpret_cast<const char*>(s);
        if (FcPatternGetString(found, FC_FILE, 0, &s) == FcResultMatch && s != nullptr)
            m.file = reinterpret_cast<const char*>(s);
        FcPatternDestroy(found);
    }
    FcPatternDestroy(pat);
    // With no match the family is empty, so this is false.
    m.metric_compatible = is_metric_compatible(m.family);
    return m;
}

}  // namespace print
