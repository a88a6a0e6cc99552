// Windows: a fixed size (rows x columns), colours, an optional frame with a
// title. A framed window's text area is two rows and two columns smaller
// than the window (the frame takes the outer cells), so a 16 x 61 pop-up
// writes into 14 x 59 cells.
#pragma once

#include <string>

#include "screen/cell.h"

namespace screen {

struct WindowColors {
    Attr normal;        // text and the cleared background
    Attr highlight;     // highlighted text
    Attr field;         // an input field not being edited
    Attr field_active;  // the input field being edited
    Attr frame;         // frame and title
};

struct WindowSpec {
    std::string name;
    int rows = 0, cols = 0;
    bool framed = false;
    std::string title;  // Windows-1252, centred in the top frame line
    WindowColors colors;
};

// Light text on blue, the main screen window's colours.
WindowColors blue_colors();
// Dark text on light grey.
WindowColors grey_colors();
// Light text on red, for error messages.
WindowColors red_colors();

// Text tones: resolved against the active window's colours.
enum class Tone : uint8_t {
    Normal,
    Highlight,
    Red,
    Green,
    Yellow,
    Orange,
    Grey,
    Blink,
    Hidden,  // text in the background colour
};
Attr resolve(Tone t, const WindowColors& c);

}  // namespace screen
