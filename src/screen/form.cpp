/*
 * Builds the controls a dialog form is made of, finds them by id, and breaks captions into lines.
 * Each builder fills in the placement and kind-specific members and leaves the rest at the
 * defaults of Control, so handlers, colours and flags such as cancel are set by the caller
 * afterwards. The form runner then asks focusable() where the focus may go and wrap_text() how a
 * caption falls into its box. A handler reaches the window through FormContext, whose hide and
 * show switch it off and on around other work.
 */
#include "screen/form.h"

#include "screen/screen.h"

namespace screen {

// ---- data ------------------------------------------------------------------

Control Control::label(int row, int col, std::string caption, int cols, int rows) {
    Control c;
    c.kind = ControlKind::Label;
    c.row = row;
    c.col = col;
    // The caption is measured here, before the move below empties it: with cols 0 the caption
    // "Name" gives a label 4 columns wide.
    c.cols = cols > 0 ? cols : static_cast<int>(caption.size());
    c.rows = rows;
    c.caption = std::move(caption);
    return c;
}

Control Control::button(std::string id, int row, int col, int rows, int cols, std::string caption) {
    Control c;
    c.kind = ControlKind::Button;
    c.id = std::move(id);
    c.row = row;
    c.col = col;
    c.rows = rows;
    c.cols = cols;
    c.caption = std::move(caption);
    return c;
}

Control Control::option(std::string id, int row, int col, int rows, int cols, std::string caption,
                        int group) {
    // Placement is the same as for a button; only the kind and the exclusion group differ.
    Control c = button(std::move(id), row, col, rows, cols, std::move(caption));
    c.kind = ControlKind::Option;
    c.option_group = group;
    return c;
}

Control Control::drop_down(std::string id, int row, int col, int cols,
                           std::vector<std::string> choices) {
    Control c;
    c.kind = ControlKind::DropDown;
    c.id = std::move(id);
    c.row = row;
    c.col = col;
    c.cols = cols;
    c.choices = std::move(choices);
    return c;
}

Control Control::text_field(std::string id, int row, int col, int cols, bool upper) {
    Control c;
    c.kind = ControlKind::TextField;
    c.id = std::move(id);
    c.row = row;
    c.col = col;
    c.cols = cols;
    c.upper = upper;
    return c;
}

Control Control::date_field(std::string id, int row, int col) {
    Control c;
    c.kind = ControlKind::DateField;
    c.id = std::move(id);
    c.row = row;
    c.col = col;
    // Ten cells are what dd/mm/yyyy takes.
    c.cols = 10;
    return c;
}

Control Control::picture(int row, int col, int rows, int cols, std::string file) {
    Control c;
    c.kind = ControlKind::Picture;
    c.row = row;
    c.col = col;
    c.rows = rows;
    c.cols = cols;
    c.caption = std::move(file);
    return c;
}

Control Control::group(int row, int col, int rows, int cols, std::string caption) {
    Control c = picture(row, col, rows, cols, std::move(caption));
    c.kind = ControlKind::Group;
    return c;
}

// Labels, pictures and groups refuse the focus even when enabled, though a click can still raise
// their on_press.
bool Control::focusable() const {
    switch (kind) {
        case ControlKind::Button:
        case ControlKind::Option:
        case ControlKind::DropDown:
        case ControlKind::TextField:
        case ControlKind::DateField:
            return visible && enabled;
        default:
            return false;
    }
}

// The pointer leads into the controls vector, so adding or removing controls can leave it
// dangling.
Control* Form::find(std::string_view id) {
    for (auto& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}

int Form::index_of(std::string_view id) const {
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].id == id) return static_cast<int>(i);
    return -1;
}

std::vector<std::string> wrap_text(std::string_view text, int width) {
    std::vector<std::string> lines;
    if (width <= 0) return lines;
    // A text that fits stands as written: spaced capitals keep their blanks.
    if (static_cast<int>(text.size()) <= width && text.find('\n') == std::string_view::npos) {
        lines.emplace_back(text);
        return lines;
    }
    std::string line;
    size_t i = 0;
    while (i < text.size()) {
        // The blanks before the next word: kept inside a line, dropped at a break.
        size_t start = text.find_first_not_of(' ', i);
        if (start == std::string_view::npos) break;
        // With width 10, "ab  cd efghij" first joins "ab" and "cd" with their two blanks (2+2+2 =
        // 6); adding "efghij" would need 6+1+6 = 13, so it opens a new line and its blank is lost.
        const size_t gap = start - i;
        size_t sp = text.find(' ', start);
        std::string_view word =
            text.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start);
        i = sp == std::string_view::npos ? text.size() : sp;
        while (static_cast<int>(word.size()) > width) {  // a word longer than the line is cut
            // The line begun so far goes out first to keep the order. With width 4, "abcdefghij"
            // yields "abcd" and "efgh", and the remaining "ij" starts a line that later words may
            // join.
            if (!line.empty()) {
                lines.push_back(line);
                line.clear();
            }
            lines.emplace_back(word.substr(0, static_cast<size_t>(width)));
            word.remove_prefix(static_cast<size_t>(width));
        }
        if (word.empty()) continue;
        if (line.empty()) {
            line = std::string(word);
        } else if (static_cast<int>(line.size() + gap + word.size()) <= width) {
            line += std::string(gap, ' ');
            line += word;
        } else {
            lines.push_back(line);
            line = std::string(word);
        }
    }
    // Blanks alone, too long for the width, still give one empty line, so a positive width never
    // returns an empty list.
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

// A handler that hides the form and does not show it again still gets it back if it stays open:
// the runner's draw activates a window that is not shown.
void FormContext::hide() {
    screen_.deactivate(window_);
}
void FormContext::show() {
    screen_.activate(window_);
}

}  // namespace screen
