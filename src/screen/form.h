// Dialog forms as data: modal, centred, no title bar, above everything else.
//
// A form is a list of controls placed at rows and columns inside its frame.
// Keys: Tab, Down and Right go to the next control, Shift-Tab, Up and Left
// to the one before (inside a text field Left and Right move in the text);
// Enter or Space presses a button, chooses an option, opens a drop-down
// list; Esc presses the cancel control when the form has one. The mouse
// clicks controls, and the pointer moving over them raises enter and leave
// events (hover). The form ends when a handler closes it, or when Esc
// presses a cancel control whose handler does not close it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "screen/cell.h"

namespace screen {

class Screen;
struct Form;

enum class ControlKind : uint8_t {
    Label,
    Button,
    Option,
    DropDown,
    TextField,
    DateField,
    Picture,
    Group
};

class FormContext {
  public:
    FormContext(Screen& screen, Form& form, int window, int control)
        : screen_(screen), form_(form), window_(window), control_(control) {}
    Screen& screen() { return screen_; }
    Form& form() { return form_; }
    // Hides the form while a function runs from it, and shows it again.
    void hide();
    void show();
    // The control the event came from.
    int control() const { return control_; }
    // Ends the form: run_form returns `result`.
    void close(int result) {
        closed_ = true;
        result_ = result;
    }
    bool closed() const { return closed_; }
    int result() const { return result_; }

  private:
    Screen& screen_;
    Form& form_;
    int window_;
    int control_;
    bool closed_ = false;
    int result_ = -1;
};

using FormHandler = std::function<void(FormContext&)>;

struct Control {
    ControlKind kind = ControlKind::Label;
    std::string id;
    int row = 0, col = 0;     // inside the form's frame
    int rows = 1, cols = 10;  // captions wrap over the rows
    std::string caption;      // Windows-1252; for a picture, its file name
    bool enabled = true;
    bool visible = true;
    bool cancel = false;               // pressed by Esc
    std::optional<Attr> colors;        // instead of the form's colours for this kind
    std::optional<Attr> hover_colors;  // while the pointer rests on it
    // Option: options of one group exclude each other.
    int option_group = 0;
    bool selected = false;
    // DropDown
    std::vector<std::string> choices;
    int choice = 0;
    // TextField (width `cols`), DateField
    std::string text;
    bool upper = false;
    // A text field of whole numbers of this many digits (0: any text): typed
    // like a number field (the first key replaces the value), `text` holds
    // the number without blanks.
    int digits = 0;
    base::Date date;

    FormHandler on_press;  // Button pressed, Option chosen, DropDown choice changed
    FormHandler on_enter;  // the pointer comes onto the control
    FormHandler on_leave;  // the pointer leaves it
    FormHandler on_exit;   // the focus leaves a field after its text was taken

    static Control label(int row, int col, std::string caption, int cols = 0, int rows = 1);
    static Control button(std::string id, int row, int col, int rows, int cols,
                          std::string caption);
    static Control option(std::string id, int row, int col, int rows, int cols, std::string caption,
                          int group = 0);
    static Control drop_down(std::string id, int row, int col, int cols,
                             std::vector<std::string> choices);
    static Control text_field(std::string id, int row, int col, int cols, bool upper = false);
    static Control date_field(std::string id, int row, int col);
    static Control picture(int row, int col, int rows, int cols, std::string file);
    static Control group(int row, int col, int rows, int cols, std::string caption);

    bool focusable() const;
};

struct FormColors {
    Attr background{Color::Black, Color::LightGrey};
    Attr button{Color::Black, Color::White};
    Attr focus{Color::White, Color::Blue};
    Attr field{Color::Black, Color::White};
    Attr disabled{Color::Grey, Color::LightGrey};
    Attr picture{Color::Grey, Color::LightGrey};
};

struct Form {
    std::string title;  // the form's name; not shown (no title bar)
    int rows = 10, cols = 40;
    FormColors colors;
    std::vector<Control> controls;
    // Up and Down move to the nearest control in the row above or below (a
    // grid of buttons laid out as a sheet); otherwise they step through the
    // controls in order, as Tab does.
    bool arrows_by_row = false;
    // The arrows move over the screen, for buttons laid out in columns (the
    // main menu): Up and Down to the nearest control above or below in the
    // same column (one that shares some of its columns), Left and Right to
    // the nearest column beside, on its control nearest in rows. An arrow
    // with nothing that way keeps the focus.
    bool arrows_on_screen = false;

    // The control with this id (the first); nullptr when none.
    Control* find(std::string_view id);
    int index_of(std::string_view id) const;
};

// Lines of `text` wrapped at blanks into lines of at most `width` bytes.
// Blanks inside a line stay as written (a run of them too); the blanks where
// a line breaks are dropped.
std::vector<std::string> wrap_text(std::string_view text, int width);

}  // namespace screen
