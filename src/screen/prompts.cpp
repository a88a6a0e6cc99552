// Pauses, S/N questions, timed notices, the pick list and the message box.
#include <algorithm>

#include "base/cp1252.h"
#include "screen/screen.h"

namespace screen {

// Reads one character right behind the text. The blank it starts with is trimmed off, so an
// untouched answer comes back as "". How the read ended is not looked at, so Esc gets no value of
// its own.
std::string Screen::pause(int row, int col, std::string_view text, Tone t) {
    say(row, col, text, t);
    std::string answer = " ";
    get(char_get(row, col + static_cast<int>(text.size()), answer));
    return std::string(base::rtrim(answer));
}

// Asks again until the answer is one of the characters in `allowed`. Esc is not treated as a way
// out: whatever stands in the answer is tested like any other.
std::string Screen::ask_repeat(int row, int col, std::string_view question,
                               std::string_view allowed, Tone t) {
    for (;;) {
        say(row, col, question, t);
        std::string answer = " ";
        get(char_get(row, col + static_cast<int>(question.size()), answer));
        if (allowed.find(answer[0]) != std::string_view::npos) return answer;
    }
}

// Unlike ask_repeat, the test runs inside the read, which shows the refusal, and Esc leaves with
// "".
std::string Screen::ask_refuse(int row, int col, std::string_view question,
                               std::string_view allowed, std::string_view refusal, Tone t) {
    say(row, col, question, t);
    std::string answer = " ";
    Get g = char_get(row, col + static_cast<int>(question.size()), answer);
    // The check captures `answer` by reference and sees the typed character because a read stores
    // it before checking. Both locals live until get() returns.
    g.check([&] { return allowed.find(answer[0]) != std::string_view::npos; },
            std::string(refusal));
    if (get(std::move(g)).escaped()) return "";
    return answer;
}

bool Screen::timed_notice(int row, int col, std::string_view text, int64_t ms, Tone t,
                          bool blank_after) {
    say(row, col, text, t);
    hide_cursor();
    bool cut = wait_and_keep(ms);
    // Covers exactly the cells of the text: a notice of 5 characters is overwritten with 5 blanks.
    if (blank_after) say(row, col, std::string(text.size(), ' '), Tone::Normal);
    return cut;
}

bool Screen::wait_ms(int64_t ms) {
    hide_cursor();
    return wait_and_keep(ms);
}

// Returns the index of the highlighted item, for Esc as well as Enter, or -1 when there are no
// items, no room or no window. `first` is the item in the top row and follows `sel` as it moves.
int Screen::pick_list(int top, int left, int height, int width,
                      const std::vector<std::string>& items) {
    const int n = static_cast<int>(items.size());
    if (n == 0 || height <= 0 || width <= 0 || stack_.empty()) return -1;
    int sel = 0, first = 0;
    const WindowColors& colors = win(active()).spec.colors;
    for (;;) {
        // The key cases move sel without checking, and this brings it back into range: PgDn by 10
        // from item 15 of 20 gives 25, which becomes 19.
        sel = std::clamp(sel, 0, n - 1);
        if (sel < first) first = sel;
        // Scrolls just far enough to show the selection in the last row: item 12 with 10 rows
        // makes first 3.
        if (sel >= first + height) first = sel - height + 1;
        first = std::clamp(first, 0, std::max(n - height, 0));
        for (int i = 0; i < height; ++i) {
            int idx = first + i;
            // Rows beyond the last item are painted blank, so a short list still fills its whole
            // area.
            std::string line = idx < n ? base::pad_right(items[static_cast<size_t>(idx)],
                                                         static_cast<size_t>(width))
                                       : std::string(static_cast<size_t>(width), ' ');
            say(top + i, left, line, idx == sel ? colors.field_active : colors.normal);
        }
        place_cursor(top + (sel - first), left);
        Key k = wait_key();
        switch (k.kind) {
            case KeyKind::Up:
                --sel;
                break;
            case KeyKind::Down:
                ++sel;
                break;
            case KeyKind::PgUp:
                sel -= height;
                break;
            case KeyKind::PgDn:
                sel += height;
                break;
            case KeyKind::Home:
                sel = 0;
                break;
            case KeyKind::End:
                sel = n - 1;
                break;
            case KeyKind::Esc:
            case KeyKind::Enter:
                hide_cursor();
                return sel;
            case KeyKind::Click: {
                Rect a = text_area(active());
                int r = k.row - a.row - top, c = k.col - a.col - left;
                // A click only moves the selection; Enter or Esc is still needed to end. Clicks on
                // the blank rows below the last item are ignored.
                if (r >= 0 && r < height && c >= 0 && c < width && first + r < n) sel = first + r;
                break;
            }
            default:
                break;
        }
    }
}

void Screen::message_box(std::string_view title, std::string_view text) {
    constexpr std::string_view kIcon[] = {"  /\\  ", " /!!\\ ", "/____\\"};
    std::vector<std::string> lines = wrap_text(text, 60);
    int text_cols = 0;
    for (const auto& l : lines) text_cols = std::max(text_cols, static_cast<int>(l.size()));
    // The text starts at column 9 behind the icon, hence the 12 extra columns. A text 30 wide
    // under a title of 10 gives max(42, 16, 24) = 42.
    int cols = std::max({text_cols + 12, static_cast<int>(title.size()) + 6, 24});
    // At least three rows are kept for the icon. One line of text gives 8 rows: icon in rows 1 to
    // 3, a blank row, and the button in row 5.
    int rows = std::max(static_cast<int>(lines.size()), 3) + 5;
    WindowId id = popup(rows, cols, grey_colors(), std::string(title));
    activate(id);
    const WindowColors& c = win(id).spec.colors;
    for (int i = 0; i < 3; ++i) say(1 + i, 1, kIcon[i], Attr{Color::Orange, c.normal.bg});
    for (size_t i = 0; i < lines.size(); ++i) say(1 + static_cast<int>(i), 9, lines[i]);
    const std::string ok = "[  OK  ]";
    int ok_row = rows - 3, ok_col = (cols - 2 - static_cast<int>(ok.size())) / 2;
    say(ok_row, ok_col, ok, c.field_active);
    for (;;) {
        // Three columns in is the O of OK. It is placed anew before every wait.
        place_cursor(ok_row, ok_col + 3);
        Key k = wait_key();
        if (k.is(KeyKind::Enter) || k.is(KeyKind::Esc) || (k.is_char() && k.ch == ' ')) break;
        if (k.is(KeyKind::Click)) {
            // The click is in screen cells, so the text area's origin is added to the button's
            // place; only the button's own 8 cells close the box.
            Rect a = text_area(id);
            if (k.row == a.row + ok_row && k.col >= a.col + ok_col &&
                k.col < a.col + ok_col + static_cast<int>(ok.size()))
                break;
        }
    }
    hide_cursor();
    undefine(id);
}

}  // namespace screen
