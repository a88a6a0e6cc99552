/*
 * Holds one table of the item card's labels and values and gives it three outputs: the screen
 * window, a printed page and a one-row data table. Each table row carries its positions and small
 * functions that read the run's item variables or settings, so nothing of the current item is kept
 * here. The screen drawing and the paper printing walk the same rows, each skipping the fields
 * meant for the other, and then turn values into text through masks. The data table follows the
 * paper's choice of fields but passes numbers and dates on typed.
 */
#include "items/card_rows.h"

#include <algorithm>

#include "base/cp1252.h"
#include "items/fichaestoq.h"
#include "items/precos.h"

namespace est::card {

namespace {

using base::Decimal;
using screen::Mask;

// The factor is rounded to a whole number before any rule looks at it, so 1,2 counts as 1 and
// shows no unit price. The display rules and the division both come through here and therefore
// agree.
int factor_of(const Run& r) {
    return static_cast<int>(r.item.yefatd.rounded(0).whole());
}

bool receitas(const Run& r) {
    return r.receitas_mode();
}
// These small tests are free functions because a Field or Line stores its condition as a bare
// function pointer.
bool not_receitas(const Run& r) {
    return !r.receitas_mode();
}
bool wholesale(const Run& r) {
    return !r.receitas_mode() && r.profile.usavendaatacado == "S";
}
// Serves both as a field condition and as the on_sheet condition of the tax line, which drops the
// whole line from the paper.
bool taxes(const Run& r) {
    return r.settings.usatributacao == "S";
}
bool weight(const Run& r) {
    return r.settings.usaepeso == "S";
}
bool length(const Run& r) {
    return r.settings.usaecomp == "S";
}
bool volume(const Run& r) {
    return r.settings.usaevolu == "S";
}
bool area(const Run& r) {
    return r.settings.usaearea == "S";
}

// The purchase price is divided in the Receitas mode and the sale price otherwise. A result that
// unit_price cannot give becomes monostate, which every reader of this field has to test before
// taking a Decimal out.
Value unit_price_value(const Run& r) {
    auto u = unit_price(receitas(r) ? r.item.yeprco : r.item.yeprve, factor_of(r));
    if (!u) return std::monostate{};
    return *u;
}

// The unit price's value area on the screen: wide enough for 4 decimals.
constexpr int kUnitWidth = 12;

// Entries are positional, so their order must follow the members of Line and Field. The value
// functions capture nothing, as they have to convert to plain function pointers. Line order
// matters on paper, where each offset counts from the line before: the title is at 0, the code 2
// below it, the name 1 below that. Moving or removing a line shifts all that follow it on the
// sheet, while the screen rows are absolute.
std::vector<Line> make_lines() {
    // clang-format off
    std::vector<Line> lines = {
        {-1, 0, nullptr, {
            {30, "* FICHA DE PRODUTO *", " * FICHA DE ITEM * ", 0, Fmt::Text, 0, nullptr, nullptr, On::Sheet}}},
        {kRowCode, 2, nullptr, {
            {kLabel1, "Codigo ........ ", "", kValue1, Fmt::Code, 0, [](const Run& r) -> Value { return r.item.yecodi; }},
            {kLabel2, "Codigo Barras . ", "", kValue2, Fmt::Text, 13, [](const Run& r) -> Value { return r.item.yecodb; }}}},
        {kRowName, 1, nullptr, {
            {kLabel1, "Produto ....... ", "Item .......... ", kValue1, Fmt::Text, 40, [](const Run& r) -> Value { return r.item.yenome; }},
            {60, "Unid. ", "", kValue2, Fmt::Text, 12, [](const Run& r) -> Value { return r.item.yeunid; }}}},
        {kRowGroup, 1, nullptr, {
            {kLabel1, "Grupo ......... ", "", kValue1, Fmt::Text, 5, [](const Run& r) -> Value { return r.item.yegrup; }},
            {kLabel2, "Fator p/divisao ", "", kValue2, Fmt::Factor, 0, [](const Run& r) -> Value { return r.item.yefatd; }, shows_factor}}},
        {kRowWeight, 1, nullptr, {
            {kLabel1, "Peso (KG) ..... ", "", kValue1, Fmt::Measure, 0, [](const Run& r) -> Value { return r.item.yepeso; }, weight},
            {kLabel2, "Comprimento (M)", "", kValue2, Fmt::Measure, 0, [](const Run& r) -> Value { return r.item.yecomp; }, length}}},
        {kRowVolume, 1, nullptr, {
            {kLabel1, "Volume (L) .... ", "", kValue1, Fmt::Measure, 0, [](const Run& r) -> Value { return r.item.yevolu; }, volume},
            {kLabel2, "Area (M2) ..... ", "", kValue2, Fmt::Measure, 0, [](const Run& r) -> Value { return r.item.yearea; }, area}}},
        {kRowSupplier, 1, nullptr, {
            {kLabel1, "Fornecedor ....", "", kValue1, Fmt::Text, 18, [](const Run& r) -> Value { return r.item.yeforn; }},
            {kLabel2, "Ref. fornecedor", "", kValue2, Fmt::Text, 13, [](const Run& r) -> Value { return r.item.yereff; }}}},
        {kRowPrice, 1, nullptr, {
            {kLabel1, "Preco de compra ", "", kValue1, Fmt::Price, 0, [](const Run& r) -> Value { return r.item.yeprco; }},
            {kProfitLabel, " % lucro ", "", kProfitValue, Fmt::Profit, 0, [](const Run& r) -> Value { return r.item.yepclu; }, not_receitas, On::Both, Id::Profit},
            {kLabel2, "Preco de venda ", "", kValue2, Fmt::Price, 0, [](const Run& r) -> Value { return r.item.yeprve; }, not_receitas}}},
        {kRowDates, 1, nullptr, {
            {kLabel1, "Data ult. preco ", "", kValue1, Fmt::Date, 0, [](const Run& r) -> Value { return r.item.yedtco; }},
            {kLabel2, "Data ult. preco", "", kValue2, Fmt::Date, 0, [](const Run& r) -> Value { return r.item.yedtve; }, not_receitas}}},
        {kRowDiscount, 1, nullptr, {
            {kLabel1, "% max. desconto ", "", kValue1, Fmt::Percent, 0, [](const Run& r) -> Value { return r.item.yepcmd; }, not_receitas},
            {kCommLabel, "% com.vend. ", "", kCommValue, Fmt::Percent, 0, [](const Run& r) -> Value { return r.item.yepcvd; }, wholesale},
            {kUnitLabel, "Preco unitario ", "", kUnitValue, Fmt::UnitPrice, 0, unit_price_value, shows_unit_price, On::Both, Id::UnitPrice}}},
        {kRowShort, 2, nullptr, {
            {kLabel1, "Nome Resumido  ", "", kValue1, Fmt::Text, 25, [](const Run& r) -> Value { return r.item.yenomr; }, not_receitas},
            {kLabel2, "Codigo NCM/NBS ", "", kValue2, Fmt::Text, 9, [](const Run& r) -> Value { return r.item.yecncm; }, taxes}}},
        {kRowTax, 1, taxes, {
            {kLabel1, "Sit.Tributaria ", "", kValue1, Fmt::Text, 3, [](const Run& r) -> Value { return r.item.yestri; }, taxes},
            {kTaxRateLabel, "Aliq.ICMS (%) ", "", kTaxRateValue, Fmt::Rate, 0, [](const Run& r) -> Value { return r.item.yeatri; }, taxes},
            {kTaxCutLabel, "Reducao ICMS (%) ", "", kTaxCutValue, Fmt::Percent, 0, [](const Run& r) -> Value { return r.item.yertri; }, taxes}}},
        {kRowObs, 2, nullptr, {
            {kLabel1, "Observacoes ... ", "", kValue1, Fmt::Text, 60, [](const Run& r) -> Value { return r.item.yeobse; }}}},
        // Quantities, and beside them on the screen the month history.
        {kRowQty, 3, nullptr, {
            {kLabel1, "Quantidade .... ", "", kValue1, Fmt::Quantity, 0, [](const Run& r) -> Value { return r.item.yeqtde; }},
            {kHistoryCol, base::W("      Histórico de Entradas e Saídas"), "", 0, Fmt::Text, 0, nullptr, nullptr, On::Screen}}},
        {kRowMin, 1, nullptr, {
            {kLabel1, "Estoque minimo  ", "", kValue1, Fmt::Quantity, 0, [](const Run& r) -> Value { return r.item.yeemin; }},
            {kLabelEndsWithValue, "  no mes-1", "", kHistory1, Fmt::Quantity, 0, nullptr, nullptr, On::Screen},
            {kLabelEndsWithValue, "  no mes-2", "", kHistory2, Fmt::Quantity, 0, nullptr, nullptr, On::Screen},
            {kLabelEndsWithValue, "  no mes-3", "", kHistory3, Fmt::Quantity, 0, nullptr, nullptr, On::Screen}}},
        {kRowEnt, 1, nullptr, {
            {kLabel1, "Entradas no mes ", "", kValue1, Fmt::Quantity, 0, [](const Run& r) -> Value { return r.item.yeent0; }},
            {0, "", "", kHistory1, Fmt::Quantity, 0, [](const Run& r) -> Value { return r.item.yeent1; }, nullptr, On::Screen},
            {0, "", "", kHistory2, Fmt::Quantity, 0, [](const Run& r) -> Value { return r.item.yeent2; }, nullptr, On::Screen},
            {0, "", "", kHistory3, Fmt::Quantity, 0, [](const Run& r) -> Value { return r.item.yeent3; }, nullptr, On::Screen}}},
        {kRowSai, 1, nullptr, {
            {kLabel1, " Saidas  no mes ", "", kValue1, Fmt::Quantity, 0, [](const Run& r) -> Value { return r.item.yesai0; }},
            {0, "", "", kHistory1, Fmt::Quantity, 0, [](const Run& r) -> Value { return r.item.yesai1; }, nullptr, On::Screen},
            {0, "", "", kHistory2, Fmt::Quantity, 0, [](const Run& r) -> Value { return r.item.yesai2; }, nullptr, On::Screen},
            {0, "", "", kHistory3, Fmt::Quantity, 0, [](const Run& r) -> Value { return r.item.yesai3; }, nullptr, On::Screen}}},
        // A line of two blanks ends the sheet.
        {-1, 10, nullptr, {{0, "  ", "", 0, Fmt::Text, 0, nullptr, nullptr, On::Sheet}}},
    };
    // clang-format on
    return lines;
}

// An empty item_label falls back to the common label, so only rows whose wording differs need to
// fill in both.
const std::string& label_of(const Run& r, const Field& f) {
    return f.item_label.empty() || r.profile.usaproditem == "P" ? f.label : f.item_label;
}

bool shown(const Run& r, const Field& f) {
    return f.shown == nullptr || f.shown(r);
}

// The mask of a number on the sheet: the screen's, but a quantity has no
// decimals whatever `qtcasasdec` says and the profit has no sign place of
// its own (the minus takes one of its positions).
Mask sheet_mask(const Run& r, Fmt fmt, const Decimal& v) {
    switch (fmt) {
        // Fixed here because the screen's quantity mask depends on the settings, and the sheet
        // must not follow it.
        case Fmt::Quantity:
            return Mask::number(6, 0);
        case Fmt::Profit:
            return Mask::number(4, 2);
        default:
            return screen_mask(r, fmt, v);
    }
}

// A number right-aligned in the width of its mask, as the sheet prints every
// number. A minus sign takes one of the mask's positions, so a negative value
// needs a free leading position; one that does not fit shows as asterisks.
std::string sheet_number(const Decimal& v, const Mask& m) {
    // Formatting with a sign place gives one extra position in front, which is then cut off. With
    // 4 digits and 2 decimals, -12,50 leaves that position blank and comes out in 7 characters;
    // -1234,50 puts its minus there and is replaced by 7 asterisks, since cutting it would print a
    // positive number.
    Mask with_sign = m;
    with_sign.sign = true;
    std::string s = screen::format_number(v, with_sign, ',');
    const auto width = static_cast<std::size_t>(m.display_width());
    if (s[0] != ' ') return std::string(width, '*');
    return s.substr(1);
}

// Only the profit has a colour of its own. The comparison is strict, so a profit equal to
// `alertalucro` is still green.
screen::Tone tone_of(const Run& r, const Field& f) {
    if (f.fmt != Fmt::Profit) return screen::Tone::Normal;
    return r.item.yepclu < r.settings.alertalucro ? screen::Tone::Red : screen::Tone::Green;
}

// The field's value as the screen shows it, with its width.
std::string screen_value(Run& r, const Field& f) {
    screen::Screen& s = r.tela();
    const Value v = f.value(r);
    switch (f.fmt) {
        case Fmt::Text: {
            const auto& t = std::get<std::string>(v);
            // The text is cut first and padded after, so it fills exactly its width: a shorter
            // value drawn over a longer one leaves no old letters, and a long one does not run
            // into the next field.
            const auto w = static_cast<size_t>(f.width);
            return base::pad_right(std::string_view(t).substr(0, w), w);
        }
        case Fmt::Date:
            return std::get<base::Date>(v).dmy();
        case Fmt::UnitPrice: {
            // Blanks over the full width wipe a unit price drawn earlier that no longer applies.
            if (!std::holds_alternative<Decimal>(v)) return std::string(kUnitWidth, ' ');
            const auto& d = std::get<Decimal>(v);
            // The mask is two places narrower with 2 decimals than with 4, so the padding to a
            // common width keeps the right edge still and covers the digits of a wider earlier
            // value.
            return base::pad_left(
                screen::format_number(d, screen_mask(r, f.fmt, d), s.entry_decimal()), kUnitWidth);
        }
        default: {
            // Every remaining form must be paired with a Decimal in the table; std::get throws if
            // a row gives a number form to another type.
            const auto& d = std::get<Decimal>(v);
            return screen::format_number(d, screen_mask(r, f.fmt, d), s.entry_decimal());
        }
    }
}

// For the month titles the start is worked back from the value's right edge. With a quantity mask
// 6 wide, the 10 characters of "  no mes-1" start 4 columns to the left of value_col, and they
// move along when the quantity mask changes width.
int screen_label_col(const Run& r, const Field& f) {
    if (f.label_col != kLabelEndsWithValue) return f.label_col;
    const int width = screen_mask(r, f.fmt).display_width();
    return f.value_col + width - static_cast<int>(f.label.size());
}

// Label and value are independent: the month titles have no value function, and the month figures
// have no label. The tone goes to the value alone.
void draw_field(Run& r, int row, const Field& f, bool with_label) {
    screen::Screen& s = r.tela();
    if (with_label && !f.label.empty()) s.say(row, screen_label_col(r, f), label_of(r, f));
    if (f.value) s.say(row, f.value_col, screen_value(r, f), tone_of(r, f));
}

}  // namespace

// Built on the first call and then shared for the rest of the program. This works because the rows
// hold functions, not values, and each one is given the Run at drawing time.
const std::vector<Line>& card_lines() {
    static const std::vector<Line> lines = make_lines();
    return lines;
}

// A stored factor above 1 is shown even with `usaefatd` off, whereas the unit price needs both.
// With the setting off and a factor of 12 the card shows the factor but no unit price; with it on
// and a factor of 1, the same.
bool shows_factor(const Run& r) {
    return r.settings.usaefatd == "S" || factor_of(r) > 1;
}
bool shows_unit_price(const Run& r) {
    return r.settings.usaefatd == "S" && factor_of(r) > 1;
}

// The value matters only for the unit price, whose decimals follow its scale, so callers that just
// need a width may leave it out.
Mask screen_mask(const Run& r, Fmt fmt, const Decimal& v) {
    switch (fmt) {
        case Fmt::Code:
            return Mask::number(6, 0);
        case Fmt::Factor:
            return Mask::number(4, 0);
        case Fmt::Measure:
            return measure_mask();
        case Fmt::Price:
            return price_mask();
        case Fmt::Profit:
            return profit_mask();
        case Fmt::Percent:
            return percent_mask();
        case Fmt::Rate:
            return Mask::number(3, 1);
        case Fmt::Quantity:
            return quantity_mask(r);
        case Fmt::UnitPrice:
            return Mask::number(6, v.scale() > 2 ? 4 : 2, true);
        // These two never go through a mask, since screen_value deals with them first. They are
        // named instead of using a default, which lets the compiler's switch warnings point to a
        // new Fmt not handled here.
        case Fmt::Text:
        case Fmt::Date:
            break;
    }
    return Mask{};
}

// A field whose condition is false is skipped, not erased, so whatever already stands at its place
// stays on the screen.
void draw_card_rows(Run& r) {
    for (const Line& line : card_lines()) {
        // The sheet's title and its closing blank line have no screen row.
        if (line.screen_row < 0) continue;
        for (const Field& f : line.fields)
            if (f.on != On::Sheet && shown(r, f)) draw_field(r, line.screen_row, f, true);
    }
}

// Finds the field by its tag, so the caller needs no position. Id::None is the default tag of all
// other fields and would match every one of them, the sheet-only lines included; pass a real tag.
void draw_card_value(Run& r, Id id, bool with_label) {
    for (const Line& line : card_lines())
        for (const Field& f : line.fields)
            if (f.id == id) draw_field(r, line.screen_row, f, with_label);
}

void print_card_rows(const Run& r, print::Printout& out, int first_row) {
    int row = first_row;
    for (const Line& line : card_lines()) {
        // A line left out must be skipped before the row moves, so it leaves no gap: without
        // taxes, the observations come 2 lines below the short name instead of 3.
        if (line.sheet_offset < 0 || (line.on_sheet && !line.on_sheet(r))) continue;
        // A line that stays but has all its fields hidden still takes its place. With weight and
        // length both off, a blank line remains between the group and volume lines.
        row += line.sheet_offset;
        for (const Field& f : line.fields) {
            if (f.on == On::Screen || !shown(r, f)) continue;
            // Labels as they are; values without trailing blanks, left out
            // when empty. A unit price that cannot be worked out leaves out
            // its label too.
            std::string text;
            if (f.value) {
                const Value v = f.value(r);
                if (std::holds_alternative<std::monostate>(v)) continue;
                if (const auto* s = std::get_if<std::string>(&v)) {
                    text = base::rtrim(*s);
                } else if (const auto* d = std::get_if<base::Date>(&v)) {
                    // A missing date leaves the text empty, so the label is printed alone, without
                    // the bare slashes the screen shows.
                    if (!d->empty()) text = d->dmy();
                } else {
                    const auto& n = std::get<Decimal>(v);
                    text = base::rtrim(sheet_number(n, sheet_mask(r, f.fmt, n)));
                }
            }
            if (!f.label.empty()) out.say(row, f.label_col, label_of(r, f));
            if (!text.empty()) out.say(row, f.value_col, text);
        }
    }
}

namespace {

// "Codigo ........ " -> "Codigo", "Codigo Barras . " -> "Codigo Barras",
// "Unid. " -> "Unid.": the blanks and a dot leader (dots after a blank) at
// the end of a label go.
std::string sheet_label(std::string_view label) {
    // The trailing blanks must go first, or the search would stop at them and never see the dots.
    // In "Codigo ........" the last character that is not a dot is the blank after the word, and
    // the cut is made there. In "Unid." it is the "d", so that dot belongs to the word and stays.
    std::string s(base::rtrim(label));
    const size_t last = s.find_last_not_of('.');
    if (last != std::string::npos && last + 1 < s.size() && s[last] == ' ') s.resize(last);
    return std::string(base::rtrim(s));
}

// The column's kind has to match the type card_sheet puts in the row. The code is a Decimal but
// keeps the default kind, because its cell is written as text.
print::SheetColumn sheet_column(const Run& r, const Field& f, const Value& v) {
    print::SheetColumn c;
    c.title = sheet_label(label_of(r, f));
    const auto* d = std::get_if<Decimal>(&v);
    if (f.fmt == Fmt::Date) {
        c.kind = print::SheetKind::Date;
    } else if (d != nullptr && f.fmt != Fmt::Code) {
        // The value is passed on because a unit price may need 2 or 4 decimals; quantities get
        // none, as on paper.
        const Mask m = sheet_mask(r, f.fmt, *d);
        c.kind = print::SheetKind::Number;
        c.decimals = m.decimals;
        c.thousands = m.thousands;
    }
    return c;
}

}  // namespace

// Applies the same skipping tests as print_card_rows; a change to what the sheet leaves out has to
// be made in both. Unlike the paper, an empty text or date still gets its column and cell.
print::SheetData card_sheet(const Run& r) {
    print::SheetData out;
    out.spec.company = r.profile.empresa;
    out.spec.issued = r.clock->today();
    out.rows.emplace_back();
    // The reference stays valid because no further row is added to out.rows while it is in use.
    std::vector<print::SheetValue>& row = out.rows.back();
    for (const Line& line : card_lines()) {
        if (line.sheet_offset < 0 || (line.on_sheet && !line.on_sheet(r))) continue;
        for (const Field& f : line.fields) {
            if (f.on == On::Screen || !shown(r, f)) continue;
            if (!f.value) {
                // The first sheet-only label becomes the title. The closing line of two blanks is
                // sheet-only too, but by then the title is filled and it is passed over.
                if (f.on == On::Sheet && out.spec.title.empty()) out.spec.title = label_of(r, f);
                continue;
            }
            const Value v = f.value(r);
            // A unit price that cannot be worked out is left out, as on the sheet.
            if (std::holds_alternative<std::monostate>(v)) continue;
            // Each column is followed by exactly one cell below, after all the skips, so the
            // column and cell at the same index belong together.
            out.spec.columns.push_back(sheet_column(r, f, v));
            if (const auto* t = std::get_if<std::string>(&v)) {
                row.emplace_back(*t);
            } else if (const auto* d = std::get_if<base::Date>(&v)) {
                row.emplace_back(*d);
            } else if (f.fmt == Fmt::Code) {
                row.emplace_back(std::get<Decimal>(v).format(0, ',', '\0'));
            } else {
                // The number goes in unrounded; how many decimals to show is stated in its column.
                row.emplace_back(std::get<Decimal>(v));
            }
        }
    }
    return out;
}

}  // namespace est::card
