/*
 * Works out which part of the screen a smaller terminal shows, and the text that says how large it
 * should be. plan_view settles the visible size first, then axis places the origin for rows and
 * for columns separately.
 */
#include "screen/view.h"

#include <algorithm>

namespace screen {

namespace {
// Origin on one axis: the focus centred when it fits, else around the
// cursor inside the focus; the cursor always shown.
int axis(int view, int screen, int pos, int len, bool has_cursor, int cursor) {
    if (view >= screen) return 0;
    int o;
    if (len <= view) {
        o = pos + len / 2 - view / 2;
        // With view 24, screen 55 and a focus of 16 rows at row 10, o is 10 + 8 - 12 = 6; the
        // limits 2 and 10 keep the whole focus in sight.
        o = std::clamp(o, pos + len - view, pos);
    } else {
        o = has_cursor ? cursor - view / 2 : pos;
        o = std::clamp(o, pos, pos + len - view);
    }
    if (has_cursor) {
        // The cursor may lie outside the focus, so it has the last word, with the smallest shift
        // that shows it.
        if (cursor < o) o = cursor;
        if (cursor >= o + view) o = cursor - view + 1;
    }
    return std::clamp(o, 0, screen - view);
}
}  // namespace

View plan_view(int term_rows, int term_cols, const Rect& focus, const Cursor& cursor,
               int screen_rows, int screen_cols) {
    View v;
    v.too_small = term_rows < screen_rows || term_cols < screen_cols;
    // A terminal too small in either direction gives up its last row to the hint.
    v.rows = std::clamp(v.too_small ? term_rows - 1 : term_rows, 0, screen_rows);
    v.cols = std::clamp(term_cols, 0, screen_cols);
    if (v.rows <= 0 || v.cols <= 0) return v;
    v.row = axis(v.rows, screen_rows, focus.row, focus.rows, cursor.visible, cursor.row);
    v.col = axis(v.cols, screen_cols, focus.col, focus.cols, cursor.visible, cursor.col);
    return v;
}

std::string size_hint(int term_rows, int term_cols, int screen_rows, int screen_cols) {
    return "Terminal " + std::to_string(term_cols) + "x" + std::to_string(term_rows) +
           ": aumente para " + std::to_string(screen_cols) + "x" + std::to_string(screen_rows) +
           " (colunas x linhas)";
}

}  // namespace screen
