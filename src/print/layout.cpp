/*
 * Turns the text of a layout file into a checked Layout and back into text, and finds and loads
 * such files by name. parse_layout goes through the text once, splits each line into words and
 * lets the first word choose the statement that fills part of the Layout. Statements may come in
 * any order, so checks that compare one with another wait until the whole text is read.
 * load_layout takes the path from layout_path, hands the bytes to parse_layout and adds the path
 * to a fault. Parsing stops at the first fault.
 */
#include "print/layout.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace print {

namespace {

// Limits that keep a damaged or hostile file from asking for absurd work.
constexpr double kMaxPageMm = 2000;
// At most 50 * 100 = 5000 labels a page, so the product in per_page() stays far inside an int.
constexpr int kMaxAcross = 50, kMaxDown = 100;
constexpr size_t kMaxElements = 64;
constexpr size_t kMaxText = 1 << 20;
constexpr double kTol = 0.5;  // mm a label may overhang the page edge (rounding in catalogues)

base::Status fault(int line, const std::string& what) {
    return base::Status::error(base::Code::Corruption, "read layout", {}, 0,
                               "line " + std::to_string(line) + ": " + what);
}

// Compares plain ASCII ranges, so the locale has no say in what a name may hold.
bool name_char(char c, bool first) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return true;
    return !first && c >= '0' && c <= '9';
}

// Takes 1 to 32 characters. The empty case matters for bars: it is what refuses "(xcodig)" and
// "code128()", where one side of the bracket is missing.
bool valid_name(std::string_view s) {
    if (s.empty() || s.size() > 32) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (!name_char(s[i], i == 0)) return false;
    return true;
}

// Changes A to Z only; every other byte passes through as it is.
std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// Plain decimal numbers only: digits, an optional point and digits, an
// optional leading '-'. No exponents, no "inf", no "nan".
bool read_number(std::string_view s, double& v) {
    // The scan below settles the form before any conversion, since from_chars by itself would also
    // take exponents, "inf" and "nan". A leading '+' is refused too.
    if (s.empty() || s.size() > 24) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    bool digits = false, point = false;
    for (size_t j = i; j < s.size(); ++j) {
        if (s[j] >= '0' && s[j] <= '9') {
            digits = true;
        } else if (s[j] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // Refuses "-", "." and "-.", which pass the scan without holding a digit.
    if (!digits) return false;
    // from_chars ignores the locale, so the decimal sign is a point on every system. The end
    // pointer must reach the end of the word, or part of it was left unread.
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

// Six characters cannot overflow an int, so length alone bounds the value. A minus sign is
// accepted here; the callers' range checks turn negative values away.
bool read_int(std::string_view s, int& v) {
    if (s.empty() || s.size() > 6) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Without a precision, to_chars gives the shortest digits that identify the same double: 66.675 is
// written as "66.675", with no rounding added and no locale's comma.
std::string num(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// One flag for each statement that may be given only once. After the last line, five of them
// (layout, page, label, grid, first) must be set; a missing pitch is derived from the label size,
// and a missing order or corner keeps the default in Layout.
struct Seen {
    bool layout = false, page = false, label = false, grid = false, first = false, pitch = false,
         order = false, corner = false;
};

}  // namespace

base::Result<Layout> parse_layout(std::string_view text) {
    if (text.size() > kMaxText) return fault(0, "the file is too long for a layout");
    Layout L;
    Seen seen;
    int line_no = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        // A last line without a newline runs to the end of the text. pos then lands one past the
        // end and the loop stops; a text that does end in a newline gets no extra empty line
        // counted.
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_no;
        // The cut is made before the words are split, so '#' starts a comment even inside a word;
        // there is no way to quote it.
        size_t hash = line.find('#');
        if (hash != std::string_view::npos) line = line.substr(0, hash);
        // The words are views into `text`, so whatever goes into the Layout must be copied out as
        // a string. '\r' counts as a blank, which lets files with CRLF line ends read the same.
        std::vector<std::string_view> t;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
            size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
            // Trailing blanks leave i and j both at the end of the line; the test keeps that empty
            // word out, so each word in t has at least one character.
            if (j > i) t.push_back(line.substr(i, j - i));
            i = j;
        }
        // Blank and comment lines are skipped only after line_no was raised, so reported numbers
        // match what an editor shows.
        if (t.empty()) continue;
        std::string key = lower(t[0]);
        // Counts the values after the keyword: "grid 3 10" has three words and two values. It has
        // to pass before any t[k] is read, because the helpers below index t without a check of
        // their own.
        auto args = [&](size_t lo, size_t hi) -> base::Status {
            if (t.size() - 1 < lo || t.size() - 1 > hi)
                return fault(line_no, "\"" + key + "\" takes " + std::to_string(lo) +
                                          (hi > lo ? " to " + std::to_string(hi) : "") + " values");
            return base::Status::ok();
        };
        auto once = [&](bool& flag) -> base::Status {
            if (flag) return fault(line_no, "\"" + key + "\" is given twice");
            flag = true;
            return base::Status::ok();
        };
        // Both ends of the range are allowed. v is written before the range is checked, which does
        // no harm as a fault drops the whole Layout.
        auto number = [&](size_t k, double& v, double lo, double hi) -> base::Status {
            if (!read_number(t[k], v)) return fault(line_no, "not a number: " + std::string(t[k]));
            if (v < lo || v > hi)
                return fault(line_no,
                             std::string(t[k]) + " is outside " + num(lo) + " to " + num(hi));
            return base::Status::ok();
        };
        // `lo` is the least value for both numbers: 1 for the sizes and the pitch, 0 for "first",
        // since a label may start right at the paper's edge.
        auto pair = [&](bool& flag, double& a, double& b, double lo) -> base::Status {
            if (auto s = once(flag); !s) return s;
            if (auto s = args(2, 2); !s) return s;
            if (auto s = number(1, a, lo, kMaxPageMm); !s) return s;
            return number(2, b, lo, kMaxPageMm);
        };
        // x of an element: a number, "center" or "right".
        auto xpos = [&](size_t k, LayoutElement& e) -> base::Status {
            // For "center" and "right" e.x stays 0, so the check at the end that an element starts
            // inside the label holds for them without a special case.
            std::string v = lower(t[k]);
            if (v == "center") {
                e.align = Align::Center;
                return base::Status::ok();
            }
            if (v == "right") {
                e.align = Align::Right;
                return base::Status::ok();
            }
            return number(k, e.x, 0, kMaxPageMm);
        };
        base::Status st;
        if (key == "layout") {
            // The || chain stops at the first step that fails, and st then holds that step's
            // status; the order once, args, values is kept throughout.
            if (!(st = once(seen.layout)) || !(st = args(1, 1))) return st;
            if (!valid_name(t[1])) return fault(line_no, "not a layout name: " + std::string(t[1]));
            L.name = t[1];
        } else if (key == "page") {
            if (!(st = pair(seen.page, L.page_w, L.page_h, 1))) return st;
        } else if (key == "label") {
            if (!(st = pair(seen.label, L.label_w, L.label_h, 1))) return st;
        } else if (key == "first") {
            if (!(st = pair(seen.first, L.first_x, L.first_y, 0))) return st;
        } else if (key == "pitch") {
            if (!(st = pair(seen.pitch, L.pitch_x, L.pitch_y, 1))) return st;
        } else if (key == "grid") {
            if (!(st = once(seen.grid)) || !(st = args(2, 2))) return st;
            if (!read_int(t[1], L.across) || !read_int(t[2], L.down) || L.across < 1 ||
                L.down < 1 || L.across > kMaxAcross || L.down > kMaxDown)
                return fault(line_no, "the grid is 1 to " + std::to_string(kMaxAcross) +
                                          " across and 1 to " + std::to_string(kMaxDown) + " down");
        } else if (key == "order") {
            if (!(st = once(seen.order)) || !(st = args(1, 1))) return st;
            std::string v = lower(t[1]);
            if (v == "across") {
                L.order = FillOrder::Across;
            } else if (v == "down") {
                L.order = FillOrder::Down;
            } else {
                return fault(line_no, "the order is \"across\" or \"down\"");
            }
        } else if (key == "corner") {
            if (!(st = once(seen.corner)) || !(st = args(1, 1))) return st;
            if (!(st = number(1, L.corner, 0, 50))) return st;
        } else if (key == "text" || key == "price" || key == "bars" || key == "picture") {
            // Tested before the element is built, so the list never grows past the limit.
            if (L.elements.size() >= kMaxElements)
                return fault(line_no, "more than " + std::to_string(kMaxElements) + " elements");
            LayoutElement e;
            // k is the index of the x word: 1 for a picture, 2 for the others, whose first value
            // names the field. In "text xnomep 2 8.2 7 40 1" x is t[2], y t[3], size t[4], width
            // t[5] and lines t[6].
            size_t k = 1;
            if (key == "picture") {
                e.kind = ElementKind::Picture;
                if (!(st = args(4, 4))) return st;
            } else {
                if (key == "text") {
                    e.kind = ElementKind::Text;
                    if (!(st = args(4, 6))) return st;
                } else if (key == "price") {
                    e.kind = ElementKind::Price;
                    if (!(st = args(4, 4))) return st;
                } else {
                    e.kind = ElementKind::Bars;
                    if (!(st = args(5, 5))) return st;
                }
                std::string_view src = t[1];
                size_t open = src.find('(');
                // Brackets mean something for bars only; in a text or price the name check below
                // refuses them.
                if (e.kind == ElementKind::Bars && open != std::string_view::npos) {
                    // The test for the closing bracket comes first so that the length size - open
                    // - 2 cannot go below zero, as it would for "a(". For "code128(xcodig)" open
                    // is 7 and the size 15, so the field is the 6 characters from 8 on.
                    if (src.back() != ')' || !valid_name(src.substr(0, open)) ||
                        !valid_name(src.substr(open + 1, src.size() - open - 2)))
                        return fault(line_no, "not an encoder over a field: " + std::string(src));
                    // Lower case, as the names in LabelValues::encoders are.
                    e.encoder = lower(src.substr(0, open));
                    e.field = lower(src.substr(open + 1, src.size() - open - 2));
                } else {
                    if (!valid_name(src)) return fault(line_no, "not a field: " + std::string(src));
                    e.field = lower(src);
                }
                k = 2;
            }
            if (!(st = xpos(k, e))) return st;
            if (e.kind == ElementKind::Picture && e.align != Align::Left)
                return fault(line_no, "a picture's x is a number");
            if (!(st = number(k + 1, e.y, 0, kMaxPageMm))) return st;
            if (e.kind == ElementKind::Text || e.kind == ElementKind::Price) {
                if (!(st = number(k + 2, e.size, 3, 72))) return st;
                // Width and lines may be left out and then keep 0 and 1. A price has exactly five
                // words, so t.size() > k + 3 is 5 > 5 and both steps are passed over.
                if (t.size() > k + 3 &&
                    (!read_int(t[k + 3], e.width) || e.width < 0 || e.width > 200))
                    return fault(line_no, "characters a line are 0 to 200");
                if (t.size() > k + 4 &&
                    (!read_int(t[k + 4], e.lines) || e.lines < 1 || e.lines > 10))
                    return fault(line_no, "lines are 1 to 10");
            } else if (e.kind == ElementKind::Bars) {
                if (!(st = number(k + 2, e.module, 0.05, 2))) return st;
                if (!(st = number(k + 3, e.height, 1, kMaxPageMm))) return st;
            } else {
                if (!(st = number(k + 2, e.w, 0.5, kMaxPageMm))) return st;
                if (!(st = number(k + 3, e.h, 0.5, kMaxPageMm))) return st;
            }
            L.elements.push_back(std::move(e));
        } else {
            return fault(line_no, "unknown statement \"" + std::string(t[0]) + "\"");
        }
    }

    // Faults found from here on belong to no single line, so they carry the number of the last
    // one.
    int last = line_no;
    if (!seen.layout) return fault(last, "no \"layout\" name");
    if (!seen.page) return fault(last, "no \"page\" size");
    if (!seen.label) return fault(last, "no \"label\" size");
    if (!seen.grid) return fault(last, "no \"grid\"");
    if (!seen.first) return fault(last, "no \"first\" label position");
    // Without a pitch the labels are butted: each starts where the one before it ends.
    if (!seen.pitch) {
        L.pitch_x = L.label_w;
        L.pitch_y = L.label_h;
    }
    if (L.label_w > L.page_w || L.label_h > L.page_h)
        return fault(last, "the label is larger than the page");
    // With one label across the pitch is never used, so it is not checked. The 0.01 mm allows for
    // rounded decimals when pitch and width are meant to be equal.
    if (L.across > 1 && L.pitch_x + 0.01 < L.label_w)
        return fault(last, "labels across overlap (pitch below the label width)");
    if (L.down > 1 && L.pitch_y + 0.01 < L.label_h)
        return fault(last, "labels down overlap (pitch below the label height)");
    // Right edge of the last column. For TEMPETI8: 4.763 + 2 * 69.85 + 66.675 = 211.138, within
    // the page's 215.9.
    if (L.first_x + (L.across - 1) * L.pitch_x + L.label_w > L.page_w + kTol)
        return fault(last, "the labels run off the right of the page");
    if (L.first_y + (L.down - 1) * L.pitch_y + L.label_h > L.page_h + kTol)
        return fault(last, "the labels run off the bottom of the page");
    // Elements wait until now because the "label" statement may follow them in the file.
    for (const LayoutElement& e : L.elements) {
        if (e.x >= L.label_w || e.y >= L.label_h)
            return fault(last, "an element starts outside the label");
        if (e.kind == ElementKind::Picture &&
            (e.x + e.w > L.label_w + 0.01 || e.y + e.h > L.label_h + 0.01))
            return fault(last, "the picture box runs outside the label");
        // Only the height can be tested: the width of the bars depends on each row's pattern.
        if (e.kind == ElementKind::Bars && e.y + e.height > L.label_h + 0.01)
            return fault(last, "the bars run below the label");
    }
    return L;
}

// Writes every setting, defaults and a derived pitch included, in a fixed order. Comments and
// blank lines are not part of a Layout and do not come back.
std::string format_layout(const Layout& L) {
    std::ostringstream o;
    o << "layout " << L.name << "\n";
    o << "page " << num(L.page_w) << " " << num(L.page_h) << "\n";
    o << "label " << num(L.label_w) << " " << num(L.label_h) << "\n";
    o << "grid " << L.across << " " << L.down << "\n";
    o << "first " << num(L.first_x) << " " << num(L.first_y) << "\n";
    o << "pitch " << num(L.pitch_x) << " " << num(L.pitch_y) << "\n";
    o << "order " << (L.order == FillOrder::Across ? "across" : "down") << "\n";
    o << "corner " << num(L.corner) << "\n";
    for (const LayoutElement& e : L.elements) {
        // Has to mirror xpos in parse_layout: the alignment word stands in for the number, and e.x
        // is written only for Left.
        std::string x = e.align == Align::Center  ? "center"
                        : e.align == Align::Right ? "right"
                                                  : num(e.x);
        switch (e.kind) {
            case ElementKind::Text:
                o << "text " << e.field << " " << x << " " << num(e.y) << " " << num(e.size) << " "
                  << e.width << " " << e.lines << "\n";
                break;
            case ElementKind::Price:
                o << "price " << e.field << " " << x << " " << num(e.y) << " " << num(e.size)
                  << "\n";
                break;
            case ElementKind::Bars:
                // An empty encoder means the field itself holds the pattern, so the brackets are
                // left out.
                o << "bars " << (e.encoder.empty() ? e.field : e.encoder + "(" + e.field + ")")
                  << " " << x << " " << num(e.y) << " " << num(e.module) << " " << num(e.height)
                  << "\n";
                break;
            case ElementKind::Picture:
                o << "picture " << x << " " << num(e.y) << " " << num(e.w) << " " << num(e.h)
                  << "\n";
                break;
        }
    }
    return o.str();
}

// Only the name is put in upper case, the folder stays as given. On a case-sensitive file system a
// file in lower case is therefore not found.
std::string layout_path(const std::string& folder, const std::string& name) {
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return folder + "/" + upper + ".LAY";
}

base::Result<Layout> load_layout(const std::string& folder, const std::string& name) {
    std::string path = layout_path(folder, name);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno is copied at once, before a later call can change it.
        int err = errno;
        return base::Status::error(err == ENOENT ? base::Code::NotFound : base::Code::IOError,
                                   "open layout", path, err, std::strerror(err));
    }
    // The extra brackets round the first iterator keep the line from being read as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return base::Status::error(base::Code::IOError, "read layout", path, errno,
                                   std::strerror(errno));
    auto L = parse_layout(text);
    // A status cannot be given a path afterwards, so a new one is made with the same code,
    // operation and "line N" detail.
    if (!L) {
        const base::Status& s = L.status();
        return base::Status::error(s.code(), s.op(), path, 0, s.detail());
    }
    return L;
}

}  // namespace print
