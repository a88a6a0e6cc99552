/*
 * Draws the item card and, when an item is being registered or updated, takes the user through its
 * fields. FICHAESTOQ sets the quantity format, draws the card and picks one of two entry
 * sequences, which share the steps for bar code, name, description and quantities. The fields
 * write straight into the work variables in r.item, and saving the record is left to the caller.
 * Checking a bar code for duplicates moves the table to other records, so FICHAESTOQ ends by
 * seeking the item's code again.
 */
#include "items/fichaestoq.h"

#include <algorithm>

#include "base/cp1252.h"
#include "items/calc.h"
#include "items/card_rows.h"
#include "items/composcb.h"
#include "items/estoque.h"
#include "run/tables.h"
#include "telas/telas.h"

namespace est {

using base::Decimal;
using base::Status;
using screen::Get;
using screen::Mask;
using screen::Tone;
using namespace card;

screen::Mask price_mask() {
    return Mask::number(6, 2, true);
}
screen::Mask profit_mask() {
    return Mask::number(4, 2, false, true);
}
// Three integer digits let 999.99 be typed, so the mask alone does not keep a percentage within
// 100; percent_ok does that for the tax fields.
screen::Mask percent_mask() {
    return Mask::number(3, 2);
}
screen::Mask measure_mask() {
    return Mask::number(5, 3);
}
// Reads picnumero, which FICHAESTOQ sets from `qtcasasdec` before it draws the card. Called
// earlier, it would use whatever format was left there.
screen::Mask quantity_mask(const Run& r) {
    return Mask::number(r.settings.picnumero.int_digits, r.settings.picnumero.decimals, false,
                        true);
}

std::string item_label(const Run& r) {
    return r.profile.usaproditem == "P" ? "Produto ....... " : "Item .......... ";
}

namespace {

const Mask kFactorMask = Mask::number(4, 0);
const Mask kRateMask = Mask::number(3, 1);

bool receitas(const Run& r) {
    return r.receitas_mode();
}
bool taxes(const Run& r) {
    return r.settings.usatributacao == "S";
}

// A Get at a value position with the card's mask and message place.
Get at(int row, int col, Decimal& v, const Mask& m) {
    // The Get keeps a pointer to `v`, so the variable must outlive the read. The callers pass
    // members of r.item, which stay in place while the list of Gets is built and read.
    Get g;
    g.row = row;
    g.col = col;
    g.mask = m;
    g.target = &v;
    g.message_at(kMessageRow, kLabel1);
    return g;
}
Get at(int row, int col, std::string& v, int width) {
    Get g = screen::text_get(row, col, v, width);
    g.message_at(kMessageRow, kLabel1);
    return g;
}
Get at(int row, int col, base::Date& v) {
    Get g = screen::date_get(row, col, v);
    g.message_at(kMessageRow, kLabel1);
    return g;
}

// An empty date is accepted, so the field may be left blank; otherwise the year must lie from 1950
// to 2049.
bool date_ok(const base::Date& d) {
    return d.empty() || (d.year() >= 1950 && d.year() < 2050);
}

// Cuts or pads the text to exactly `width` characters, so a shorter value wipes out the rest of
// the one shown before.
void put(Run& r, int row, int col, std::string_view text, int width) {
    r.tela().say(
        row, col,
        base::pad_right(text.substr(0, static_cast<size_t>(width)), static_cast<size_t>(width)));
}

}  // namespace

void draw_card(Run& r) {
    card::draw_card_rows(r);
}

namespace {

// The index of `name` ("INDECODB") among the table's open indexes; 0 when
// it is not open.
int order_of(const xbase::Table& t, const std::string& name) {
    // Compares the end of each path, so the folder of the table does not matter. Index numbers
    // start at 1, which leaves 0 free to mean not open.
    const std::string tail = name + kIndexExt;
    for (int i = 1; i <= t.index_count(); ++i) {
        const std::string& p = t.index(i)->path();
        if (p.size() >= tail.size() && p.compare(p.size() - tail.size(), tail.size(), tail) == 0)
            return i;
    }
    return 0;
}

struct Owner {
    bool found = false;
    Decimal code;
    std::string name;
};

// Another item (one with another code) that has `barcode`, as the table's
// deleted setting shows the items.
Owner barcode_owner(Run& r, xbase::Table& t, const std::string& barcode) {
    Owner o;
    // The raw field is compared with its trailing blanks, so the key must have the full 13
    // characters: "789" becomes "789" and ten blanks.
    const std::string key = base::pad_right(barcode, 13).substr(0, 13);
    const int codi = std::max(order_of(t, "INDECODI"), 1);
    const int codb = order_of(t, "INDECODB");
    (void)r.attempt("SEEK ESTOQUE", [&]() -> Status {
        // The attempt may run more than once, so an owner found in an earlier run is cleared
        // first.
        o = Owner{};
        Status s = t.set_order(codb);
        if (s && codb > 0) {
            auto f = t.seek(key);
            if (!f) s = f.status();
        } else if (s) {
            s = t.go_top();
        }
        // With INDECODB open this starts at the first record with the key and ends at the first
        // other key. Without it, the walk starts at the top and passes every record until an owner
        // turns up. A record with the item's own code is skipped, so an item being updated does
        // not clash with itself.
        while (s && !t.eof()) {
            bool same = t.raw(kEcodb) == key;
            if (same && t.get_decimal(kEcodi) != r.item.yecodi) {
                o.found = true;
                o.code = t.get_decimal(kEcodi);
                o.name = t.get_text(kEnome);
                break;
            }
            if (!same && codb > 0) break;  // past the key in bar-code order
            s = t.skip();
        }
        // The order is put back even after a failed search. The search's own failure is the one
        // reported; a failure to restore the order counts only when the search went well.
        Status back = t.set_order(codi);
        return s ? back : s;
    });
    return o;
}

}  // namespace

// Tells the user which item has the bar code and returns true after a key; the message rows are
// then cleared for the next field's messages. A blank bar code is not looked up, so many items may
// go without one.
bool barcode_refused(Run& r, xbase::Table& t) {
    if (base::alltrim(r.item.yecodb).empty()) return false;
    Owner o = barcode_owner(r, t, r.item.yecodb);
    if (!o.found) return false;
    screen::Screen& s = r.tela();
    const bool produto = r.profile.usaproditem == "P";
    s.say(kMessageRow, kLabel1, "Codigo ja utilizado:", Tone::Highlight);
    s.say(kMessageRow + 1, kLabel1, "Codigo:  " + o.code.rounded(0).format(0, ',', 0));
    s.say(kMessageRow + 2, kLabel1, produto ? "Produto:" : "Item:  ");
    s.say(kMessageRow + 2, kLabel1 + 9, o.name);
    s.pause(kMessageRow + 3, kLabel1);
    s.clear_rows(kMessageRow, kMessageRow + 3);
    return true;
}

namespace {

void step_barcode(Run& r, xbase::Table& t) {
    screen::Screen& s = r.tela();
    // Kept for Esc: after a refused code the variable holds the refused text, and leaving the
    // field must not let that reach the record.
    const std::string original = r.item.yecodb;
    constexpr int kHintCol = 81;
    for (;;) {
        s.say(kRowCode, kHintCol, "Digite 500 p/ criar");
        s.say(kRowCode + 1, kHintCol, "  automaticamente  ");
        screen::ReadResult res = s.get(at(kRowCode, kValue2, r.item.yecodb, 13));
        // Entering 500, or anything that begins with it, asks COMPOSCB for a code made from the
        // item code. When it gives none, the typed text stays and is checked like any other entry.
        if (!res.escaped() && r.item.yecodb.compare(0, 3, "500") == 0) {
            if (auto c = COMPOSCB(r.item.yecodi)) {
                r.labels.codigbar = *c;
                r.item.yecodb = *c;
            }
        }
        // Nineteen blanks cover both hint lines, which are 19 characters wide each.
        s.say(kRowCode, kHintCol, std::string(19, ' '));
        s.say(kRowCode + 1, kHintCol, std::string(19, ' '));
        if (res.escaped() && r.item.yecodb != original) {
            // Esc after a refused code: the item keeps the code it had.
            r.item.yecodb = original;
        }
        put(r, kRowCode, kValue2, r.item.yecodb, 13);
        // A blank code and Esc both leave without the duplicate search. Other codes, including one
        // just composed, must pass it, or the field is asked again.
        if (base::alltrim(r.item.yecodb).empty() || res.escaped()) return;
        if (!barcode_refused(r, t)) return;
    }
}

void step_name(Run& r) {
    screen::Screen& s = r.tela();
    // The Up arrow is guarded only while this field is read, and release_up must follow on the way
    // out so that the guard does not carry over to later fields.
    guard_up(s);
    s.get(at(kRowName, kValue1, r.item.yenome, 40)
              .check([&] { return VERIFCARAC(s, r.item.yenome); }, "Conteudo invalido"));
    release_up(s);
    // A new item gets the first 25 of the 40 characters of its name as a short name, which
    // edit_standard offers for changing later. An update leaves the short name alone, since the
    // user may have chosen another.
    if (r.item.mododados == "Cadastra" && !receitas(r)) {
        r.item.yenomr = base::pad_right(std::string_view(r.item.yenome).substr(0, 25), 25);
        put(r, kRowShort, kValue1, r.item.yenomr, 25);
    }
}

// Unit, group, factor and the measures that are used, supplier and reference.
void add_description(Run& r, std::vector<Get>& g) {
    g.push_back(at(kRowName, kValue2, r.item.yeunid, 12));
    g.push_back(at(kRowGroup, kValue1, r.item.yegrup, 5));
    if (card::shows_factor(r)) {
        r.tela().say(kRowGroup, kLabel2, "Fator p/divisao ");
        g.push_back(at(kRowGroup, kValue2, r.item.yefatd, kFactorMask)
                        .check([&] { return CALCFATDIV(r); }, "Fator deve ser maior que 0"));
    }
    // Each measure has its own setting. One that is switched off is not asked, and its work
    // variable keeps the value it had.
    if (r.settings.usaepeso == "S")
        g.push_back(at(kRowWeight, kValue1, r.item.yepeso, measure_mask()));
    if (r.settings.usaevolu == "S")
        g.push_back(at(kRowVolume, kValue1, r.item.yevolu, measure_mask()));
    if (r.settings.usaecomp == "S")
        g.push_back(at(kRowWeight, kValue2, r.item.yecomp, measure_mask()));
    if (r.settings.usaearea == "S")
        g.push_back(at(kRowVolume, kValue2, r.item.yearea, measure_mask()));
    g.push_back(at(kRowSupplier, kValue1, r.item.yeforn, 18));
    g.push_back(at(kRowSupplier, kValue2, r.item.yereff, 13));
    g.push_back(at(kRowPrice, kValue1, r.item.yeprco, price_mask())
                    .check([&] { return CALC1(r); }, "Valor deve ser maior que 0,00"));
    g.push_back(at(kRowDates, kValue1, r.item.yedtco)
                    .check([&] { return date_ok(r.item.yedtco); }, "Data invalida"));
}

// Blanks pass anywhere in the text, so an empty or partly filled field is accepted; only other
// characters are refused.
bool digits_only(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return c == ' ' || (c >= '0' && c <= '9'); });
}
bool percent_ok(const Decimal& v) {
    return v.sign() >= 0 && v <= Decimal::of(100);
}

Get ncm_get(Run& r) {
    return at(kRowShort, kValue2, r.item.yecncm, 9).check([&] {
        return digits_only(r.item.yecncm);
    });
}

// Observations and the quantities of the month. The observations are
// guarded: leaving them runs the name check, which frees the Up arrow. They
// take any text, so its answer is not theirs: a name left blank by Esc
// must not hold the user in the observations.
void add_quantities(Run& r, std::vector<Get>& g) {
    screen::Screen& s = r.tela();
    const Mask q = quantity_mask(r);
    g.push_back(at(kRowObs, kValue1, r.item.yeobse, 60).check([&] {
        (void)VERIFCARAC(s, r.item.yenome);
        return true;
    }));
    g.push_back(at(kRowQty, kValue1, r.item.yeqtde, q));
    g.push_back(at(kRowMin, kValue1, r.item.yeemin, q));
    // Of the four pairs of entries and exits in the record, the card asks only for the first;
    // yeent1 to yesai3 are left as they were read.
    g.push_back(at(kRowEnt, kValue1, r.item.yeent0, q));
    g.push_back(at(kRowSai, kValue1, r.item.yesai0, q));
}

// A percentage of 0 to 100 asked again, without a message, until it fits.
void ask_percent(Run& r, int row, int col, Decimal& v, const Mask& m) {
    // The value alone ends the loop, not the key that left the field: after 100.01 the field comes
    // back whichever way the user left it, while 0 and 100 are both accepted.
    for (;;) {
        r.tela().get(at(row, col, v, m));
        if (percent_ok(v)) return;
    }
}

// Entry for a shop's goods, in several reads rather than one list. Fields in the same list belong
// to one read; bar code, name, short name and tax fields are each asked by themselves, some only
// when a setting calls for them.
void edit_standard(Run& r, xbase::Table& t) {
    screen::Screen& s = r.tela();
    step_barcode(r, t);
    step_name(r);
    {
        std::vector<Get> g;
        add_description(r, g);
        g.push_back(at(kRowPrice, kProfitValue, r.item.yepclu, profit_mask()).check([&] {
            return CALC2(r);
        }));
        g.push_back(
            at(kRowPrice, kValue2, r.item.yeprve, price_mask()).check([&] { return CALC3(r); }));
        g.push_back(at(kRowDates, kValue2, r.item.yedtve)
                        .check([&] { return date_ok(r.item.yedtve); }, "Data invalida"));
        g.push_back(at(kRowDiscount, kValue1, r.item.yepcmd, percent_mask()));
        guard_up(s);
        s.read(g);
        release_up(s);
    }
    // Asked only when `usavendaatacado` is "S". The limit itself is allowed: with a percmaxcom of
    // 5.00, 5.00 passes and 5.01 is refused.
    if (r.profile.usavendaatacado == "S")
        s.get(at(kRowDiscount, kCommValue, r.item.yepcvd, percent_mask())
                  .check([&] { return r.item.yepcvd <= r.profile.percmaxcom; },
                         "% maior que o permitido"));
    // Shown only now, once the read above has settled the price and the factor.
    if (card::shows_unit_price(r)) show_unit_price(r);
    s.get(at(kRowShort, kValue1, r.item.yenomr, 25));
    if (taxes(r)) {
        s.get(ncm_get(r));
        s.get(at(kRowTax, kValue1, r.item.yestri, 3));
        ask_percent(r, kRowTax, kTaxRateValue, r.item.yeatri, kRateMask);
        ask_percent(r, kRowTax, kTaxCutValue, r.item.yertri, percent_mask());
    }
    std::vector<Get> g;
    add_quantities(r, g);
    guard_up(s);
    s.read(g);
    release_up(s);
}

// The shorter entry, without profit, sale price, discount or short name. After bar code and name
// everything is one list, so the tax percentages are tested by checks on their fields instead of
// by ask_percent, which reads a field alone.
void edit_receitas(Run& r, xbase::Table& t) {
    screen::Screen& s = r.tela();
    step_barcode(r, t);
    step_name(r);
    std::vector<Get> g;
    add_description(r, g);
    if (taxes(r)) {
        g.push_back(ncm_get(r));
        g.push_back(at(kRowTax, kValue1, r.item.yestri, 3));
        g.push_back(at(kRowTax, kTaxRateValue, r.item.yeatri, kRateMask).check([&] {
            return percent_ok(r.item.yeatri);
        }));
        g.push_back(at(kRowTax, kTaxCutValue, r.item.yertri, percent_mask()).check([&] {
            return percent_ok(r.item.yertri);
        }));
    }
    add_quantities(r, g);
    guard_up(s);
    s.read(g);
    release_up(s);
}

}  // namespace

void FICHAESTOQ(Run& r, xbase::Table& t) {
    // Must come before the card is drawn and edited, since quantity_mask reads it. The decimals
    // are held to 0 to 3 because the file stores three: a setting of 5 shows 3, and a negative one
    // shows none.
    r.settings.picnumero.int_digits = 6;
    r.settings.picnumero.decimals = std::clamp(r.settings.qtcasasdec, 0, 3);
    draw_card(r);
    // In any other mode, such as "Mostra", the card is only drawn and the work variables are not
    // edited.
    if (r.item.mododados == "Cadastra" || r.item.mododados == "Atualiza") {
        if (receitas(r))
            edit_receitas(r, t);
        else
            edit_standard(r, t);
    }
    // The duplicate search may have left the table on another item, so the code order is chosen
    // and the item's code sought again. A caller that needs one particular record should still
    // compare the record number afterwards, as live_item does.
    const int codi = std::max(order_of(t, "INDECODI"), 1);
    (void)r.attempt("SEEK ESTOQUE", [&]() -> Status {
        if (Status s = t.set_order(codi); !s) return s;
        auto f = seek_number(t, r.item.yecodi);
        // Only a failed seek goes to the error handler. A code that is not in the table, as with
        // an item still being registered, is no error here.
        return f ? Status::ok() : f.status();
    });
}

}  // namespace est
