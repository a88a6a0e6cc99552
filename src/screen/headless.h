// The headless terminal: an in-memory screen fed by a key script.
//
// Every wait takes the next key of the script. A timed wait (a pause of
// seconds, a timed notice, an inkey with a timeout) runs out at once without
// taking a key and moves the clock on by its length, unless the next key is
// marked {TIMED}: then that key arrives its delay after the wait began (the
// clock moves on by the delay) and the screen keeps it for the next read.
// So a run on a fixed clock is deterministic.
//
// When a dump stream is given, the whole screen is written to it each time
// the program waits (format in doc/key-scripts.md):
//
//   === screen 3: key wait; cursor 21,60; beeps 1
//   |text of row 0, trailing blanks removed          (one line per row)
//   ...
//   --- colours
//   |0:lightgrey/blue 16:yellow/blue                 (column:colour runs per row)
//   ...
//
// When the script is used up and the program waits for a key, InputEnded
// (ScriptUsedUp) is thrown, after the last screen was written.
#pragma once

#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "screen/terminal.h"

namespace screen {

// The screen dump of one wait (UTF-8; glyphs as box-drawing characters).
std::string screen_dump(const Canvas& screen, const Cursor& cursor, std::string_view header);
// One row as UTF-8 with trailing blanks removed (glyphs as box-drawing characters).
std::string row_utf8(const Canvas& screen, int row);
// "0:lightgrey/blue 16:yellow/blue": where each colour run of the row starts.
std::string colour_runs(const Canvas& screen, int row);

class HeadlessTerminal final : public Terminal {
  public:
    explicit HeadlessTerminal(std::vector<ScriptKey> keys, std::ostream* dumps = nullptr);
    // Reads and parses a key script file.
    static base::Result<std::unique_ptr<HeadlessTerminal>> from_file(const std::string& path,
                                                                     std::ostream* dumps = nullptr);

    void present(const Canvas& screen, const Cursor& cursor, const Rect& focus) override;
    std::optional<Key> read_key(int64_t timeout_ms, base::Clock& clock) override;
    void beep() override { ++beeps_; }
    void set_title(std::string_view cp1252) override { title_ = std::string(cp1252); }
    void open_url(std::string_view url) override { urls_.emplace_back(url); }
    bool stop_requested() const override { return false; }

    // Adds keys at the end of the script (tests feed a run step by step).
    void add_keys(const std::vector<ScriptKey>& keys);

    // What a test looks at.
    const Canvas& screen() const { return screen_; }
    const Cursor& cursor() const { return cursor_; }
    std::string row(int r) const { return row_utf8(screen_, r); }
    Attr attr(int r, int c) const { return screen_.at(r, c).attr; }
    int beeps() const { return beeps_; }
    const std::string& title() const { return title_; }
    const std::vector<std::string>& opened_urls() const { return urls_; }
    size_t keys_left() const { return keys_.size(); }
    int waits() const { return waits_; }

  private:
    void dump(const std::string& what);

    std::deque<ScriptKey> keys_;
    std::ostream* dumps_;
    Canvas screen_;
    Cursor cursor_;
    int beeps_ = 0;
    int waits_ = 0;
    std::string title_;
    std::vector<std::string> urls_;
};

}  // namespace screen
