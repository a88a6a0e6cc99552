#include "print/printout.h"

#include <algorithm>
#include <cmath>

namespace print {

namespace {
// Row tops are compared with a tolerance far below any real row pitch, so
// rounding in r x 1.1328125 x s never makes the same row look higher.
constexpr double kEps = 1e-6;
}  // namespace

Printout::Printout(Paper paper, double margin_left, double margin_top) {
    doc_.paper = std::move(paper);
    doc_.margin_left = margin_left;
    doc_.margin_top = margin_top;
}

GridPlacement place_grid(const Paper& paper, const Margins& m, const Rect& extent, double row_em,
                         double tail) {
    GridPlacement g;
    g.row_em = row_em;
    const double width = paper.width_pt - m.left - m.right;
    const double height = paper.height_pt - m.top - m.bottom;
    if (width <= 0 || height <= 0 || extent.w <= 0 || extent.h <= 0) return g;
    tail = std::clamp(tail, 0.0, extent.h);
    double y_factor = 1;  // how much closer the rows come
    if (extent.h > height && extent.h > tail)
        y_factor = std::max((height - tail) / (extent.h - tail), std::min(1.0, 1.0 / row_em));
    g.row_em = row_em * y_factor;
    const double squeezed = (extent.h - tail) * y_factor + tail;
    g.scale = std::min({1.0, width / extent.w, height / squeezed});
    const double sx = g.scale;
    // Vertical positions below: the top of the box moves with the rows, its
    // height is the squeezed one.
    const double top_y = extent.y * y_factor;
    // Into the printable area: first off the far edge, then off the near one
    // (which wins when both are at stake; the scale above keeps that from
    // happening but for rounding).
    const double right = g.left + sx * (extent.x + extent.w);
    if (right > paper.width_pt - m.right) g.left -= right - (paper.width_pt - m.right);
    if (g.left + sx * extent.x < m.left) g.left = m.left - sx * extent.x;
    const double bottom = g.top + g.scale * (top_y + squeezed);
    if (bottom > paper.height_pt - m.bottom) g.top -= bottom - (paper.height_pt - m.bottom);
    if (g.top + g.scale * top_y < m.top) g.top = m.top - g.scale * top_y;
    return g;
}

Printout::Printout(Paper paper, const GridPlacement& g)
    : Printout(std::move(paper), g.left, g.top) {
    row_em_ = g.row_em;
    scale_ = g.scale;
}

void Printout::set_size(double points) {
    if (points > 0) size_ = points;
}

Page& Printout::open_page() {
    if (!page_open_) {
        doc_.pages.emplace_back();
        // A report's pages are alike: room for as many runs as the last one had.
        doc_.pages.back().text.reserve(last_runs_);
        page_open_ = true;
        last_top_ = -1;
    }
    return doc_.pages.back();
}

void Printout::end_page() {
    if (page_open_) last_runs_ = doc_.pages.back().text.size();
    if (page_open_ && sink_ != nullptr) {
        Page done = std::move(doc_.pages.back());
        doc_.pages.pop_back();
        ++handed_;
        sink_->page(std::move(done));
    }
    page_open_ = false;
}

void Printout::flush() {
    if (sink_ != nullptr) end_page();
}

Page& Printout::page_for_row(int row) {
    double top = row * row_em_ * size_;
    if (page_open_ && last_top_ >= 0 && top < last_top_ - kEps) end_page();
    Page& p = open_page();
    if (top > last_top_) last_top_ = top;
    return p;
}

TextRun* Printout::new_run(int row, int column) {
    if (row < 0 || column < 0) return nullptr;
    TextRun& run = page_for_row(row).text.emplace_back();
    run.size = size_ * scale_;
    run.row = row;
    run.column = column;
    run.x = x_of(column);
    run.y = y_of(row);
    return &run;
}

void Printout::say(int row, int column, std::string_view text) {
    if (TextRun* run = new_run(row, column)) run->text.assign(text);
}

void Printout::say(int row, int column, std::string&& text) {
    if (TextRun* run = new_run(row, column)) run->text = std::move(text);
}

void Printout::bars(int row, int column, std::string_view pattern, double module, double height) {
    if (row < 0 || column < 0 || pattern.empty()) return;
    Page& p = page_for_row(row);
    Bars b;
    b.x = x_of(column);
    b.y = y_of(row);
    b.module = module;
    b.height = height;
    b.pattern.assign(pattern);
    p.bars.push_back(std::move(b));
}

void Printout::text_at(double x, double y, double size, std::string_view text) {
    if (text.empty()) return;
    TextRun run;
    run.x = x;
    run.y = y;
    run.size = size;
    run.text.assign(text);
    open_page().text.push_back(std::move(run));
}

void Printout::rect(const Rect& r) {
    open_page().rects.push_back(r);
}

void Printout::image(const Image& im) {
    open_page().images.push_back(im);
}

void Printout::eject() {
    end_page();
}

int Printout::prow() const {
    if (!page_open_ || last_top_ < 0) return -1;
    return static_cast<int>(std::floor(last_top_ / (row_em_ * size_) + kEps));
}

}  // namespace print
