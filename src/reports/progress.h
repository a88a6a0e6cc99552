// The progress line of long report work: what is being done and how far it
// is ("<what>: <count> de <total> (<pct>%)"), on one row of the active
// window, redrawn at most four times a second. It is blanked when the
// Progress ends, and never reaches paper.
#pragma once

#include <cstdint>
#include <string>

#include "run/run.h"

namespace est {

class Progress {
  public:
    // `row` of the active window; nothing is drawn until the first stage.
    Progress(Run& run, int row);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // A new stage: its text and the count it goes to (drawn at once).
    void stage(std::string what, uint64_t total);
    // `done` of the stage's total; drawn when 250 ms passed since the last
    // drawing, and always when done reaches the total.
    void step(uint64_t done);
    // Blanks the line.
    void clear();

    static std::string text(const std::string& what, uint64_t done, uint64_t total);

  private:
    void draw(uint64_t done);

    Run& run_;
    int row_;
    std::string what_;
    uint64_t total_ = 0;
    int64_t last_ms_ = 0;
    bool shown_ = false;
};

}  // namespace est
