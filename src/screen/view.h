// Which part of the screen a smaller terminal shows.
//
// When the terminal is smaller than the screen, the view pans: it keeps the
// window or form on top in sight when it fits, and the cursor in sight
// always; the terminal's bottom line then says how large it should be.
#pragma once

#include <string>

#include "screen/cell.h"

namespace screen {

struct View {
    int row = 0, col = 0;    // the screen cell shown at the terminal's top left
    int rows = 0, cols = 0;  // how many rows and columns of the screen are shown
    bool too_small = false;  // the bottom line carries size_hint()
};

View plan_view(int term_rows, int term_cols, const Rect& focus, const Cursor& cursor,
               int screen_rows, int screen_cols);
// "Terminal 80x24: aumente para 161x55 (colunas x linhas)" for a 55 x 161 screen.
std::string size_hint(int term_rows, int term_cols, int screen_rows, int screen_cols);

}  // namespace screen
