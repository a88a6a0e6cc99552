// The form runner: shows a dialog form in a pop-up, moves the focus between
// its controls, and calls their handlers until one closes the form.
#include <algorithm>
#include <cstdlib>

#include "base/cp1252.h"
#include "screen/field.h"
#include "screen/form.h"
#include "screen/screen.h"

namespace screen {

// ---- running a form -------------------------------------------------------

class FormRunner {
  public:
    // Only references are kept, so the screen and the form must outlive the runner; run_form holds
    // both for the whole call.
    FormRunner(Screen& s, Form& f) : s_(s), f_(f) {}

    // Each turn of the loop draws the form, waits for one key and handles it. The window must
    // exist and have the focus set before the first draw, because drawing, cursor placing and
    // handlers all go through win_ and focus_.
    int run() {
        WindowColors wc;
        wc.normal = wc.highlight = wc.field = wc.frame = f_.colors.background;
        wc.field_active = f_.colors.focus;
        win_ = s_.popup(f_.rows, f_.cols, wc);
        // The destructor removes the window on every way out, including an exception from
        // wait_key, such as the headless terminal's InputEnded when its script is used up.
        struct Cleanup {
            Screen& s;
            WindowId id;
            ~Cleanup() { s.undefine(id); }
        } cleanup{s_, win_};
        s_.activate(win_);
        // With no focusable control next_focus gives -1, which equals the initial focus_, so
        // set_focus changes nothing and the form runs without a focus.
        set_focus(next_focus(-1, 1));
        while (!closed_) {
            draw();
            Key k = s_.wait_key();
            handle(k);
        }
        s_.hide_cursor();
        return result_;
    }

  private:
    Control& c(int i) { return f_.controls[static_cast<size_t>(i)]; }
    int count() const { return static_cast<int>(f_.controls.size()); }
    // Accepts -1, so callers can pass focus_ without first checking that anything has the focus.
    // There is no upper bound check: i must be below count().
    bool is_field(int i) {
        return i >= 0 &&
               (c(i).kind == ControlKind::TextField || c(i).kind == ControlKind::DateField);
    }

    // Runs a handler; the form may have been closed by it.
    void fire(FormHandler& h, int i) {
        // Once the form is closed no further handler runs. If a click on a button makes the old
        // field's on_exit close the form, the press that follows fires nothing and the first
        // result stands.
        if (!h || closed_) return;
        FormContext ctx(s_, f_, win_, i);
        h(ctx);
        if (ctx.closed()) {
            closed_ = true;
            result_ = ctx.result();
        }
        // A handler that ran a function keeps the form on top afterwards.
        if (s_.is_shown(win_)) s_.activate(win_);
    }

    // Walks the controls in form order, wrapping at both ends, and tries `from` itself last, so a
    // lone focusable control gets its own index back. An empty form never enters the loop, which
    // also avoids a remainder by zero.
    int next_focus(int from, int dir) {
        int n = count();
        for (int step = 1; step <= n; ++step) {
            // Adding n before the second remainder keeps the index positive, as C++ gives a
            // negative remainder for a negative left side. From 0 going back in 5 controls: -1 % 5
            // is -1, plus 5 is 4.
            int i = ((from + dir * step) % n + n) % n;
            // Without a focus the walk starts at an end: step 1 gives control 0 going forward and
            // n - 1 going back.
            if (from < 0) i = dir > 0 ? step - 1 : n - step;
            if (c(i).focusable()) return i;
        }
        return -1;
    }

    // The focusable control in the nearest row above (dir -1) or below (+1)
    // the control `from`, the one nearest its column there; -1 when none.
    int row_focus(int from, int dir) {
        if (from < 0) return next_focus(from, dir);
        const Control& at = c(from);
        const int centre = at.col + at.cols / 2;
        int best = -1, best_rows = 0, best_cols = 0;
        for (int i = 0; i < count(); ++i) {
            const Control& o = c(i);
            if (!o.focusable() || !o.visible) continue;
            // Multiplying by dir makes the distance positive only on the wanted side. From row 5
            // going up (dir -1), a control in row 3 is 2 away, while one in row 7 gives -2 and is
            // skipped, as is one in the same row.
            int rows = (o.row - at.row) * dir;
            if (rows <= 0) continue;
            int cols = std::abs(o.col + o.cols / 2 - centre);
            // Rows decide first and columns only break a tie. The strict comparisons leave a full
            // tie with the control that comes first in the form.
            if (best < 0 || rows < best_rows || (rows == best_rows && cols < best_cols)) {
                best = i;
                best_rows = rows;
                best_cols = cols;
            }
        }
        return best;
    }

    // Up/Down (vertical) or Left/Right from `from` for arrows_on_screen; -1
    // when nothing lies that way.
    int screen_focus(int from, int dir, bool vertical) {
        if (from < 0) return next_focus(from, dir);
        const Control& at = c(from);
        int best = -1, best_main = 0, best_cross = 0;
        for (int i = 0; i < count(); ++i) {
            const Control& o = c(i);
            if (i == from || !o.focusable() || !o.visible) continue;
            // The column ranges are half open, so touching is not sharing: a control at column 10
            // that is 10 wide ends before column 20, and one starting at 20 does not overlap it.
            const bool shares_columns = o.col < at.col + at.cols && at.col < o.col + o.cols;
            int main_gap, cross;
            if (vertical) {
                if (!shares_columns) continue;
                main_gap = (o.row - at.row) * dir;
                cross = 0;
            } else {
                // the nearest column by the distance of the centres (a wider
                // button under a column's narrower ones still belongs to it)
                if (shares_columns) continue;
                // Twice the centre is compared, so odd widths need no rounding. Column 4 with
                // width 5 gives 13, column 20 with width 4 gives 44, a gap of 31 half columns to
                // the right.
                main_gap = ((o.col * 2 + o.cols) - (at.col * 2 + at.cols)) * dir;
                cross = std::abs(o.row - at.row);
            }
            if (main_gap <= 0) continue;
            // The distance along the arrow's direction comes first; the row distance counts only
            // between controls whose centres are equally far. For Up and Down cross is always 0,
            // so form order settles ties there.
            if (best < 0 || main_gap < best_main || (main_gap == best_main && cross < best_cross)) {
                best = i;
                best_main = main_gap;
                best_cross = cross;
            }
        }
        return best;
    }

    // Gives the newly focused control a fresh editor loaded from the form, or none when it is not
    // a field or i is -1. Any text still in the old editor is dropped, so commit() has to come
    // first.
    void start_editing(int i) {
        editor_.reset();
        if (!is_field(i)) return;
        // A text field with digits above 0 holds a whole number. Only its digit characters are
        // read, so "1.234" loads as 1234 and a text without digits loads as 0.
        if (c(i).kind == ControlKind::TextField && c(i).digits > 0) {
            editor_.emplace(Mask::whole(c(i).digits), ',');
            int64_t v = 0;
            for (char ch : c(i).text)
                if (ch >= '0' && ch <= '9') v = v * 10 + (ch - '0');
            editor_->load_whole(v);
        } else if (c(i).kind == ControlKind::TextField) {
            editor_.emplace(Mask::text(std::max(c(i).cols, 1), c(i).upper), ',');
            editor_->load_text(c(i).text);
        } else {
            editor_.emplace(Mask::date(), ',');
            editor_->load_date(c(i).date);
        }
    }

    // Takes the focused field's text; false (with the beep) for a date that is no day.
    bool commit() {
        // True also when there is nothing to take. Since a successful commit empties editor_, a
        // second call before the next start_editing ends here and does not fire on_exit again.
        if (!is_field(focus_) || !editor_) return true;
        Control& ctl = c(focus_);
        if (ctl.kind == ControlKind::TextField && ctl.digits > 0) {
            // The text is rewritten only after an edit, so an untouched "007" stays as it is
            // instead of turning into "7".
            if (editor_->changed()) ctl.text = std::to_string(editor_->whole());
        } else if (ctl.kind == ControlKind::TextField) {
            if (editor_->changed()) ctl.text = editor_->text();
        } else if (editor_->changed()) {
            auto d = editor_->date();
            // The form's date and the editor both stay, and false tells the callers to leave the
            // focus on this field.
            if (!d) {
                s_.beep();
                editor_->rewind();
                return false;
            }
            ctl.date = *d;
        }
        int was = focus_;
        // The editor goes before the handler runs, so the field already counts as committed.
        // on_exit fires even when the value was not changed.
        editor_.reset();
        fire(ctl.on_exit, was);
        return true;
    }

    // Every move of the focus by Tab, arrows or mouse passes through here, so a refused date
    // blocks them all. Asking for the control that already has the focus returns early and keeps
    // the text being edited.
    bool set_focus(int i) {
        if (i == focus_) return true;
        if (!commit()) return false;
        // commit() works on focus_, so the index may change only after it has succeeded.
        focus_ = i;
        start_editing(i);
        return true;
    }

    // Reached by Enter, the blank, a click and a field that has just filled up. For the two field
    // kinds i must be the focused control, because commit() takes focus_ and not i.
    void press(int i) {
        Control& ctl = c(i);
        switch (ctl.kind) {
            case ControlKind::Option:
                // Options sharing an option_group exclude one another across the whole form. All
                // are cleared and this one set before on_press, so the handler already finds the
                // new selection.
                for (auto& o : f_.controls)
                    if (o.kind == ControlKind::Option && o.option_group == ctl.option_group)
                        o.selected = false;
                ctl.selected = true;
                fire(ctl.on_press, i);
                break;
            case ControlKind::DropDown:
                drop_down(i);
                break;
            case ControlKind::TextField:
            case ControlKind::DateField:
                if (commit()) {
                    // Looked up after commit(), so the search sees the controls as on_exit left
                    // them.
                    int n = next_focus(focus_, 1);
                    // The focus is set directly because set_focus returns early for an unchanged
                    // index. When this is the only focusable control, n equals focus_ and the
                    // field would be left without an editor.
                    focus_ = n;
                    start_editing(n);
                }
                break;
            default:
                fire(ctl.on_press, i);
                break;
        }
    }

    // Esc acts as the first visible, enabled control marked cancel, and does nothing if there is
    // none. The field being edited is not committed, so a half-typed date cannot hold the form
    // open and its on_exit does not run.
    void cancel() {
        for (int i = 0; i < count(); ++i) {
            if (c(i).cancel && c(i).visible && c(i).enabled) {
                fire(c(i).on_press, i);
                // A handler that closed the form has already set the result; otherwise the form
                // closes here with the control's index.
                if (!closed_) {
                    closed_ = true;
                    result_ = i;
                }
                return;
            }
        }
    }

    // The topmost shown control under a screen cell (groups are frames only).
    int control_at(int r, int col) {
        // Mouse events carry screen cells while controls are placed within the window's text area,
        // so its origin is taken off first.
        Rect a = s_.text_area(win_);
        r -= a.row;
        col -= a.col;
        // Runs backwards because draw() paints in form order: where controls overlap, the last one
        // is on top and gets the click.
        for (int i = count() - 1; i >= 0; --i) {
            const Control& ctl = c(i);
            if (!ctl.visible || ctl.kind == ControlKind::Group) continue;
            if (Rect{ctl.row, ctl.col, std::max(ctl.rows, 1), std::max(ctl.cols, 1)}.contains(r,
                                                                                              col))
                return i;
        }
        return -1;
    }

    // Cases that return have used up the key. Those that break leave it to the code below the
    // switch, which hands it to the field editor or lets a blank press the focused control.
    void handle(const Key& k) {
        bool in_field = is_field(focus_) && editor_.has_value();
        switch (k.kind) {
            case KeyKind::Esc:
                cancel();
                return;
            case KeyKind::Down:
            case KeyKind::Up:
                if (f_.arrows_on_screen) {
                    // The -1 for "nothing that way" must not reach set_focus, which would commit
                    // the field and take the focus away. The key is used up all the same, so the
                    // focus rests at the edge instead of wrapping.
                    if (int j = screen_focus(focus_, k.is(KeyKind::Down) ? 1 : -1, true); j >= 0)
                        set_focus(j);
                    return;
                }
                if (f_.arrows_by_row) {
                    if (int j = row_focus(focus_, k.is(KeyKind::Down) ? 1 : -1); j >= 0)
                        set_focus(j);
                    return;
                }
                set_focus(next_focus(focus_, k.is(KeyKind::Down) ? 1 : -1));
                return;
            case KeyKind::Tab:
                set_focus(next_focus(focus_, 1));
                return;
            case KeyKind::BackTab:
                set_focus(next_focus(focus_, -1));
                return;
            case KeyKind::Left:
            case KeyKind::Right:
                // Inside a field Left and Right belong to the editor; only outside one do they
                // move the focus.
                if (!in_field && f_.arrows_on_screen) {
                    if (int j = screen_focus(focus_, k.is(KeyKind::Right) ? 1 : -1, false); j >= 0)
                        set_focus(j);
                    return;
                }
                if (!in_field) {
                    set_focus(next_focus(focus_, k.is(KeyKind::Right) ? 1 : -1));
                    return;
                }
                break;
            case KeyKind::Enter:
                if (focus_ >= 0) press(focus_);
                return;
            case KeyKind::Click: {
                int i = control_at(k.row, k.col);
                if (i < 0 || !c(i).enabled) return;
                if (c(i).focusable()) {
                    // A bad date in the field being left cancels the click, so the button is not
                    // pressed with that date still pending.
                    if (!set_focus(i)) return;
                    // A click on a field only puts the focus there; pressing it as well would
                    // commit it and move on to the next control.
                    if (!is_field(i)) press(i);
                } else {
                    // A control that takes no focus can still react to a click; the current field
                    // keeps its focus and its uncommitted text.
                    fire(c(i).on_press, i);
                }
                return;
            }
            case KeyKind::Hover: {
                int i = control_at(k.row, k.col);
                if (i == hover_) return;
                int old = hover_;
                // Set before the handlers run, and on_leave comes before on_enter. Moving within
                // the same control ends above, so neither fires again for each cell.
                hover_ = i;
                if (old >= 0) fire(c(old).on_leave, old);
                if (i >= 0) fire(c(i).on_enter, i);
                return;
            }
            default:
                break;
        }
        if (in_field) {
            auto out = editor_->apply(k);
            if (out == FieldEditor::Outcome::Refused) s_.beep();
            if (out == FieldEditor::Outcome::Filled) {
                s_.beep();
                // A full field acts as if Enter had been pressed: it is committed and the focus
                // goes to the next control.
                press(focus_);
            }
            return;
        }
        if (k.is_char() && k.ch == ' ' && focus_ >= 0) press(focus_);
    }

    Attr attr_of(int i, Attr normal) {
        Control& ctl = c(i);
        // The order of these tests is the priority: disabled beats hover, hover beats the
        // control's own colours, and the focus colour comes after those.
        if (!ctl.enabled) return f_.colors.disabled;
        if (i == hover_ && ctl.hover_colors) return *ctl.hover_colors;
        // Colours a handler gave the control say something (a warning, the
        // positions to be printed) and win over the focus colour; the cursor
        // still shows where the focus is.
        if (ctl.colors) return *ctl.colors;
        if (i == focus_) return f_.colors.focus;
        return normal;
    }

    void put(int r, int col, std::string_view text, Attr a) {
        s_.win(win_).text.text(r, col, text, a);
    }
    void place(int r, int col) {
        Rect a = s_.text_area(win_);
        s_.cursor_ = Cursor{a.row + r, a.col + col, true};
    }

    void draw_lines(const Control& ctl, int r, int col, int width, int rows, std::string_view text,
                    Attr a, bool centre) {
        auto lines = wrap_text(text, width);
        // Two lines in 5 rows start at row 1. With more lines than rows the maximum keeps the
        // start at 0, and the loop cuts off the last lines.
        int top = centre ? std::max((rows - static_cast<int>(lines.size())) / 2, 0) : 0;
        for (int l = 0; l < static_cast<int>(lines.size()) && top + l < rows; ++l) {
            const std::string& line = lines[static_cast<size_t>(l)];
            int left = centre ? (width - static_cast<int>(line.size())) / 2 : 0;
            put(r + top + l, col + left, line, a);
        }
        (void)ctl;
    }

    void draw() {
        // fire() raises the window only if it is still shown; one that is not is brought back here
        // before the next wait.
        if (!s_.is_shown(win_)) s_.activate(win_);
        Screen::Window& w = s_.win(win_);
        w.text.fill(Cell{' ', Glyph::None, f_.colors.background});
        for (int i = 0; i < count(); ++i) {
            Control& ctl = c(i);
            if (!ctl.visible) continue;
            // A size of 0 counts as 1, just as in control_at, so what is drawn and what can be
            // clicked agree.
            Rect box{ctl.row, ctl.col, std::max(ctl.rows, 1), std::max(ctl.cols, 1)};
            switch (ctl.kind) {
                case ControlKind::Group:
                    w.text.frame(box, ctl.colors.value_or(f_.colors.background));
                    if (!ctl.caption.empty())
                        put(ctl.row, ctl.col + 2, " " + ctl.caption + " ",
                            ctl.colors.value_or(f_.colors.background));
                    break;
                case ControlKind::Label: {
                    Attr a = ctl.enabled ? ctl.colors.value_or(f_.colors.background)
                                         : f_.colors.disabled;
                    // Labels do not use attr_of: here the hover colours win even over the disabled
                    // colour.
                    if (i == hover_ && ctl.hover_colors) a = *ctl.hover_colors;
                    draw_lines(ctl, ctl.row, ctl.col, box.cols, box.rows, ctl.caption, a, false);
                    break;
                }
                case ControlKind::Picture: {
                    Attr a = ctl.colors.value_or(f_.colors.picture);
                    w.text.fill(box, Cell{' ', Glyph::None, a});
                    w.text.frame(box, a);
                    std::string name = "[" + ctl.caption + "]";
                    draw_lines(ctl, ctl.row + 1, ctl.col + 1, box.cols - 2, box.rows - 2, name, a,
                               true);
                    // The box above is what a character terminal shows; a
                    // driver that draws images puts the file over it.
                    w.text.place_picture(box, ctl.caption);
                    break;
                }
                case ControlKind::Button: {
                    Attr a = attr_of(i, f_.colors.button);
                    w.text.fill(box, Cell{' ', Glyph::None, a});
                    draw_lines(ctl, ctl.row, ctl.col + 1, box.cols - 2, box.rows, ctl.caption, a,
                               true);
                    break;
                }
                case ControlKind::Option: {
                    Attr a = attr_of(i, f_.colors.background);
                    w.text.fill(box, Cell{' ', Glyph::None, a});
                    // The mark takes three columns, with the Windows-1252 bullet when selected;
                    // the caption starts one blank further on, at column 4.
                    put(ctl.row, ctl.col, ctl.selected ? "(\x95)" : "( )", a);
                    draw_lines(ctl, ctl.row, ctl.col + 4, box.cols - 4, box.rows, ctl.caption, a,
                               false);
                    break;
                }
                case ControlKind::DropDown: {
                    Attr a = attr_of(i, f_.colors.field);
                    // The index is clamped for display only, so a choice of -1 shows the first
                    // entry while the form keeps -1. The last two columns are left for " v".
                    std::string value =
                        ctl.choices.empty()
                            ? std::string()
                            : ctl.choices[static_cast<size_t>(std::clamp(
                                  ctl.choice, 0, static_cast<int>(ctl.choices.size()) - 1))];
                    put(ctl.row, ctl.col,
                        base::pad_right(value, static_cast<size_t>(std::max(box.cols - 2, 0))) +
                            " v",
                        a);
                    break;
                }
                case ControlKind::TextField:
                case ControlKind::DateField: {
                    Attr a = attr_of(i, f_.colors.field);
                    std::string shown;
                    // The focused field shows the editor's live text; the others show what the
                    // form holds, numbers aligned right and texts left.
                    if (i == focus_ && editor_)
                        shown = editor_->display();
                    else if (ctl.kind == ControlKind::TextField && ctl.digits > 0)
                        shown = base::pad_left(ctl.text, static_cast<size_t>(box.cols));
                    else if (ctl.kind == ControlKind::TextField)
                        shown = base::pad_right(ctl.text, static_cast<size_t>(box.cols));
                    else
                        shown = ctl.date.dmy();
                    put(ctl.row, ctl.col, shown, a);
                    break;
                }
            }
        }
        if (focus_ >= 0) {
            int col = c(focus_).col + (is_field(focus_) && editor_ ? editor_->cursor() : 0);
            // Puts the cursor between the parentheses, on the mark itself.
            if (c(focus_).kind == ControlKind::Option) col += 1;
            place(c(focus_).row, col);
        } else {
            s_.hide_cursor();
        }
    }

    // The list of a drop-down below it (above when there is no room below).
    void drop_down(int i) {
        // Runs its own key loop on top of the form, so until it returns no key reaches handle().
        // Keys it does not know, Tab included, just redraw the list.
        Control& ctl = c(i);
        int n = static_cast<int>(ctl.choices.size());
        if (n == 0) return;
        int sel = std::clamp(ctl.choice, 0, n - 1);
        Rect area = s_.text_area(win_);
        int top = ctl.row + 1;
        // In an area of 10 rows, 3 entries under row 8 would need rows 9 to 11, so the list starts
        // at 8 - 3 = 5 and ends just above the control. It never starts above row 0.
        if (top + n > area.rows) top = std::max(ctl.row - n, 0);
        int width = std::max(ctl.cols, 1);
        for (;;) {
            // The whole form is repainted each time and the list drawn over it; after the return,
            // the next draw() in run() wipes the list away.
            draw();
            for (int j = 0; j < n; ++j)
                put(top + j, ctl.col,
                    base::pad_right(ctl.choices[static_cast<size_t>(j)],
                                    static_cast<size_t>(width)),
                    j == sel ? f_.colors.focus : f_.colors.field);
            place(top + sel, ctl.col);
            Key k = s_.wait_key();
            if (k.is(KeyKind::Up) && sel > 0) --sel;
            if (k.is(KeyKind::Down) && sel < n - 1) ++sel;
            if (k.is(KeyKind::Home)) sel = 0;
            if (k.is(KeyKind::End)) sel = n - 1;
            if (k.is(KeyKind::Esc)) return;
            bool chosen = k.is(KeyKind::Enter) || (k.is_char() && k.ch == ' ');
            if (k.is(KeyKind::Click)) {
                int r = k.row - area.row - top, col = k.col - area.col - ctl.col;
                if (r < 0 || r >= n || col < 0 || col >= width)
                    return;  // a click elsewhere closes the list
                sel = r;
                chosen = true;
            }
            if (chosen) {
                // Compared with the stored choice, not the clamped one: taking entry 0 when the
                // form held -1 counts as a change and fires on_press. Taking the same entry again
                // only closes the list.
                bool changed = sel != ctl.choice;
                ctl.choice = sel;
                if (changed) fire(ctl.on_press, i);
                return;
            }
        }
    }

    Screen& s_;
    Form& f_;
    WindowId win_ = -1;
    // An index into f_.controls, or -1 for none; hover_ follows the same rule.
    int focus_ = -1;
    int hover_ = -1;
    bool closed_ = false;
    int result_ = -1;
    // Holds a value only while the focused control is a field whose text has not been committed
    // yet.
    std::optional<FieldEditor> editor_;
};

// Returns the result a handler closed the form with, or the index of the cancel control when Esc
// closed it.
int Screen::run_form(Form& form) {
    FormRunner runner(*this, form);
    return runner.run();
}

}  // namespace screen
