// The window stack: defining and stacking windows, saying text into them,
// composing them into the screen and presenting it.
#include "screen/screen.h"

#include <algorithm>

namespace screen {

Screen::Screen(Terminal& terminal, base::Clock& clock, int rows, int cols)
    : term_(terminal), clock_(clock), canvas_(std::max(rows, 1), std::max(cols, 1)) {}

// ---- windows ---------------------------------------------------------------

Screen::Window& Screen::win(WindowId id) {
    // An id is the window's index in windows_. at() throws std::out_of_range for a bad one, and
    // the -1 that active() gives for an empty stack becomes a huge size_t, so it throws too.
    return windows_.at(static_cast<size_t>(id));
}
const Screen::Window& Screen::win(WindowId id) const {
    return windows_.at(static_cast<size_t>(id));
}

// The pointer goes into windows_, so it must not be kept across define(), which may grow the
// vector and move its elements.
Screen::Window* Screen::active_window() {
    return stack_.empty() ? nullptr : &win(stack_.back());
}
const Screen::Window* Screen::active_window() const {
    return stack_.empty() ? nullptr : &win(stack_.back());
}

WindowId Screen::define(const WindowSpec& spec) {
    Window w;
    w.spec = spec;
    const int screen_rows = canvas_.rows(), screen_cols = canvas_.cols();
    // The size is clamped before centring, so outer stays on the screen. On 25 x 80, a framed 10 x
    // 40 window lies at row 7, column 20, with a text area of 8 x 38.
    int rows = std::clamp(spec.rows, 1, screen_rows), cols = std::clamp(spec.cols, 1, screen_cols);
    w.outer = Rect{(screen_rows - rows) / 2, (screen_cols - cols) / 2, rows, cols};
    int inner_rows = spec.framed ? std::max(rows - 2, 0) : rows;
    int inner_cols = spec.framed ? std::max(cols - 2, 0) : cols;
    w.text = Canvas(inner_rows, inner_cols, Cell{' ', Glyph::None, spec.colors.normal});
    w.defined = true;
    // The first free slot is used again, so other ids keep their meaning, but an id kept after
    // undefine() may later name a new window.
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
    // The id must leave the stack before its slot is emptied, or compose() would go on drawing a
    // blank window. A message there is dropped without restoring its cells, as they go with the
    // window.
    deactivate(id);
    if (message_.window == id) message_ = Message{};
    win(id) = Window{};
}

void Screen::activate(WindowId id) {
    if (!win(id).defined) return;
    // Removing the id before pushing it keeps each window on the stack once. Activating a window
    // from the middle moves it to the top.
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
    // The saved cells are forgotten; otherwise clear_message() would later write old text into the
    // cleared window.
    if (message_.window == active()) message_ = Message{};
}

void Screen::clear_line(int row) {
    clear_rows(row, row);
}

void Screen::clear_rows(int from, int to) {
    Window* w = active_window();
    if (!w) return;
    // Both ends count: rows 2 to 4 give a height of 3, and clear_line() gives 1.
    w->text.fill(Rect{from, 0, to - from + 1, w->text.cols()},
                 Cell{' ', Glyph::None, w->spec.colors.normal});
}

void Screen::compose() {
    // The screen is rebuilt from nothing, bottom window first. What a pop-up covered is still in
    // the lower window's own canvas and shows again once the pop-up leaves the stack.
    canvas_.fill(Cell{});
    for (WindowId id : stack_) {
        const Window& w = win(id);
        if (w.spec.framed) {
            canvas_.fill(w.outer, Cell{' ', Glyph::None, w.spec.colors.normal});
            canvas_.frame(w.outer, w.spec.colors.frame);
            if (!w.spec.title.empty()) {
                std::string t = " " + w.spec.title + " ";
                // The title must leave both corners of the frame alone. In a frame 20 wide, a
                // five-letter title becomes 7 characters with its blanks and starts 6 columns in.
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
    Rect focus{0, 0, canvas_.rows(), canvas_.cols()};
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

void Screen::picture(int row, int col, int rows, int cols,
                     std::shared_ptr<const PictureSource> source) {
    if (Window* w = active_window())
        w->text.place_picture(Rect{row, col, rows, cols}, std::move(source));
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
    // The cursor is kept in screen coordinates, unlike the arguments. With a framed window at row
    // 7, column 20, the text starts at (8, 21), so (2, 3) becomes (10, 24).
    Rect a = text_area(stack_.back());
    cursor_ = Cursor{a.row + row, a.col + col, true};
}

void Screen::show_message(int row, int col, std::string_view text) {
    // The earlier message goes first, so that the cells saved below are the window's own text and
    // not that message.
    clear_message();
    Window* w = active_window();
    if (!w) return;
    // A negative row stands for the last row of the text area.
    if (row < 0) row = w->text.rows() - 1;
    message_.window = active();
    message_.row = row;
    message_.col = col;
    for (size_t i = 0; i < text.size(); ++i) {
        int c = col + static_cast<int>(i);
        // Only cells that exist are saved. Twenty characters at column 30 of a 38-column area save
        // 8 cells, which clear_message() puts back from column 30 on.
        if (w->text.inside(row, c)) message_.saved.push_back(w->text.at(row, c));
    }
    w->text.text(row, col, text, w->spec.colors.highlight);
}

void Screen::clear_message() {
    // The tests run in this order because win() throws for an id outside the table, and -1 means
    // that no message is up.
    if (message_.window >= 0 && static_cast<size_t>(message_.window) < windows_.size() &&
        win(message_.window).defined) {
        Window& w = win(message_.window);
        for (size_t i = 0; i < message_.saved.size(); ++i)
            w.text.at(message_.row, message_.col + static_cast<int>(i)) = message_.saved[i];
    }
    message_ = Message{};
}

// The size includes the frame, so 10 rows leave 8 for text. The window is only defined here: it
// shows after activate(), and its slot stays taken until undefine().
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
