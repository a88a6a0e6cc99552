#include "screen/screen.h"

#include <algorithm>

#include "base/cp1252.h"

namespace screen {

Get text_get(int row, int col, std::string& var, int width, bool upper) {
    Get g;
    g.row = row;
    g.col = col;
    g.mask = Mask::text(width, upper);
    g.target = &var;
    return g;
}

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

Screen::Screen(Terminal& terminal, base::Clock& clock)
    : term_(terminal), clock_(clock), canvas_(kRows, kCols) {}

// ---- windows ---------------------------------------------------------------

Screen::Window& Screen::win(WindowId id) {
    return windows_.at(static_cast<size_t>(id));
}
const Screen::Window& Screen::win(WindowId id) const {
    return windows_.at(static_cast<size_t>(id));
}

Screen::Window* Screen::active_window() {
    return stack_.empty() ? nullptr : &win(stack_.back());
}
const Screen::Window* Screen::active_window() const {
    return stack_.empty() ? nullptr : &win(stack_.back());
}

WindowId Screen::define(const WindowSpec& spec) {
    Window w;
    w.spec = spec;
    int rows = std::clamp(spec.rows, 1, kRows), cols = std::clamp(spec.cols, 1, kCols);
    w.outer = Rect{(kRows - rows) / 2, (kCols - cols) / 2, rows, cols};
    int inner_rows = spec.framed ? std::max(rows - 2, 0) : rows;
    int inner_cols = spec.framed ? std::max(cols - 2, 0) : cols;
    w.text = Canvas(inner_rows, inner_cols, Cell{' ', Glyph::None, spec.colors.normal});
    w.defined = true;
    for (size_t i = 0; i < windows_.size(); ++i) {
        if (!windows_[i].defined) {
            windows_[i] = std::move(w);
            return static_cast<WindowId>(i);
        }
    }
    windows_.push_back(std::move(w));
    return static_cast<WindowId>(windows_.size() - 1);
}

void Screen::undefine(WindowId id) {
    deactivate(id);
    if (message_.window == id) message_ = Message{};
    win(id) = Window{};
}

void Screen::activate(WindowId id) {
    if (!win(id).defined) return;
    stack_.erase(std::remove(stack_.begin(), stack_.end(), id), stack_.end());
    stack_.push_back(id);
}

void Screen::deactivate(WindowId id) {
    stack_.erase(std::remove(stack_.begin(), stack_.end(), id), stack_.end());
}

void Screen::deactivate() {
    if (!stack_.empty()) stack_.pop_back();
}

bool Screen::is_shown(WindowId id) const {
    return std::find(stack_.begin(), stack_.end(), id) != stack_.end();
}

const WindowSpec& Screen::spec(WindowId id) const {
    return win(id).spec;
}

int Screen::rows() const {
    return active_window() ? active_window()->text.rows() : 0;
}
int Screen::cols() const {
    return active_window() ? active_window()->text.cols() : 0;
}

Rect Screen::text_area(WindowId id) const {
    const Window& w = win(id);
    int off = w.spec.framed ? 1 : 0;
    return Rect{w.outer.row + off, w.outer.col + off, w.text.rows(), w.text.cols()};
}

void Screen::clear() {
    if (Window* w = active_window()) w->text.fill(Cell{' ', Glyph::None, w->spec.colors.normal});
    if (message_.window == active()) message_ = Message{};
}

void Screen::clear_line(int row) {
    clear_rows(row, row);
}

void Screen::clear_rows(int from, int to) {
    Window* w = active_window();
    if (!w) return;
    w->text.fill(Rect{from, 0, to - from + 1, w->text.cols()},
                 Cell{' ', Glyph::None, w->spec.colors.normal});
}

void Screen::compose() {
    canvas_.fill(Cell{});
    for (WindowId id : stack_) {
        const Window& w = win(id);
        if (w.spec.framed) {
            canvas_.fill(w.outer, Cell{' ', Glyph::None, w.spec.colors.normal});
            canvas_.frame(w.outer, w.spec.colors.frame);
            if (!w.spec.title.empty()) {
                std::string t = " " + w.spec.title + " ";
                if (static_cast<int>(t.size()) > w.outer.cols - 2)
                    t.resize(static_cast<size_t>(std::max(w.outer.cols - 2, 0)));
                canvas_.text(w.outer.row,
                             w.outer.col + (w.outer.cols - static_cast<int>(t.size())) / 2, t,
                             w.spec.colors.frame);
            }
            canvas_.blit(w.text, w.outer.row + 1, w.outer.col + 1);
        } else {
            canvas_.blit(w.text, w.outer.row, w.outer.col);
        }
    }
}

void Screen::show() {
    compose();
    Rect focus{0, 0, kRows, kCols};
    if (!stack_.empty()) focus = win(stack_.back()).outer;
    term_.present(canvas_, cursor_, focus);
}

// ---- text ------------------------------------------------------------------

Attr Screen::tone(Tone t) const {
    const Window* w = active_window();
    return resolve(t, w ? w->spec.colors : blue_colors());
}

void Screen::say(int row, int col, std::string_view text, Tone t) {
    say(row, col, text, tone(t));
}

void Screen::say(int row, int col, std::string_view text, Attr attr) {
    if (Window* w = active_window()) w->text.text(row, col, text, attr);
}

void Screen::picture(int row, int col, int rows, int cols, std::string_view file) {
    if (Window* w = active_window()) w->text.place_picture(Rect{row, col, rows, cols}, file);
}

std::string Screen::text_at(int row) const {
    const Window* w = active_window();
    return w ? w->text.row_text(row) : std::string();
}

void Screen::place_cursor(int row, int col) {
    if (stack_.empty()) {
        cursor_.visible = false;
        return;
    }
    Rect a = text_area(stack_.back());
    cursor_ = Cursor{a.row + row, a.col + col, true};
}

void Screen::show_message(int row, int col, std::string_view text) {
    clear_message();
    Window* w = active_window();
    if (!w) return;
    if (row < 0) row = w->text.rows() - 1;
    message_.window = active();
    message_.row = row;
    message_.col = col;
    for (size_t i = 0; i < text.size(); ++i) {
        int c = col + static_cast<int>(i);
        if (w->text.inside(row, c)) message_.saved.push_back(w->text.at(row, c));
    }
    w->text.text(row, col, text, w->spec.colors.highlight);
}

void Screen::clear_message() {
    if (message_.window >= 0 && static_cast<size_t>(message_.window) < windows_.size() &&
        win(message_.window).defined) {
        Window& w = win(message_.window);
        for (size_t i = 0; i < message_.saved.size(); ++i)
            w.text.at(message_.row, message_.col + static_cast<int>(i)) = message_.saved[i];
    }
    message_ = Message{};
}

// ---- keys and waits ----------------------------------------------------------

void Screen::bind(KeyKind key, std::function<void()> procedure) {
    bindings_[key] = std::move(procedure);
}
void Screen::unbind(KeyKind key) {
    bindings_.erase(key);
}

bool Screen::run_binding(const Key& k) {
    if (k.kind == KeyKind::Char || k.is_mouse()) return false;
    auto it = bindings_.find(k.kind);
    if (it == bindings_.end()) return false;
    // A procedure does not run again from its own input.
    if (std::find(running_.begin(), running_.end(), k.kind) != running_.end()) return false;
    auto procedure = it->second;  // the procedure may unbind its own key
    auto stack = stack_;
    Cursor cursor = cursor_;
    running_.push_back(k.kind);
    struct Done {
        Screen& s;
        ~Done() { s.running_.pop_back(); }
    } done{*this};
    procedure();
    // The interrupted input goes on in the windows it had.
    stack_.clear();
    for (WindowId id : stack)
        if (win(id).defined) stack_.push_back(id);
    cursor_ = cursor;
    return true;
}

Key Screen::wait_key() {
    for (;;) {
        show();
        std::optional<Key> k = term_.read_key(-1, clock_);
        if (!k) continue;
        if (run_binding(*k)) continue;
        return *k;
    }
}

std::optional<Key> Screen::inkey(int64_t ms) {
    if (ms < 0) return wait_key();
    int64_t deadline = clock_.monotonic_ms() + ms;
    for (;;) {
        show();
        int64_t left = std::max<int64_t>(deadline - clock_.monotonic_ms(), 0);
        std::optional<Key> k = term_.read_key(left, clock_);
        if (!k) return std::nullopt;
        if (run_binding(*k)) {
            if (clock_.monotonic_ms() >= deadline) return std::nullopt;
            continue;
        }
        return k;
    }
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

Saved save_value(const Get& g) {
    return std::visit([](auto* p) -> Saved { return *p; }, g.target);
}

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

void Screen::draw_value(const Get& g) {
    FieldEditor ed(g.mask, entry_decimal_);
    load_editor(ed, g);
    draw_field(g, ed, false);
}

ReadResult Screen::get(Get g) {
    std::vector<Get> gets{std::move(g)};
    return read(gets);
}

ReadResult Screen::read(std::vector<Get>& gets) {
    if (gets.empty()) return {};
    for (const Get& g : gets) {
        if (!g.prompt.empty()) say(g.row, g.col, g.prompt, g.prompt_tone);
        draw_value(g);
    }
    size_t i = 0;
    for (;;) {
        Get& g = gets[i];
        FieldEditor ed(g.mask, entry_decimal_, insert_);
        load_editor(ed, g);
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
            if (!store_value(ed, g)) {
                beep();
                show_message(g.message_row, g.message_col, "Data invalida");
                ed.rewind();
                continue;
            }
            if (g.valid && !g.valid()) {
                beep();
                if (!g.message.empty()) show_message(g.message_row, g.message_col, g.message);
                load_editor(ed, g);
                continue;
            }
            clear_message();
            draw_value(g);
            if (step > 0) {
                if (i + 1 == gets.size()) {
                    hide_cursor();
                    return {ReadEnd::Completed, static_cast<int>(i)};
                }
                ++i;
            } else if (i > 0) {
                --i;
            }
            break;
        }
    }
}

WindowId Screen::popup(int rows, int cols, const WindowColors& colors, std::string title) {
    WindowSpec spec;
    spec.name = "popup";
    spec.rows = rows;
    spec.cols = cols;
    spec.framed = true;
    spec.title = std::move(title);
    spec.colors = colors;
    return define(spec);
}

}  // namespace screen
