#include "print/printout.h"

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

void Printout::set_size(double points) {
    if (points > 0) size_ = points;
}

Page& Printout::open_page() {
    if (!page_open_) {
        doc_.pages.emplace_back();
        page_open_ = true;
        last_top_ = -1;
    }
    return doc_.pages.back();
}

void Printout::end_page() {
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
    double top = row * kRowEm * size_;
    if (page_open_ && last_top_ >= 0 && top < last_top_ - kEps) end_page();
    Page& p = open_page();
    if (top > last_top_) last_top_ = top;
    return p;
}

void Printout::say(int row, int column, std::string_view text) {
    if (row < 0 || column < 0) return;
    Page& p = page_for_row(row);
    TextRun run;
    run.size = size_;
    run.row = row;
    run.column = column;
    run.x = doc_.margin_left + column * kColumnEm * size_;
    run.y = doc_.margin_top + row * kRowEm * size_;
    run.text.assign(text);
    p.text.push_back(std::move(run));
}

void Printout::bars(int row, int column, std::string_view pattern, double module, double height) {
    if (row < 0 || column < 0 || pattern.empty()) return;
    Page& p = page_for_row(row);
    Bars b;
    b.x = doc_.margin_left + column * kColumnEm * size_;
    b.y = doc_.margin_top + row * kRowEm * size_;
    b.module = module;
    b.height = height;
    b.pattern.assign(pattern);
    p.bars.push_back(std::move(b));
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
    return static_cast<int>(std::floor(last_top_ / (kRowEm * size_) + kEps));
}

}  // namespace print
