// The item card as rows: every label and value of FICHAESTOQ and of the
// printed item sheet IMPRPRODUTO, described once (label, column, value, form
// and width, shown-when) and drawn by one piece of code onto the main screen
// window or onto a page. The sheet's differences are columns of the rows: a
// line's offset on the sheet (the sheet counts lines from its title and has
// no screen rows), fields shown on one of the two only (the sheet's title,
// the screen's month history), and the sheet's own number forms (quantities
// without decimals whatever `qtcasasdec` says, values without trailing
// blanks, empty values left out).
//
// The edit steps of the card place their fields at the same positions
// (card::kRow*, kValue1, kValue2 ...) and redraw single values through
// draw_card_value, so a position or a format is stated in one place.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "base/date.h"
#include "base/decimal.h"
#include "print/printout.h"
#include "print/sheet.h"
#include "run/run.h"
#include "screen/field.h"

namespace est::card {

// How a value is shown. Numbers stand right-aligned in their mask; the
// screen writes them with the entry's decimal separator, the sheet always
// with a comma and with the minus sign in one of the mask's positions.
enum class Fmt : uint8_t {
    Text,       // cut or padded to the width on the screen, trimmed on the sheet
    Date,       // dd/mm/yyyy; the screen shows "  /  /    " for no date
    Code,       // 6 digits
    Factor,     // 4 digits
    Measure,    // 5 digits, 3 decimals
    Price,      // 6 digits, 2 decimals, thousands separator
    Profit,     // 4 digits, 2 decimals; red below `alertalucro`, else green
    Percent,    // 3 digits, 2 decimals
    Rate,       // 3 digits, 1 decimal
    Quantity,   // `picnumero` on the screen, 6 whole digits on the sheet
    UnitPrice,  // 6 digits, 2 or 4 decimals by the value, thousands separator
};

// Where a field stands.
enum class On : uint8_t { Both, Screen, Sheet };

// Fields the edit steps and the price rules redraw on their own.
enum class Id : uint8_t { None, Profit, UnitPrice };

// A value of the work variables. No value (monostate) for a unit price that
// cannot be worked out: the screen shows its label over a blank value, the
// sheet prints neither.
using Value = std::variant<std::monostate, std::string, base::Decimal, base::Date>;

// The label stands where the value ends, right-aligned over it (the month
// history's column titles).
inline constexpr int kLabelEndsWithValue = -1;

struct Field {
    int label_col = 0;
    std::string label;       // "" no label
    std::string item_label;  // instead of `label` when `usaproditem` is not "P" ("" the same)
    int value_col = 0;
    Fmt fmt = Fmt::Text;
    int width = 0;                         // Text
    Value (*value)(const Run&) = nullptr;  // nullptr: the label alone
    bool (*shown)(const Run&) = nullptr;   // nullptr: always
    On on = On::Both;
    Id id = Id::None;
};

struct Line {
    int screen_row = -1;    // row of the main screen window; -1 not on the screen
    int sheet_offset = -1;  // lines below the sheet's previous line; -1 not on the sheet
    bool (*on_sheet)(const Run&) = nullptr;  // the sheet leaves the line out when false
    std::vector<Field> fields;
};

// The card's lines, screen row order and sheet order alike.
const std::vector<Line>& card_lines();

// The factor and the unit price are shown by these rules (the factor as a
// whole number, as the unit price divides by it).
bool shows_factor(const Run& run);
bool shows_unit_price(const Run& run);

// Every line on the screen with the current values.
void draw_card_rows(Run& run);
// One field's value on the screen (and its label when `with_label`),
// whatever its shown-when says: the caller redraws it because it changed.
void draw_card_value(Run& run, Id id, bool with_label = false);
// The sheet's lines into `out`, the title on `first_row`.
void print_card_rows(const Run& run, print::Printout& out, int first_row);

// The sheet's fields as a table of one row: a column a field the sheet
// prints a value of (its label the title, without its dot leader), typed
// as the sheet prints it; the sheet's title, the company and today in the
// table's heading.
print::SheetData card_sheet(const Run& run);

// The screen mask of a number form (Quantity: `picnumero`).
screen::Mask screen_mask(const Run& run, Fmt fmt, const base::Decimal& value = {});

}  // namespace est::card
