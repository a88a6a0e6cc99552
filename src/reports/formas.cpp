/*
 * Turns a cell's text, number or date into the characters printed in its field. The type held by
 * the cell is looked at first and the form second, so a date or text cell never reaches the number
 * forms. Numbers all pass through one formatter and then one width check, which keeps the columns
 * aligned whatever the amount.
 */
#include "reports/formas.h"

#include "base/cp1252.h"

namespace est {

namespace {

using base::Decimal;

// Stars replace a number that would lose digits if cut: 1234 in 3 places gives "***". A width of 0
// gives an empty string.
std::string fit_right(std::string text, int width) {
    if (static_cast<int>(text.size()) > width) return std::string(static_cast<size_t>(width), '*');
    return base::pad_left(text, static_cast<size_t>(width));
}

std::string fmt(const Decimal& v, int decimals, bool thousands, int width) {
    return fit_right(v.format(decimals, ',', thousands ? '.' : '\0'), width);
}

}  // namespace

int form_width(Form f) {
    switch (f) {
        case Form::Price:
            return 9;
        case Form::Value:
            return 12;
        case Form::Percent:
            return 6;
        case Form::UnitPrice:
            return 11;
        case Form::ShortDate:
            return 8;
        case Form::LongDate:
            return 10;
        default:
            return 0;
    }
}

std::string fmt_whole(const Decimal& v, int width) {
    return fmt(v, 0, false, width);
}
std::string fmt_price(const Decimal& v) {
    return fmt(v, 2, true, 9);
}
std::string fmt_value(const Decimal& v) {
    return fmt(v, 2, true, 12);
}
std::string fmt_percent(const Decimal& v) {
    return fmt(v, 2, false, 6);
}
std::string fmt_unit_price(const Decimal& v) {
    return fmt(v, 4, true, 11);
}

std::string format_value(const CellValue& value, Form form, int width) {
    if (const auto* d = std::get_if<base::Date>(&value))
        return form == Form::LongDate ? d->dmy() : d->dmy2();
    if (const auto* t = std::get_if<std::string>(&value)) {
        // Trailing blanks go first so that the dots start one blank after the text: "ABC  " in 10
        // places gives "ABC ......". Longer text is cut to the width.
        if (form == Form::Leader) {
            std::string s(base::rtrim(*t));
            s += ' ';
            if (static_cast<int>(s.size()) < width)
                s.append(static_cast<size_t>(width) - s.size(), '.');
            return width > 0 ? s.substr(0, static_cast<size_t>(width)) : s;
        }
        return width > 0 ? base::pad_right(*t, static_cast<size_t>(width)) : *t;
    }
    const Decimal& v = std::get<Decimal>(value);
    switch (form) {
        case Form::Price:
            return fmt_price(v);
        case Form::Value:
            return fmt_value(v);
        case Form::Percent:
            return fmt_percent(v);
        case Form::UnitPrice:
            return fmt_unit_price(v);
        // Whole and Code have no width of their own, so the caller must pass one.
        default:
            return fmt_whole(v, width);
    }
}

}  // namespace est
