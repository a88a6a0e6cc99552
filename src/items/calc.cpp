#include "items/calc.h"

#include "base/cp1252.h"
#include "items/card_rows.h"
#include "items/fichaestoq.h"
#include "items/precos.h"
#include "telas/telas.h"

namespace est {

namespace {

using base::Decimal;

constexpr int64_t kPauseMs = 1000;
// "Preco unitario " and its value area (12 characters).
constexpr int kUnitValueWidth = 12;
const char* const kUnitLabel = "Preco unitario ";

// The largest sale price the field holds (6 integer digits, 2 decimals).
Decimal max_price() {
    return Decimal::units(99999999, 2);
}

}  // namespace

void show_unit_price(Run& r) {
    if (!card::shows_unit_price(r)) return;
    card::draw_card_value(r, card::Id::UnitPrice, true);
}

void show_profit(Run& r) {
    card::draw_card_value(r, card::Id::Profit);
}

void CALCPrUnit(Run& r) {
    show_unit_price(r);
    r.tela().wait_ms(kPauseMs);
}

bool CALC1(Run& r) {
    release_up(r.tela());
    if (r.item.yeprco.sign() <= 0) return false;
    CALCPrUnit(r);
    return true;
}

bool CALC2(Run& r) {
    Decimal sale = sale_from_profit(r.item.yeprco, r.item.yepclu);
    // A sale price the field cannot hold would fail when the item is
    // stored: the profit is refused instead.
    if (sale.abs() > max_price()) return false;
    r.item.yeprve = sale;
    if (sale.sign() > 0) CALCPrUnit(r);
    return true;
}

bool CALC3(Run& r) {
    if (r.item.yeprve.sign() <= 0) return false;
    r.item.yepclu = profit_from_sale(r.item.yeprco, r.item.yepclu, r.item.yeprve);
    show_profit(r);
    r.tela().wait_ms(kPauseMs);
    CALCPrUnit(r);
    return true;
}

bool CALCFATDIV(Run& r) {
    const bool uses = r.settings.usaefatd == "S";
    if (uses && r.item.yefatd < Decimal::of(1)) return false;
    if (uses && r.item.yefatd == Decimal::of(1))
        r.tela().say(card::kRowDiscount, card::kUnitLabel,
                     std::string(std::string_view(kUnitLabel).size() + 1 + kUnitValueWidth, ' '));
    CALCPrUnit(r);
    return true;
}

}  // namespace est
