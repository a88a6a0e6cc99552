/*
 * Keeps one row of the active window showing how far a long loop has come. stage() and step() both
 * end in draw(), which restarts the redraw interval. The destructor blanks the row, so an early
 * return leaves no text behind.
 */
#include "reports/progress.h"

#include "base/cp1252.h"

namespace est {

namespace {
constexpr int64_t kRedrawMs = 250;
constexpr size_t kWidth = 100;
}  // namespace

Progress::Progress(Run& run, int row) : run_(run), row_(row) {}

Progress::~Progress() {
    clear();
}

std::string Progress::text(const std::string& what, uint64_t done, uint64_t total) {
    // A total of 0 gives 100 and avoids the division; 1 of 3 gives 33.
    const uint64_t pct = total == 0 ? 100 : (done >= total ? 100 : done * 100 / total);
    return what + ": " + std::to_string(done) + " de " + std::to_string(total) + " (" +
           std::to_string(pct) + "%)";
}

void Progress::stage(std::string what, uint64_t total) {
    what_ = std::move(what);
    total_ = total;
    draw(0);
}

void Progress::step(uint64_t done) {
    const int64_t now = run_.clock->monotonic_ms();
    if (done < total_ && now - last_ms_ < kRedrawMs) return;
    draw(done);
}

void Progress::draw(uint64_t done) {
    last_ms_ = run_.clock->monotonic_ms();
    screen::Screen& s = run_.tela();
    s.say(row_, 1, base::pad_right(text(what_, done, total_), kWidth));
    s.show();
    shown_ = true;
}

void Progress::clear() {
    // A second clear, such as the destructor's, writes nothing.
    if (!shown_) return;
    shown_ = false;
    run_.tela().say(row_, 1, std::string(kWidth, ' '));
    run_.tela().show();
}

}  // namespace est
