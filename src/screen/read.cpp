// The read loop: keys and waits, bound keys, and reading fields.
#include <algorithm>
#include <type_traits>

#include "screen/screen.h"

namespace screen {

// The Get holds a pointer to `var`, not a copy, so the variable must outlive the read. The
// pointer's type later picks how the value is loaded into the editor and stored back.
Get text_get(int row, int col, std::string& var, int width, bool upper) {
    Get g;
    g.row = row;
    g.col = col;
    g.mask = Mask::text(width, upper);
    g.target = &var;
    return g;
}

// A text field of width 1 with the `upper` flag set.
Get char_get(int row, int col, std::string& var) {
    return text_get(row, col, var, 1, true);
}

Get whole_get(int row, int col, int64_t& var, int digits) {
    Get g;
    g.row = row;
    g.col = col;
    g.mask = Mask::whole(digits);
    g.target = &var;
    return g;
}

// The Decimal target makes load_editor and store_value take their number branches; the digits,
// sign and separators are the mask's business alone.
Get number_get(int row, int col, base::Decimal& var, int digits, int decimals, bool thousands,
               bool sign) {
    Get g;
    g.row = row;
    g.col = col;
    g.mask = Mask::number(digits, decimals, thousands, sign);
    g.target = &var;
    return g;
}

Get date_get(int row, int col, base::Date& var) {
    Get g;
    g.row = row;
    g.col = col;
    g.mask = Mask::date();
    g.target = &var;
    return g;
}

// ---- keys and waits ----------------------------------------------------------

void Screen::bind(KeyKind key, std::function<void()> procedure) {
    // A key has one procedure at a time: binding it again replaces the earlier one.
    bindings_[key] = std::move(procedure);
}
void Screen::unbind(KeyKind key) {
    bindings_.erase(key);
}

// True means the key was used up here and the caller must wait for another. Characters and mouse
// events are turned away first, so binding those kinds has no effect.
bool Screen::run_binding(const Key& k) {
    if (k.kind == KeyKind::Char || k.is_mouse()) return false;
    auto it = bindings_.find(k.kind);
    if (it == bindings_.end()) return false;
    // A procedure does not run again from its own input.
    if (std::find(running_.begin(), running_.end(), k.kind) != running_.end()) return false;
    auto procedure = it->second;  // the procedure may unbind its own key
    // Copies, because the procedure may open, close or select windows and move the cursor while a
    // read is in progress.
    auto stack = stack_;
    Cursor cursor = cursor_;
    running_.push_back(k.kind);
    // The destructor takes the key off `running_` even when the procedure throws, so the key does
    // not stay blocked. Nested procedures end in reverse order, which makes pop_back remove the
    // right entry.
    struct Done {
        Screen& s;
        ~Done() { s.running_.pop_back(); }
    } done{*this};
    procedure();
    // The interrupted input goes on in the windows it had.
    stack_.clear();
    // Windows the procedure released are dropped from the saved order, and those it opened do not
    // stay on the stack.
    for (WindowId id : stack)
        if (win(id).defined) stack_.push_back(id);
    cursor_ = cursor;
    return true;
}

Key Screen::wait_key() {
    for (;;) {
        // Shown before every wait, so what a bound procedure drew is visible before the next key.
        show();
        std::optional<Key> k = take_kept();
        if (!k) k = term_.read_key(-1, clock_);
        if (!k) continue;
        if (run_binding(*k)) continue;
        return *k;
    }
}

// A negative `ms` waits without limit. Otherwise the deadline is fixed once, so bound keys do not
// lengthen the wait: with 500 ms, a bound key at 200 whose procedure takes 100 leaves 200.
std::optional<Key> Screen::inkey(int64_t ms) {
    if (ms < 0) return wait_key();
    int64_t deadline = clock_.monotonic_ms() + ms;
    for (;;) {
        show();
        // Held at zero, since a negative timeout would mean waiting without limit, as wait_key
        // asks with -1.
        int64_t left = std::max<int64_t>(deadline - clock_.monotonic_ms(), 0);
        std::optional<Key> k = take_kept();
        if (!k) k = term_.read_key(left, clock_);
        if (!k) return std::nullopt;
        if (run_binding(*k)) {
            if (clock_.monotonic_ms() >= deadline) return std::nullopt;
            continue;
        }
        return k;
    }
}

std::optional<Key> Screen::take_kept() {
    if (kept_.empty()) return std::nullopt;
    Key k = kept_.front();
    kept_.pop_front();
    return k;
}

// True when a key cut the wait short. Bound keys run inside inkey and are not kept.
bool Screen::wait_and_keep(int64_t ms) {
    std::optional<Key> k = inkey(ms);
    if (!k) return false;
    // The key that cut the wait short was typed for what comes next (the
    // next field, the next answer): it goes back in front of the keys still
    // waiting, so nothing typed ahead is lost or reordered.
    kept_.push_front(*k);
    return true;
}

// ---- reads -----------------------------------------------------------------

namespace {

void load_editor(FieldEditor& ed, const Get& g) {
    std::visit(
        [&](auto* p) {
            using T = std::decay_t<decltype(*p)>;
            if constexpr (std::is_same_v<T, std::string>)
                ed.load_text(*p);
            else if constexpr (std::is_same_v<T, int64_t>)
                ed.load_whole(*p);
            else if constexpr (std::is_same_v<T, base::Decimal>)
                ed.load_number(*p);
            else
                ed.load_date(*p);
        },
        g.target);
}

using Saved = std::variant<std::string, int64_t, base::Decimal, base::Date>;

// A copy by value, because store_value overwrites the variable before the field is accepted.
Saved save_value(const Get& g) {
    return std::visit([](auto* p) -> Saved { return *p; }, g.target);
}

// `v` must come from save_value on the same Get; with another type std::get throws.
void restore_value(const Get& g, const Saved& v) {
    std::visit(
        [&](auto* p) {
            using T = std::decay_t<decltype(*p)>;
            *p = std::get<T>(v);
        },
        g.target);
}

// Puts the typed value into the variable; false for a date that is no day.
bool store_value(const FieldEditor& ed, const Get& g) {
    // An untouched field leaves its variable exactly as it was.
    if (!ed.changed()) return true;
    bool ok = true;
    std::visit(
        [&](auto* p) {
            using T = std::decay_t<decltype(*p)>;
            if constexpr (std::is_same_v<T, std::string>) {
                *p = ed.text();
            } else if constexpr (std::is_same_v<T, int64_t>) {
                *p = ed.whole();
            } else if constexpr (std::is_same_v<T, base::Decimal>) {
                *p = ed.number();
            } else {
                // On a date that does not exist the variable keeps its former value.
                auto d = ed.date();
                if (d)
                    *p = *d;
                else
                    ok = false;
            }
        },
        g.target);
    return ok;
}

}  // namespace

void Screen::draw_field(const Get& g, const FieldEditor& ed, bool active) {
    Window* w = active_window();
    if (!w) return;
    Attr a = active ? w->spec.colors.field_active : w->spec.colors.field;
    if (g.mask.hidden) a = resolve(Tone::Hidden, w->spec.colors);
    w->text.text(g.row, g.field_col(), ed.display(), a);
}

// Shows what the variable holds, through a temporary editor, not what is being typed.
void Screen::draw_value(const Get& g) {
    FieldEditor ed(g.mask, entry_decimal_);
    load_editor(ed, g);
    draw_field(g, ed, false);
}

ReadResult Screen::get(Get g) {
    std::vector<Get> gets{std::move(g)};
    return read(gets);
}

// The outer loop runs once per visit to a field, the inner once per key. The result's index is the
// field where the read ended.
ReadResult Screen::read(std::vector<Get>& gets) {
    if (gets.empty()) return {};
    for (const Get& g : gets) {
        if (!g.prompt.empty()) say(g.row, g.col, g.prompt, g.prompt_tone);
        draw_value(g);
    }
    size_t i = 0;
    for (;;) {
        Get& g = gets[i];
        // Each visit starts a new editor from the variable; `insert_` carries the insert mode from
        // field to field and into later reads.
        FieldEditor ed(g.mask, entry_decimal_, insert_);
        load_editor(ed, g);
        // Taken on every visit, so Esc undoes the current field only; fields already left keep
        // their new values.
        Saved before = save_value(g);
        for (;;) {
            draw_field(g, ed, true);
            place_cursor(g.row, g.field_col() + ed.cursor());
            Key k = wait_key();
            int step = 0;  // +1 next field, -1 previous field
            switch (k.kind) {
                case KeyKind::Esc:
                    restore_value(g, before);
                    clear_message();
                    draw_value(g);
                    hide_cursor();
                    return {ReadEnd::Escaped, static_cast<int>(i)};
                case KeyKind::Enter:
                case KeyKind::Tab:
                case KeyKind::Down:
                    step = 1;
                    break;
                case KeyKind::Up:
                case KeyKind::BackTab:
                    step = -1;
                    break;
                case KeyKind::Char:
                case KeyKind::Left:
                case KeyKind::Right:
                case KeyKind::Home:
                case KeyKind::End:
                case KeyKind::Ins:
                case KeyKind::Del:
                case KeyKind::Backspace: {
                    auto out = ed.apply(k);
                    insert_ = ed.insert_mode();
                    if (out == FieldEditor::Outcome::Refused) beep();
                    // A full field moves on by itself as if Enter was pressed, with a beep to tell
                    // the user.
                    if (out == FieldEditor::Outcome::Filled) {
                        beep();
                        step = 1;
                    }
                    break;
                }
                default:
                    break;  // other function keys and the mouse do nothing here
            }
            if (step == 0) continue;
            // Stored before the check below, because `valid` takes no argument and can only look
            // at the variables.
            if (!store_value(ed, g)) {
                beep();
                show_message(g.message_row, g.message_col, "Data invalida");
                ed.rewind();
                continue;
            }
            // Runs for unchanged fields too. A refused value stays in the variable and is loaded
            // again for correction; Esc still brings back `before`.
            if (g.valid && !g.valid()) {
                beep();
                if (!g.message.empty()) show_message(g.message_row, g.message_col, g.message);
                load_editor(ed, g);
                continue;
            }
            clear_message();
            draw_value(g);
            if (step > 0) {
                // With three fields, Enter on the last (i = 2) completes the read and returns 2.
                if (i + 1 == gets.size()) {
                    hide_cursor();
                    return {ReadEnd::Completed, static_cast<int>(i)};
                }
                ++i;
            } else if (i > 0) {
                --i;
            }
            // Going back from the first field leaves `i` at 0: the same field is opened again, and
            // Esc now returns to the value just stored.
            break;
        }
    }
}

}  // namespace screen
