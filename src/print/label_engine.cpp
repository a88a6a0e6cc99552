/*
 * Fills sheets of labels from rows of data, giving a document with text, bars and pictures placed
 * in points. run_layout pulls one row at a time from its source, label_place turns the row's index
 * into a page and a corner, and Runner draws the layout's elements from that corner. Layouts
 * measure in millimetres, pages in points, so lengths are converted as they go on the page. The
 * first error ends the run and no document comes back. A picture is loaded beforehand with
 * load_jpeg and shared by the labels.
 */
#include "print/label_engine.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/cp1252.h"
#include "base/decimal.h"

namespace print {

namespace {

constexpr double kRightMarginMm = 2;

// Ignores case for A to Z only; accented Windows-1252 letters must match byte for byte.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool says(std::string_view value, std::string_view word) {
    return same_name(base::alltrim(value), word);
}

base::Status no_field(const std::string& layout, const std::string& field) {
    return base::Status::error(base::Code::InvalidArgument, "run layout", layout, 0,
                               "the label rows have no field " + field);
}

// x (mm from the label's corner) of something `width_mm` wide.
double place_x(const LayoutElement& e, double label_w, double width_mm) {
    // For a bar pattern 30 mm wide on a 50 mm label, Center gives 10 and Right gives 50 - 2 - 30 =
    // 18; both leave the element's own x unused.
    switch (e.align) {
        case Align::Center:
            return (label_w - width_mm) / 2;
        case Align::Right:
            return label_w - kRightMarginMm - width_mm;
        case Align::Left:
            break;
    }
    return e.x;
}

// Holds the layout and the values by reference, so both must outlive it; `doc` grows label by
// label.
struct Runner {
    const Layout& L;
    const LabelValues& v;
    Document doc;

    // The row's own field wins over the shared `etiqext` value. Null means no such field, which
    // callers report as an error, unlike a field that is empty.
    const std::string* value(const LabelRow& row, const std::string& field) const {
        if (const std::string* s = row.get(field)) return s;
        if (field == "etiqext") return &v.etiqext;
        return nullptr;
    }

    void add_text(Page& p, double lx, double ly, const LayoutElement& e, std::string_view text,
                  int line) {
        double cell_mm = pt_to_mm(kColumnEm * e.size);
        TextRun run;
        run.size = e.size;
        run.text.assign(text);
        double x = place_x(e, L.label_w, cell_mm * text.size());
        run.x = mm_to_pt(lx + x);
        run.y = mm_to_pt(ly + e.y) + line * kRowEm * e.size;
        p.text.push_back(std::move(run));
    }

    base::Status label(Page& p, const LabelRow& row, double lx, double ly) {
        for (const LayoutElement& e : L.elements) {
            switch (e.kind) {
                case ElementKind::Text: {
                    const std::string* s = value(row, e.field);
                    if (s == nullptr) return no_field(L.name, e.field);
                    // Left text keeps its leading blanks as an indent; for the other alignments
                    // they would shift the text off its place.
                    std::string_view t = base::rtrim(*s);
                    if (e.align != Align::Left) t = base::ltrim(t);
                    double cell_mm = pt_to_mm(kColumnEm * e.size);
                    // Whole cells that fit: from x to the right edge for left text, over the full
                    // label otherwise. The element's width can only lower this number.
                    int fit = static_cast<int>((L.label_w - (e.align == Align::Left ? e.x : 0)) /
                                               cell_mm);
                    size_t width = static_cast<size_t>(e.width > 0 ? std::min(e.width, fit) : fit);
                    if (width == 0) break;
                    for (int line = 0; line < e.lines && !t.empty(); ++line) {
                        // Lines break between words where the word fits; only a
                        // word longer than the line, or the last line, is cut.
                        size_t cut = width;
                        if (t.size() > width && line + 1 < e.lines) {
                            // Looks one byte past the width, so a word that ends at the edge stays
                            // whole: width 6 on "PAO DE QUEIJO" finds the blank at 6 and gives
                            // "PAO DE", then "QUEIJO". A blank at 0 would give an empty line and
                            // is passed over.
                            size_t blank = t.substr(0, width + 1).rfind(' ');
                            if (blank != std::string_view::npos && blank > 0) cut = blank;
                        }
                        std::string_view part = base::rtrim(t.substr(0, cut));
                        t = t.size() > cut ? base::ltrim(t.substr(cut)) : std::string_view();
                        if (!part.empty()) add_text(p, lx, ly, e, part, line);
                    }
                    break;
                }
                case ElementKind::Price: {
                    // The switch comes before the field check, so a layout with a price runs on
                    // rows without one while prices are off.
                    if (!says(v.imprprven, "s")) break;
                    const std::string* s = value(row, e.field);
                    if (s == nullptr) return no_field(L.name, e.field);
                    bool ok = false;
                    std::string t = price_text(*s, ok);
                    if (!ok)
                        return base::Status::error(base::Code::Corruption, "run layout", L.name, 0,
                                                   "not a price: \"" + *s + "\"");
                    add_text(p, lx, ly, e, t, 0);
                    break;
                }
                case ElementKind::Bars: {
                    if (!says(v.querbarras, "sim")) break;
                    const std::string* s = value(row, e.field);
                    if (s == nullptr) return no_field(L.name, e.field);
                    std::string pattern;
                    // Without an encoder the field already holds the bar pattern, not the code.
                    if (e.encoder.empty()) {
                        pattern = std::string(base::alltrim(*s));
                    } else {
                        auto it = v.encoders.find(e.encoder);
                        if (it == v.encoders.end() || !it->second)
                            return base::Status::error(base::Code::NotSupported, "run layout",
                                                       L.name, 0,
                                                       "no bar-code encoder " + e.encoder);
                        std::string_view text = base::alltrim(*s);
                        // Encoders such as Barra128B draw start and stop even for an empty text,
                        // which would put bars without data on the label.
                        if (text.empty()) break;
                        pattern = it->second(text);
                    }
                    // An encoder may give an empty pattern for a code it cannot draw, as
                    // BarraEAN13 does for 12 digits; the label then goes without bars.
                    if (pattern.empty()) break;
                    int modules = pattern_modules(pattern);
                    if (modules < 0)
                        return base::Status::error(base::Code::Corruption, "run layout", L.name, 0,
                                                   "not a bar pattern in " + e.field);
                    Bars b;
                    b.pattern = std::move(pattern);
                    b.module = mm_to_pt(e.module);
                    b.height = mm_to_pt(e.height);
                    b.x = mm_to_pt(lx + place_x(e, L.label_w, modules * e.module));
                    b.y = mm_to_pt(ly + e.y);
                    p.bars.push_back(std::move(b));
                    break;
                }
                case ElementKind::Picture: {
                    if (!v.picture || v.picture->width_px <= 0 || v.picture->height_px <= 0) break;
                    // Fitted in the box, keeping its proportions, centred.
                    double pw = v.picture->width_px, ph = v.picture->height_px;
                    // The smaller scale keeps both sides in the box: 200 by 100 pixels in 30 by 10
                    // mm gives min(0.15, 0.1), so 20 by 10 mm with 5 mm free on the left and
                    // right.
                    double k = std::min(e.w / pw, e.h / ph);
                    Image im;
                    im.jpeg = v.picture;
                    im.w = mm_to_pt(pw * k);
                    im.h = mm_to_pt(ph * k);
                    im.x = mm_to_pt(lx + e.x + (e.w - pw * k) / 2);
                    im.y = mm_to_pt(ly + e.y + (e.h - ph * k) / 2);
                    p.images.push_back(std::move(im));
                    break;
                }
            }
        }
        return base::Status::ok();
    }
};

}  // namespace

LabelRow LabelRow::of(std::string xcodig, std::string xnomep, std::string xunida,
                      std::string xprecv, std::string xcodbr, std::string wwbarras) {
    LabelRow r;
    r.fields = {{"xcodig", std::move(xcodig)}, {"xnomep", std::move(xnomep)},
                {"xunida", std::move(xunida)}, {"xprecv", std::move(xprecv)},
                {"xcodbr", std::move(xcodbr)}, {"wwbarras", std::move(wwbarras)}};
    return r;
}

const std::string* LabelRow::get(std::string_view name) const {
    for (const auto& [k, val] : fields)
        if (same_name(k, name)) return &val;
    return nullptr;
}

bool LabelRow::blank() const {
    for (const auto& f : fields)
        if (!base::alltrim(f.second).empty()) return false;
    return true;
}

// `ok` is false, and the result empty, when the text does not parse as a number.
std::string price_text(std::string_view field_text, bool& ok) {
    auto d = base::Decimal::parse_field(field_text);
    ok = d.has_value();
    if (!ok) return {};
    return "R$ " + d->format(2, ',', '.');
}

// `index` counts labels from 0 over the whole run, and the layout must have at least one label
// across, down and a page, or the divisions fail. With 30 labels a page, 3 across and 10 down,
// index 34 is page 1, k 4: column 1, row 1 when filled across, column 0, row 4 when filled down.
LabelPlace label_place(const Layout& L, int index) {
    int n = L.per_page();
    LabelPlace p;
    p.page = index / n;
    int k = index % n;
    int col, row;
    if (L.order == FillOrder::Across) {
        col = k % L.across;
        row = k / L.across;
    } else {
        row = k % L.down;
        col = k / L.down;
    }
    p.x = L.first_x + col * L.pitch_x;
    p.y = L.first_y + row * L.pitch_y;
    return p;
}

base::Result<Document> run_layout(const Layout& layout, const RowSource& rows,
                                  const LabelValues& values) {
    Runner r{layout, values, {}};
    r.doc.paper = paper_mm(layout.page_w, layout.page_h);
    r.doc.labels = true;
    r.doc.margin_left = 0;
    r.doc.margin_top = 0;
    LabelRow row;
    // The index moves on for blank rows too, which leaves their labels empty on the sheet.
    for (int index = 0;; ++index) {
        // Cleared so that no field of the row before shows through when the source sets fewer.
        row.fields.clear();
        auto more = rows(row);
        if (!more) return more.status();
        if (!more.value()) break;
        LabelPlace place = label_place(layout, index);
        // The index rises by one, so a new page is at most one past the last and back() below is
        // the right page.
        if (place.page >= static_cast<int>(r.doc.pages.size())) {
            Page page;
            for (int k = 0; k < layout.per_page(); ++k) {
                LabelPlace g = label_place(layout, k);
                page.guides.push_back({mm_to_pt(g.x), mm_to_pt(g.y), mm_to_pt(layout.label_w),
                                       mm_to_pt(layout.label_h)});
            }
            r.doc.pages.push_back(std::move(page));
        }
        if (row.blank()) continue;
        if (base::Status st = r.label(r.doc.pages.back(), row, place.x, place.y); !st) return st;
    }
    return std::move(r.doc);
}

base::Result<Document> run_layout(const Layout& layout, const std::vector<LabelRow>& rows,
                                  const LabelValues& values) {
    size_t next = 0;
    return run_layout(
        layout,
        [&](LabelRow& row) -> base::Result<bool> {
            if (next >= rows.size()) return false;
            row = rows[next++];
            return true;
        },
        values);
}

base::Result<std::shared_ptr<const Jpeg>> load_jpeg(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Kept at once, since later library calls may change errno.
        int err = errno;
        return base::Status::error(err == ENOENT ? base::Code::NotFound : base::Code::IOError,
                                   "open picture", path, err, std::strerror(err));
    }
    auto j = std::make_shared<Jpeg>();
    j->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        return base::Status::error(base::Code::IOError, "read picture", path, errno,
                                   std::strerror(errno));
    if (!read_jpeg_header(j->bytes, *j))
        return base::Status::error(base::Code::Corruption, "read picture", path, 0,
                                   "not a JPEG picture");
    // Only the part after the last slash is the name; a path without one is used whole.
    size_t slash = path.rfind('/');
    j->name = slash == std::string::npos ? path : path.substr(slash + 1);
    return std::shared_ptr<const Jpeg>(std::move(j));
}

}  // namespace print
