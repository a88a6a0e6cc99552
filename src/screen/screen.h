// Screen: the character screen a program's functions draw on and read from.
//
// It holds the windows, composes them into a screen of the size its caller
// gives and talks to the terminal driver. A function reads the way an xBase
// program describes it: activate a window, clear it, say text at a row and
// column, get a field into a variable with a check, ask S/N, pause.
//
// Coordinates are rows and columns from 0 at the top left of the active
// window's text area. Text is Windows-1252.
//
// Prompt conventions kept by every input here:
//   - a field ends when its last position is typed, as with Enter, and the
//     input beep sounds; one-character answers are forced to upper case;
//   - Esc ends the input and leaves the variable as it was before;
//   - a check that refuses shows its message, beeps and keeps the cursor in
//     the field;
//   - a key bound with bind() runs its procedure during any input (F9 opens
//     a help screen, say) and the input then goes on with what was typed.
//
// The class is implemented along its headings: screen.cpp (the window stack
// and text), read.cpp (keys, waits and the read loop), prompts.cpp (pauses,
// questions, notices, the pick list, the message box) and form_runner.cpp
// (dialog forms).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/date.h"
#include "base/decimal.h"
#include "screen/form.h"
#include "screen/get.h"
#include "screen/terminal.h"
#include "screen/window.h"

namespace screen {

using WindowId = int;

// The common pause text.
inline constexpr std::string_view kTecleEnter = "Tecle <enter> ";

class Screen {
  public:
    // A screen of `rows` x `cols` cells (at least one of each).
    Screen(Terminal& terminal, base::Clock& clock, int rows, int cols);
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    Terminal& terminal() { return term_; }
    base::Clock& clock() { return clock_; }
    // The whole screen's size (rows() and cols() are the active window's).
    int screen_rows() const { return canvas_.rows(); }
    int screen_cols() const { return canvas_.cols(); }

    // ---- windows ------------------------------------------------------------
    // A window of the size its WindowSpec gives, centred on the screen (a window of the
    // screen's size covers it). Its text area starts blank.
    WindowId define(const WindowSpec& spec);
    // Forgets a window (it is deactivated first).
    void undefine(WindowId id);
    // Puts the window on top and makes it the active one. A pop-up keeps
    // what is under it; it shows again when the pop-up is deactivated.
    void activate(WindowId id);
    void deactivate(WindowId id);
    void deactivate();  // the active window
    WindowId active() const { return stack_.empty() ? -1 : stack_.back(); }
    bool is_shown(WindowId id) const;
    const WindowSpec& spec(WindowId id) const;
    // The active window's text area size.
    int rows() const;
    int cols() const;
    // Where a window's text area lies on the screen.
    Rect text_area(WindowId id) const;

    void clear();
    void clear_line(int row);
    void clear_rows(int from, int to);  // both included

    // ---- text -------------------------------------------------------------
    void say(int row, int col, std::string_view text, Tone tone = Tone::Normal);
    void say(int row, int col, std::string_view text, Attr attr);
    Attr tone(Tone t) const;
    // Places a picture over cells of the active window. The cells keep what
    // was said there, which is what a character terminal shows; a driver
    // that draws pictures (Terminal::draws_pictures) shows the picture over
    // them. `file`: a name in the working folder; `source`: a picture the
    // program draws at the size the driver shows it.
    void picture(int row, int col, int rows, int cols, std::string_view file);
    void picture(int row, int col, int rows, int cols, std::shared_ptr<const PictureSource> source);
    // The text of a row of the active window (trailing blanks removed).
    std::string text_at(int row) const;

    // ---- input --------------------------------------------------------------
    ReadResult read(std::vector<Get>& gets);
    ReadResult get(Get g);
    // Decimal separator of data entry: ',' (thousands '.') or '.' (thousands ',').
    void set_entry_decimal(char sep) { entry_decimal_ = sep == '.' ? '.' : ','; }
    char entry_decimal() const { return entry_decimal_; }

    // ---- keys and waits ---------------------------------------------------
    // Binds a key (not a character) to a procedure that runs during any input.
    void bind(KeyKind key, std::function<void()> procedure);
    void unbind(KeyKind key);
    bool bound(KeyKind key) const { return bindings_.count(key) != 0; }
    // The next key; bound keys run their procedure and are used up.
    Key wait_key();
    // The next key within `ms` milliseconds (nullopt when the time ran out);
    // ms < 0 waits without limit. The key is taken.
    std::optional<Key> inkey(int64_t ms);
    void beep() { term_.beep(); }
    // Shows the screen as it is now (waits do it by themselves).
    void show();
    bool stop_requested() const { return term_.stop_requested(); }

    // ---- prompts ----------------------------------------------------------
    // Pause: the text and a one-character field; Enter, Esc or any character
    // continues. Returns the character typed (upper case) or "".
    std::string pause(int row, int col, std::string_view text = kTecleEnter,
                      Tone tone = Tone::Normal);
    // Repeat form: asked again, with the answer cleared, until the answer is
    // one of `allowed` (Esc asks again too).
    std::string ask_repeat(int row, int col, std::string_view question,
                           std::string_view allowed = "SN", Tone tone = Tone::Normal);
    // Refusal form: another answer is refused with `refusal` and the cursor
    // stays; Esc leaves the answer blank and returns "". A blank in `allowed`
    // accepts the blank answer.
    std::string ask_refuse(int row, int col, std::string_view question,
                           std::string_view allowed = "SN",
                           std::string_view refusal = "Digite S ou N", Tone tone = Tone::Normal);
    // Timed waits keep what is typed: a key that cuts one short is not used
    // up but read by whatever reads next (a field, a question, inkey), as
    // every key typed ahead is. Only a wait that asks for a key (pause, the
    // error handler's prompt) takes one.
    //
    // Timed notice: the text for `ms` milliseconds or until a key; then the
    // text is blanked when `blank_after`. True when a key cut the wait short.
    bool timed_notice(int row, int col, std::string_view text, int64_t ms,
                      Tone tone = Tone::Highlight, bool blank_after = true);
    // A wait of `ms` milliseconds that a key cuts short.
    bool wait_ms(int64_t ms);
    // Pick list of `rows` at (top, left) of the active window, `height` rows
    // and `width` columns, scrolling; the first row highlighted at the start.
    // Arrows, PgUp, PgDn, Home, End move; Esc or Enter returns the
    // highlighted row; a click highlights a row. -1 for an empty list.
    int pick_list(int top, int left, int height, int width, const std::vector<std::string>& rows);
    // Message box with a warning icon and OK, centred above everything.
    void message_box(std::string_view title, std::string_view text);
    // A dialog form; returns what its handler closed it with.
    int run_form(Form& form);

    void set_title(std::string_view cp1252) { term_.set_title(cp1252); }
    void open_url(std::string_view url) { term_.open_url(url); }

    // Where the cursor is on the screen (tests).
    const Cursor& cursor() const { return cursor_; }

  private:
    struct Window {
        WindowSpec spec;
        Rect outer;
        Canvas text;
        bool defined = false;
    };
    struct Message {
        WindowId window = -1;
        int row = 0, col = 0;
        std::vector<Cell> saved;
    };
    // Form runner state lives in form.cpp.
    friend class FormRunner;

    Window& win(WindowId id);
    const Window& win(WindowId id) const;
    Window* active_window();
    const Window* active_window() const;
    void compose();
    bool run_binding(const Key& k);
    // A key kept by a timed wait, first in line for the next read.
    std::optional<Key> take_kept();
    // inkey(ms), the key that cut it short kept for the next read.
    bool wait_and_keep(int64_t ms);
    void place_cursor(int row, int col);  // in the active window
    void hide_cursor() { cursor_.visible = false; }
    void show_message(int row, int col, std::string_view text);
    void clear_message();
    void draw_field(const Get& g, const FieldEditor& ed, bool active);
    void draw_value(const Get& g);
    // A temporary framed pop-up for lists, boxes and forms.
    WindowId popup(int rows, int cols, const WindowColors& colors, std::string title = {});

    Terminal& term_;
    base::Clock& clock_;
    std::vector<Window> windows_;
    std::vector<WindowId> stack_;
    Canvas canvas_;
    Cursor cursor_;
    char entry_decimal_ = ',';
    bool insert_ = false;
    std::map<KeyKind, std::function<void()>> bindings_;
    std::vector<KeyKind> running_;  // bindings whose procedure is running
    Message message_;
    std::deque<Key> kept_;  // keys that cut a timed wait short, not yet read
};

}  // namespace screen
