/*
 * Writes a document's pages as text, one JSON object per line, each carrying its page number. The
 * whole-document function calls the single-page one for each page in order, and both append to one
 * string, so pages can also be dumped one at a time with the same result. Within a page the lines
 * go by kind (text, bars, images, rectangles), each kind in its stored order. Text passes through
 * base::to_utf8 before it is escaped.
 */
#include "print/grid_dump.h"

#include <cmath>
#include <cstdio>

#include "base/cp1252.h"

namespace print {

namespace {

void add_number(std::string& out, double v) {
    char buf[40];
    double r = std::round(v * 100) / 100;
    if (r == 0) r = 0;  // no "-0"
    std::snprintf(buf, sizeof buf, "%.2f", r);
    // "%.2f" leaves two decimals, so stripping zeros stops at the point at the latest: 12.50
    // becomes "12.5", and 100.00 becomes "100." and then "100", its own zeros kept.
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    out += s;
}

void add_string(std::string& out, const std::string& utf8) {
    out += '"';
    // The byte must be unsigned: as a negative char, a UTF-8 byte from 0x80 up would pass the c <
    // 0x20 test and be escaped instead of copied.
    for (unsigned char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// Leaves the object open: the caller adds its fields, each with a leading comma, and then "}\n".
void start(std::string& out, size_t page) {
    out += "{\"page\":";
    out += std::to_string(page);
}

}  // namespace

std::string grid_dump(const Document& doc) {
    std::string out;
    // Pages are numbered from 1, so index 0 is written as page 1.
    for (size_t i = 0; i < doc.pages.size(); ++i) grid_dump_page(out, doc.pages[i], i + 1);
    return out;
}

void grid_dump_page(std::string& out, const Page& p, size_t n) {
    {
        // An empty page still gets a line, {"page":3} for the third, so it shows in the dump.
        if (p.empty()) {
            start(out, n);
            out += "}\n";
            return;
        }
        for (const TextRun& t : p.text) {
            start(out, n);
            // A run with a row of 0 or more is placed by row and column; a negative row means x
            // and y are written instead.
            if (t.row >= 0) {
                out += ",\"row\":" + std::to_string(t.row);
                out += ",\"column\":" + std::to_string(t.column);
            } else {
                out += ",\"x\":";
                add_number(out, t.x);
                out += ",\"y\":";
                add_number(out, t.y);
            }
            out += ",\"size\":";
            add_number(out, t.size);
            out += ",\"text\":";
            add_string(out, base::to_utf8(t.text));
            out += "}\n";
        }
        for (const Bars& b : p.bars) {
            start(out, n);
            out += ",\"bars\":";
            add_string(out, base::to_utf8(b.pattern));
            out += ",\"x\":";
            add_number(out, b.x);
            out += ",\"y\":";
            add_number(out, b.y);
            out += ",\"module\":";
            add_number(out, b.module);
            out += ",\"height\":";
            add_number(out, b.height);
            out += "}\n";
        }
        for (const Image& im : p.images) {
            start(out, n);
            out += ",\"image\":";
            // An image without JPEG data keeps its line, with an empty name.
            add_string(out, base::to_utf8(im.jpeg ? im.jpeg->name : std::string()));
            out += ",\"x\":";
            add_number(out, im.x);
            out += ",\"y\":";
            add_number(out, im.y);
            out += ",\"w\":";
            add_number(out, im.w);
            out += ",\"h\":";
            add_number(out, im.h);
            out += "}\n";
        }
        for (const Rect& r : p.rects) {
            start(out, n);
            out += ",\"rect\":[";
            add_number(out, r.x);
            out += ',';
            add_number(out, r.y);
            out += ',';
            add_number(out, r.w);
            out += ',';
            add_number(out, r.h);
            out += "]}\n";
        }
    }
}

}  // namespace print
