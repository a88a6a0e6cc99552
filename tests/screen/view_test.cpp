// Panning a small terminal over the 55 x 161 screen.
#include "screen/view.h"

#include <gtest/gtest.h>

namespace screen {
namespace {

TEST(View, LargeTerminalShowsAllFromTheCorner) {
    View v = plan_view(60, 200, Rect{0, 0, 55, 161}, Cursor{54, 160, true}, 55, 161);
    EXPECT_FALSE(v.too_small);
    EXPECT_EQ(v.row, 0);
    EXPECT_EQ(v.col, 0);
    EXPECT_EQ(v.rows, 55);
    EXPECT_EQ(v.cols, 161);
}

TEST(View, PopUpThatFitsIsShownWhole) {
    // The password pop-up, 16 x 61, centred at row 19, column 50.
    Rect popup{19, 50, 16, 61};
    View v = plan_view(24, 80, popup, Cursor{25, 70, true}, 55, 161);
    EXPECT_TRUE(v.too_small);
    EXPECT_EQ(v.rows, 23);  // the last line says how large the terminal should be
    EXPECT_LE(v.row, popup.row);
    EXPECT_GE(v.row + v.rows, popup.row + popup.rows);
    EXPECT_LE(v.col, popup.col);
    EXPECT_GE(v.col + v.cols, popup.col + popup.cols);
}

TEST(View, CursorStaysInSightOnTheMainWindow) {
    Rect main{0, 0, 55, 161};
    for (Cursor c :
         {Cursor{0, 0, true}, Cursor{54, 160, true}, Cursor{30, 100, true}, Cursor{3, 150, true}}) {
        View v = plan_view(24, 80, main, c, 55, 161);
        EXPECT_GE(c.row, v.row);
        EXPECT_LT(c.row, v.row + v.rows);
        EXPECT_GE(c.col, v.col);
        EXPECT_LT(c.col, v.col + v.cols);
        EXPECT_LE(v.row + v.rows, 55);
        EXPECT_LE(v.col + v.cols, 161);
    }
}

TEST(View, HintNamesBothSizes) {
    EXPECT_EQ(size_hint(24, 80, 55, 161), "Terminal 80x24: aumente para 161x55 (colunas x linhas)");
}

}  // namespace
}  // namespace screen
