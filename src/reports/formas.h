// How a report prints a value in its field: the number and date forms every
// report shares. Numbers are right-aligned with a decimal comma; a number
// too wide for its field prints as asterisks.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "base/date.h"
#include "base/decimal.h"

namespace est {

enum class Form : uint8_t {
    Text,       // the text cut or padded to the width
    Whole,      // whole number, no separators (quantities, page number)
    Code,       // a code: printed as Whole; a text cell on a spreadsheet
    Leader,     // text, one blank and dots to the width ("MOINHO SUL ....")
    Price,      // 9 wide: 12.345,67
    Value,      // 12 wide: 1.234.567,89
    Percent,    // 6 wide: 100,00
    UnitPrice,  // 11 wide: 12.345,6789
    ShortDate,  // dd/mm/yy (dates inside the body)
    LongDate,   // dd/mm/yyyy (dates of the heading)
};
// The width a form always has (0 for Text and Whole, whose width is given).
int form_width(Form form);

using CellValue = std::variant<std::string, base::Decimal, base::Date>;
// `value` printed in `form`; `width` for Text and Whole (others: their own).
std::string format_value(const CellValue& value, Form form, int width = 0);
std::string fmt_whole(const base::Decimal& v, int width);
std::string fmt_price(const base::Decimal& v);
std::string fmt_value(const base::Decimal& v);
std::string fmt_percent(const base::Decimal& v);
std::string fmt_unit_price(const base::Decimal& v);

}  // namespace est
