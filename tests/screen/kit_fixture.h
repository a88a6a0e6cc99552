// A headless screen (55 x 161 unless told) on a fixed clock, fed by a key
// script, with a full-screen window active.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "base/clock.h"
#include "screen/headless.h"
#include "screen/screen.h"

namespace screen::testing {

inline constexpr int kRows = 55, kCols = 161;

inline std::vector<ScriptKey> keys(const std::string& script) {
    auto k = parse_key_script(script);
    EXPECT_TRUE(k.is_ok()) << k.status().to_string();
    return k.is_ok() ? k.value() : std::vector<ScriptKey>{};
}

struct Kit {
    explicit Kit(const std::string& script = "", int rows = kRows, int cols = kCols)
        : clock(base::make_fixed_clock(*base::DateTime::parse_iso("2024-07-15T10:00"))),
          term(keys(script), &dumps),
          screen(term, *clock, rows, cols),
          main(screen.define(WindowSpec{"main", rows, cols, false, "", blue_colors()})) {
        screen.activate(main);
    }
    void type(const std::string& script) { term.add_keys(keys(script)); }
    // A row of the active window as UTF-8.
    std::string row(int r) const {
        Rect a = screen_ref().text_area(screen_ref().active());
        std::string s = term.row(a.row + r);
        return s.size() > static_cast<size_t>(a.col) ? s.substr(static_cast<size_t>(a.col))
                                                     : std::string();
    }
    const Screen& screen_ref() const { return screen; }
    // The screen dumps written so far, one per wait.
    std::vector<std::string> screens() const {
        std::vector<std::string> out;
        std::string all = dumps.str();
        size_t at = all.find("=== screen ");
        while (at != std::string::npos) {
            size_t next = all.find("=== screen ", at + 1);
            out.push_back(
                all.substr(at, next == std::string::npos ? std::string::npos : next - at));
            at = next;
        }
        return out;
    }
    // Runs `f`, which must stop at a wait with the script used up.
    template <class F>
    void until_script_ends(F f) {
        try {
            f();
            ADD_FAILURE() << "the script was not used up";
        } catch (const InputEnded& e) {
            EXPECT_EQ(e.exit_status(), 4);
        }
    }
    Attr attr(int r, int c) const {
        Rect a = screen_ref().text_area(screen_ref().active());
        return term.attr(a.row + r, a.col + c);
    }

    std::unique_ptr<base::Clock> clock;
    std::ostringstream dumps;
    HeadlessTerminal term;
    Screen screen;
    WindowId main;  // light text on blue, the whole screen
};

}  // namespace screen::testing
