/*
 * Turns paper names and sizes into papers measured in points, reads the picture size from a JPEG's
 * header and adds up the width of a bar pattern. Sizes given in millimetres go through paper_mm,
 * which prefers a table entry; paper_from_media skips the table and keeps the printer's own name.
 * Faults come back as values, an empty Paper, false or -1, so callers have to test for them.
 */
#include "print/page.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace print {

namespace {

struct NamedSize {
    const char* name;
    double w_mm, h_mm;
};

// Sheet sizes a printer may report, with their media names. Ofício: the
// Brazilian sizes 216 x 330 mm (ofício 2, the foolscap size) and 216 x 355.
constexpr NamedSize kSizes[] = {
    {"na_letter_8.5x11in", 215.9, 279.4},    {"iso_a4_210x297mm", 210, 297},
    {"na_legal_8.5x14in", 215.9, 355.6},     {"na_foolscap_8.5x13in", 215.9, 330.2},
    {"na_oficio_8.5x13.4in", 215.9, 340.36}, {"iso_a5_148x210mm", 148, 210},
    {"iso_a3_297x420mm", 297, 420},          {"om_folio_210x330mm", 210, 330},
};

std::string number_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    // The two decimals guarantee a point, which stops the stripping: 210 goes from 210.00 to 210.
    // and then 210, keeping its own zero.
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// "8.5x11in" / "210x297mm" / "612x792" at the end of `s`, as points.
bool read_size(const std::string& s, const char* default_unit, double& w, double& h) {
    size_t x = s.find('x');
    if (x == std::string::npos || x == 0) return false;
    const char* p = s.c_str();
    char* end = nullptr;
    w = std::strtod(p, &end);
    // The width must be all the text before the first x, so a name in front of the numbers fails
    // here.
    if (end != p + x) return false;
    const char* q = p + x + 1;
    h = std::strtod(q, &end);
    if (end == q) return false;
    std::string unit = end;
    // With an empty default a size without a unit matches none of the units below and is refused.
    if (unit.empty()) unit = default_unit;
    double k;
    if (unit == "mm") {
        k = kPointsPerMm;
    } else if (unit == "in") {
        k = 72;
    } else if (unit == "pt") {
        k = 1;
    } else if (unit == "cm") {
        k = 10 * kPointsPerMm;
    } else {
        return false;
    }
    w *= k;
    h *= k;
    // strtod also accepts signs, inf and nan, so the range is checked here, in points. On false, w
    // and h may already be changed.
    return std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 && w < 1e5 && h < 1e5;
}

}  // namespace

// Names are not compared. The 0.1 mm allowance is about 0.28 points, so a sheet given as 595x842
// points still equals A4 at 595.28 x 841.89.
bool Paper::same_size(const Paper& o) const {
    double tol = mm_to_pt(0.1);
    return std::fabs(width_pt - o.width_pt) < tol && std::fabs(height_pt - o.height_pt) < tol;
}

Margins standard_margins() {
    const double m = mm_to_pt(kStandardMarginMm);
    return {m, m, m, m};
}

Paper letter() {
    return {"na_letter_8.5x11in", 612, 792};
}
Paper a4() {
    return {"iso_a4_210x297mm", mm_to_pt(210), mm_to_pt(297)};
}

Paper paper_mm(double width_mm, double height_mm) {
    for (const NamedSize& n : kSizes) {
        if (std::fabs(n.w_mm - width_mm) < 0.1 && std::fabs(n.h_mm - height_mm) < 0.1) {
            // Letter is returned as whole points, 612 x 792, not as a product of millimetres.
            if (std::strcmp(n.name, "na_letter_8.5x11in") == 0) return letter();
            return {n.name, mm_to_pt(n.w_mm), mm_to_pt(n.h_mm)};
        }
    }
    std::string dims = number_text(width_mm) + "x" + number_text(height_mm) + "mm";
    // The size stands after the last underscore, where paper_from_media looks for it. The name is
    // rounded to two decimals, the points are not.
    return {"custom_" + dims + "_" + dims, mm_to_pt(width_mm), mm_to_pt(height_mm)};
}

Paper paper_named(const std::string& name) {
    std::string n;
    for (char c : name) n += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (n == "letter" || n == "carta") return letter();
    if (n == "a4") return a4();
    if (n == "legal") return paper_mm(215.9, 355.6);
    // No table entry lies within 0.1 mm on both sides, so this becomes custom_216x355mm_216x355mm.
    if (n == "oficio") return paper_mm(216, 355);
    if (n == "oficio2") return paper_mm(216, 330);
    double w = 0, h = 0;
    if (n.size() > 2 && n.compare(n.size() - 2, 2, "mm") == 0 && read_size(n, "mm", w, h))
        return paper_mm(pt_to_mm(w), pt_to_mm(h));
    return {};
}

Paper paper_from_media(const std::string& media) {
    double w = 0, h = 0;
    if (media.rfind("Custom.", 0) == 0) {
        // Points unless a unit follows: Custom.612x792 is Letter's size, and Custom.4x6in gives
        // 288 x 432.
        if (!read_size(media.substr(7), "pt", w, h)) return {};
        return {media, w, h};
    }
    size_t cut = media.rfind('_');
    std::string last = cut == std::string::npos ? media : media.substr(cut + 1);
    if (!read_size(last, "", w, h)) return {};
    return {media, w, h};
}

// Walks from segment to segment up to the first frame header; `out` is written only when true is
// returned.
bool read_jpeg_header(const std::string& bytes, Jpeg& out) {
    // Markers: FF D8 start of image, then segments FF xx with a 2-byte
    // big-endian length (including the length bytes). A frame header
    // (SOF0..SOF15 except DHT C4, JPG C8, DAC CC) holds precision (1 byte),
    // height, width (2 bytes each) and the number of components.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
    size_t i = 2;
    while (i + 4 <= n) {
        if (b[i] != 0xFF) return false;
        unsigned char m = b[i + 1];
        if (m == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // no length
            i += 2;
            continue;
        }
        if (m == 0xD9 || m == 0xDA) return false;  // end or scan before any frame
        size_t len = (static_cast<size_t>(b[i + 2]) << 8) | b[i + 3];
        // The length counts its own two bytes, so less than 2 is invalid. The second test keeps
        // the whole segment inside the buffer.
        if (len < 2 || i + 2 + len > n) return false;
        bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            // Eight bytes from the length field reach exactly to b[i + 9], the component count and
            // last byte read.
            if (len < 8) return false;
            int h = (b[i + 5] << 8) | b[i + 6];
            int w = (b[i + 7] << 8) | b[i + 8];
            int c = b[i + 9];
            if (w <= 0 || h <= 0 || (c != 1 && c != 3 && c != 4)) return false;
            out.width_px = w;
            out.height_px = h;
            out.components = c;
            return true;
        }
        i += 2 + len;
    }
    return false;
}

// Upper and lower case count alike: GfM is 3 + 1 + 2 = 6 modules. An empty pattern gives 0, and
// one unknown character makes the whole result -1.
int pattern_modules(const std::string& pattern) {
    int total = 0;
    for (char c : pattern) {
        switch (c) {
            case 'F':
            case 'f':
                total += 1;
                break;
            case 'M':
            case 'm':
                total += 2;
                break;
            case 'G':
            case 'g':
                total += 3;
                break;
            case 'S':
            case 's':
                total += 4;
                break;
            default:
                return -1;
        }
    }
    return total;
}

}  // namespace print
