/*
 * Prints the price list with one or two prices per item, on pages laid out by its own code instead
 * of the plain column layout. The questions fill a PriceListAnswers, and from it the columns are
 * chosen; each column's getter computes one cell of an item's row. The layout methods then read
 * those cells back by the places noted in `at_` and put them on two lines per item. The answers
 * are shared by the column getters, the headings and the footnotes, so they must be complete
 * before the columns are built. Header and group state lasts for one copy and is reset at the
 * start of the next.
 */
#include "reports/lisprest.h"

#include <algorithm>
#include <optional>

#include "base/cp1252.h"
#include "reports/perguntas.h"
#include "reports/relatorio.h"
#include "telas/telas.h"

namespace est {

using base::Decimal;

namespace {

const Decimal kHundred = Decimal::of(100);
const Decimal kOne = Decimal::of(1);

// Screen rows of the questions; the confirmation follows on kConfirmLine.
constexpr int kPctRow = kQuestionRow;  // and its valid range on the row below
constexpr int kPricesRow = kQuestionRow + 2;
constexpr int kSecondPctRow = kQuestionRow + 3;
constexpr int kGroupRow = kQuestionRow + 4;
constexpr int kCopiesRow = kQuestionRow + 5;
constexpr int kHeaderRow = kQuestionRow + 6;
constexpr int kFootnotesRow = kQuestionRow + 7;  // the title and three fields
// The footnotes take four rows, +7 to +10, so the next free one is +11.
constexpr int kCommissionRow = kQuestionRow + 11;
constexpr int kConfirmLine = kQuestionRow + 12;

// The page is Letter, A4 or another size; only the first two get a font of
// the list's own (in the header).
double header_font(const print::Paper& paper) {
    // The result 0 tells header() to leave the font as it is.
    if (paper.same_size(print::a4())) return 11;
    if (paper.same_size(print::letter())) return 10;
    return 0;
}

// A percentage typed at (row, 1) after `prompt`, asked again from 0 while it
// is outside [low, high].
Decimal ask_percentage(Run& r, int row, const std::string& prompt, int digits, int decimals,
                       bool sign, const Decimal& low, const Decimal& high,
                       const std::string& after = {}) {
    screen::Screen& s = r.tela();
    for (;;) {
        Decimal v;
        screen::Get g = screen::number_get(row, 1, v, digits, decimals, false, sign).says(prompt);
        // The suffix goes right behind the input field, whose end is the field's column plus the
        // width of its mask.
        if (!after.empty()) s.say(row, g.field_col() + g.mask.display_width(), after);
        s.get(g);
        // Both limits are accepted: with -99,99 to 100, either end is a valid answer.
        if (v >= low && v <= high) return v;
    }
}

// Builds "question(S/N) " with the two letters highlighted. The caller passes the accepted letters
// separately, so they must match `a` and `b`, as "CS" does for "C" and "S".
std::vector<QuestionPart> yes_no(const std::string& question, const char* a = "S",
                                 const char* b = "N") {
    return {{question + "("}, {a, true}, {"/"}, {b, true}, {") "}};
}

// The list's questions, in their order; false: back to the menu.
bool ask_questions(Run& r, ItemReport& rep, PriceListAnswers& a) {
    // Most questions below are conditional. Starting from the defaults keeps a skipped question
    // from leaving an earlier answer in place.
    a = PriceListAnswers{};
    // The list percentage has three places before the comma, a minus sign
    // taking one of them, so -99,99 is the lowest list percentage; this
    // field gives the sign a place of its own, and the check keeps that
    // range.
    if (r.selection.xqualpreco == "Venda") {
        r.tela().say(kPctRow + 1, 1, "(Valores validos: de -99.99 ate 100.00)");
        a.pct =
            ask_percentage(r, kPctRow, "% de acrescimo ou desconto sobre o preco de venda normal ",
                           3, 2, true, Decimal::units(-9999, 2), kHundred, "%");
    }
    if (!r.receitas_mode()) {
        a.prices = ask_highlighted(r, kPricesRow,
                                   {{"Deseja lista c/ "},
                                    {"1", true},
                                    {" ou "},
                                    {"2", true},
                                    {" precos (a vista e a prazo) "}},
                                   "12") == "2"
                       ? 2
                       : 1;
    }
    // The stored sale price is the term price when usaprvenda is "P", so the other price is found
    // by a discount; otherwise it is the cash price and the other is found by a surcharge.
    // second_price() tests the same setting and must stay in step with this wording.
    if (a.prices == 2) {
        const std::string q = r.profile.usaprvenda == "P"
                                  ? "Qual a porcentagem de desconto para precos a vista "
                                  : "Qual a porcentagem de acrescimo para precos a prazo ";
        a.second_pct = ask_percentage(r, kSecondPctRow, q, 2, 1, false, Decimal(), kHundred);
    }
    // With one group already selected there is nothing to separate, so the question is left out.
    if (base::rtrim(r.selection.xqualgrupo).empty())
        a.by_group =
            ask_highlighted(r, kGroupRow, yes_no("Deseja lista separada por Grupo "), "SN") == "S";
    // The report needs this as well: lay_out() compares an item's group only with the one before
    // it, so a group whose items came apart would get several headings.
    rep.by_group = a.by_group;
    rep.copies = ask_copies(r, kCopiesRow);
    if (rep.copies <= 0) return false;
    a.header = ask_highlighted(r, kHeaderRow, yes_no("Lista Com ou Sem cabecalho ", "C", "S"),
                               "CS") == "C";
    a.footnotes = ask_footnotes(r, kFootnotesRow);
    // The commission is printed in the bar code's place, which exists only in the one-price
    // layout.
    if (!r.receitas_mode() && a.prices == 1 && r.profile.usavendaatacado == "S")
        a.commission =
            ask_highlighted(r, kCommissionRow, yes_no("Deseja imprimir % de comissoes de itens "),
                            "SN") == "S";
    // The header's reference code and supplier, for a printer without pages.
    rep.sheet_note.clear();
    // With 5,5% and a supplier the note reads "Ref. YAX5P50  Fornecedor: ..."; the two blanks are
    // added only when both parts are there.
    if (a.header && !a.pct.is_zero()) rep.sheet_note = "Ref. " + ref_code(a.pct);
    if (!base::rtrim(r.selection.xqualforne).empty())
        rep.sheet_note += std::string(rep.sheet_note.empty() ? "" : "  ") +
                          "Fornecedor: " + std::string(base::rtrim(r.selection.xqualforne));
    return true;
}

}  // namespace

// Applies a signed percentage and rounds to cents: 10,00 at -5 is 10,00 * 95 / 100 = 9,50. The
// divisor is the constant 100, so the quotient can be dereferenced without a check.
Decimal list_sale_price(const Decimal& sale, const Decimal& pct) {
    if (pct.is_zero()) return sale;
    return *Decimal::divide(sale * (kHundred + pct), kHundred, 2);
}

// Gets the second price from the first. With 10% on 100,00, cash sale prices give the term price
// 110,00, and term sale prices give the cash price 90,00.
Decimal other_price(const Decimal& list_price, const Decimal& pct, bool cash_sale_prices) {
    Decimal factor = cash_sale_prices ? kHundred + pct : kHundred - pct;
    return *Decimal::divide(list_price * factor, kHundred, 2);
}

// Writes the list percentage as a code, with the sign as letters: 5,5 gives "YAX5P50" and -2,05
// gives "YDX2P05". The hundredths are filled to two digits, since without the zero 2,05 would read
// "P5". Zero gives an empty code. header() splits the result after its third character, so the
// prefix must stay three long.
std::string ref_code(const Decimal& pct) {
    if (pct.is_zero()) return {};
    Decimal a = pct.abs();
    int64_t whole = a.whole();
    int64_t hundredths = (a - Decimal::of(whole)).scaled_units(2);
    std::string cents = std::to_string(hundredths);
    if (cents.size() < 2) cents.insert(0, 1, '0');
    return std::string(pct.sign() > 0 ? "YAX" : "YDX") + std::to_string(whole) + "P" + cents;
}

// The margin of 4 leaves room for a whole item above the footnotes. On Letter the page is full at
// row 56, so the last item may start on 55 with its second line on 56, clear of the footnotes that
// start on 58.
PageSpec lisprest_page() {
    PageSpec p{.body_font = 10,
               .base_rows = 60,
               .a4_addition = 6,
               .title_row = 0,  // the list prints its own titles
               .first_item_row = 0,
               .full_before = 4};
    // 11 points on A4; the page-number line may stand on row 1, the
    // footnotes end on the page's last row, the unit price ends at column 81.
    p.a4_body_font = 11;
    p.ink_top_row = 1;
    p.ink_top_size = 10;
    p.rows_below = 1;
    p.ink_columns = 81;
    return p;
}

namespace {

// The list's price of the item: the sale price with the list percentage, or
// the purchase price.
Decimal one_price(const Run& r, const PriceListAnswers& a) {
    return r.selection.xqualpreco == "Venda" ? list_sale_price(r.item.yeprve, a.pct)
                                             : r.item.yeprco;
}
Decimal first_price(const Run& r, const PriceListAnswers& a) {
    return list_sale_price(r.item.yeprve, a.pct);
}
// The second percentage works on the first price after it was rounded to cents. A sale price of
// 100,00 with a list percentage of 10 gives 110,00; a surcharge of 5 then gives 115,50, and a
// discount of 5 gives 104,50.
Decimal second_price(const Run& r, const PriceListAnswers& a) {
    return other_price(first_price(r, a), a.second_pct, r.profile.usaprvenda != "P");
}

// Of weight, volume, length and area, the first set (not 0 or 1): its
// label on the list and its amount. Several on one item share the same
// cells of the page, so one is shown.
struct Measure {
    const char* label;
    Decimal amount;
};
// The order of the table decides which measure wins: an item with weight 1 and volume 0,9 gives
// "L" and 0,9. A returned amount is never zero, so the price per measure can be divided by it
// without another check.
std::optional<Measure> item_measure(const Run& r) {
    const Measure measures[] = {
        {"KG", r.item.yepeso},
        {"L", r.item.yevolu},
        {"M", r.item.yecomp},
        {"M2", r.item.yearea},
    };
    for (const Measure& m : measures)
        if (!m.amount.is_zero() && m.amount != kOne) return m;
    return std::nullopt;
}

// A cell holding empty text instead of a number; has_number() is false for it, and the layout then
// leaves out that part of the line.
CellValue blank() {
    return std::string();
}

// Reads a cell as a number, or zero when it holds something else. The place must be that of a
// column in the list, as a negative one is not caught here. The reference may point into `row`, so
// it must not outlive it.
const Decimal& number_at(const Row& row, int i) {
    static const Decimal zero;
    const auto* d = std::get_if<Decimal>(&row[static_cast<size_t>(i)]);
    return d ? *d : zero;
}
// A negative place stands for a column this list does not have, so callers can ask about optional
// columns directly.
bool has_number(const Row& row, int i) {
    return i >= 0 && std::holds_alternative<Decimal>(row[static_cast<size_t>(i)]);
}
std::string text_at(const Row& row, int i) {
    const auto* t = std::get_if<std::string>(&row[static_cast<size_t>(i)]);
    return t ? *t : std::string();
}

}  // namespace

// Chooses the columns from the answers and the profile, and notes in `at_` where each one falls in
// a row. The returned columns call back into this object, so it must stay in place while they are
// used, and another call replaces the getters behind columns returned earlier.
std::vector<Column> PriceListPages::columns(const Run& r) {
    getters_.clear();
    at_ = {};
    std::vector<Column> cols;
    auto add = [&](int& place, int col, std::string title, Form form, int width, Getter get) {
        // Taken before the push, the size is the new column's own index. In a list by group the
        // group is cell 0 and the code cell 1; otherwise the code is cell 0.
        place = static_cast<int>(cols.size());
        getters_.push_back(get);
        // The lambda keeps an index, not a reference, so it still finds its getter after more have
        // been added.
        const size_t i = getters_.size() - 1;
        cols.push_back(
            {col, std::move(title), form, width,
             [this, i](const Run& x, const xbase::Table&) { return getters_[i](x, a_); }});
    };
    using A = const PriceListAnswers&;
    if (a_.by_group)
        add(at_.group, 5, "GRUPO", Form::Text, 5,
            [](const Run& x, A) -> CellValue { return x.item.yegrup; });
    add(at_.code, 5, "CODIGO", Form::Code, 6,
        [](const Run& x, A) -> CellValue { return x.item.yecodi; });
    add(at_.name, 13, r.profile.usaproditem == "P" ? "PRODUTO" : "I T E M", Form::Text, 40,
        [](const Run& x, A) -> CellValue { return x.item.yenome; });
    const bool wholesale = r.profile.usavendaatacado == "S";
    // The two-price list returns early: it has no bar code, commission or measure cells, and their
    // places stay unset.
    if (a_.prices == 2) {
        const bool cash = r.profile.usaprvenda != "P";
        const std::string first = cash ? " PR.VISTA" : " PR.PRAZO";
        const std::string second = cash ? " PR.PRAZO" : " PR.VISTA";
        add(at_.price, 56, first, Form::Price, 0,
            [](const Run& x, A a) -> CellValue { return first_price(x, a); });
        add(at_.second, 70, second, Form::Price, 0,
            [](const Run& x, A a) -> CellValue { return second_price(x, a); });
        add(at_.unit, 35, "UNIDADE", Form::Text, 12,
            [](const Run& x, A) -> CellValue { return x.item.yeunid; });
        if (wholesale) {
            add(at_.unit_price, 56, "1 =" + first, Form::UnitPrice, 0, [](const Run& x, A a) {
                // A factor of 1 or less means no unit price; this also keeps zero out of the
                // division. At 24,00 and factor 12 the cell is 2,0000. Both unit prices have the
                // same test, so they are present or blank together.
                if (x.item.yefatd <= kOne) return blank();
                return CellValue(*Decimal::divide(first_price(x, a), x.item.yefatd, 4));
            });
            add(at_.unit_second, 70, "1 =" + second, Form::UnitPrice, 0, [](const Run& x, A a) {
                if (x.item.yefatd <= kOne) return blank();
                return CellValue(*Decimal::divide(second_price(x, a), x.item.yefatd, 4));
            });
        }
        return cols;
    }
    // One place serves two kinds of cell, a number for the commission or text for the bar code.
    // one_price_item() tests the same answer to know which to read.
    if (a_.commission)
        add(at_.third, 58, "% COM.VEND.", Form::Percent, 0,
            [](const Run& x, A) -> CellValue { return x.item.yepcvd; });
    else
        add(at_.third, 55, "COD.BARRAS", Form::Text, 13,
            [](const Run& x, A) -> CellValue { return x.item.yecodb; });
    add(at_.price, 70, r.selection.xqualpreco == "Venda" ? " PR.VENDA" : "PR.COMPRA", Form::Price,
        0, [](const Run& x, A a) -> CellValue { return one_price(x, a); });
    add(at_.unit, 16, "UNIDADE", Form::Text, 12,
        [](const Run& x, A) -> CellValue { return x.item.yeunid; });
    if (wholesale) {
        add(at_.measure, 30, "MEDIDA", Form::Text, 2, [](const Run& x, A) -> CellValue {
            const auto m = item_measure(x);
            return std::string(m ? m->label : "");
        });
        // The price of one unit of the measure: 12,50 for an item of 5 kg gives 2,50.
        add(at_.measure_price, 37, "PR.MEDIDA", Form::Price, 0, [](const Run& x, A a) {
            const auto m = item_measure(x);
            if (!m) return blank();
            return CellValue(*Decimal::divide(one_price(x, a), m->amount, 2));
        });
        // Uses the same limit as the unit price below, so a printed factor comes with its unit
        // price.
        add(at_.factor, 58, "F.DIV", Form::Whole, 4, [](const Run& x, A) {
            return x.item.yefatd > kOne ? CellValue(x.item.yefatd) : blank();
        });
        add(at_.unit_price, 70, "PR.UNITARIO", Form::UnitPrice, 0, [](const Run& x, A a) {
            if (x.item.yefatd <= kOne) return blank();
            return CellValue(*Decimal::divide(one_price(x, a), x.item.yefatd, 4));
        });
    }
    return cols;
}

// Without this reset a second copy would lack the header, and also its first group heading if it
// began with the group that ended the copy before.
void PriceListPages::begin_copy() {
    header_done_ = false;
    have_group_ = false;
    group_.clear();
}

void PriceListPages::header(ReportPrinter& pr) {
    header_done_ = true;
    const Run& r = pr.run();
    if (double size = header_font(pr.printer().paper); size > 0) pr.set_font(size);
    pr.say_at(2, POSITIT10(r.profile.empresa), r.profile.empresa);
    const std::string title = "* LISTA DE PRECOS *";
    pr.say_at(4, POSITIT10(title), title);
    if (!a_.pct.is_zero()) {
        const std::string ref = ref_code(a_.pct);
        pr.say_at(5, 10, "Ref.");
        pr.say_at(5, 14, ref.substr(0, 3));
        pr.say_at(5, 17, ref.substr(3));
    }
    if (!base::rtrim(r.selection.xqualforne).empty())
        pr.say_at(6, 10,
                  "Fornecedor: " + base::pad_right(r.selection.xqualforne, 18).substr(0, 18));
    pr.say_at(6, 52, "Data de emissao: ");
    pr.say_at(6, 69, r.selection.xqualdatahoje.dmy());
    // heading() counts on from here: the page number goes on row 7, the titles on 9 and the first
    // body row is 11.
    pr.set_row(6);
}

// Each step is relative to the current row, so the same code serves the first page, with the
// header above it, and the later ones. It moves the row down by 5 in all.
void PriceListPages::heading(ReportPrinter& pr) {
    if (a_.header && !header_done_) header(pr);
    const Run& r = pr.run();
    pr.set_row(pr.row() + 1);
    pr.say(73, "Pag. ");
    // The field has three places, so a page number above 999 prints as asterisks.
    pr.say(78, fmt_whole(Decimal::of(pr.count_page()), 3));
    pr.set_row(pr.row() + 2);
    pr.say(5, "CODIGO");
    pr.say(13, r.profile.usaproditem == "P" ? "PRODUTO" : "I T E M");
    if (a_.prices == 2) {
        const bool cash = r.profile.usaprvenda != "P";
        pr.say(56, cash ? " PR.VISTA" : " PR.PRAZO");
        pr.say(70, cash ? " PR.PRAZO" : " PR.VISTA");
    } else {
        pr.say(55, a_.commission ? "% COM.VEND." : "COD.BARRAS");
        pr.say(70, r.selection.xqualpreco == "Venda" ? " PR.VENDA" : "PR.COMPRA");
    }
    pr.set_row(pr.row() + 2);
}

// Prints one item, preceded by a group heading when its group differs from the last one printed.
void PriceListPages::lay_out(ReportPrinter& pr, const Row& row) {
    if (at_.group >= 0) {
        const std::string group = text_at(row, at_.group);
        // The flag is needed because `group_` starts empty: a first item with a blank group would
        // otherwise look like a continuation and get no heading.
        if (!have_group_ || group != group_) {
            have_group_ = true;
            group_ = group;
            // The heading's two rows would push the item's second line onto
            // the first footnote row (a body row of 55 on Letter puts it on
            // 58): the page closes with its footnotes and the group opens the
            // next.
            if (pr.row() + 3 > pr.rows_per_page() - 3) {
                footnotes(pr);
                // From row 3 the heading puts the page number on row 4, the titles on 6 and the
                // body at 8. The group heading then stands on 9 and its first item on 10.
                pr.set_row(3);
                heading(pr);
            }
            pr.set_row(pr.row() + 1);
            pr.say(5, "*** " + base::pad_right(group_, 5).substr(0, 5) + " ***");
            pr.set_row(pr.row() + 1);
        }
    }
    if (a_.prices == 2)
        two_price_item(pr, row);
    else
        one_price_item(pr, row);
}

// Code, name and price go on the first line; unit, price per measure and unit price on the second.
// An item on row 11 has its second line on 12 and the next item starts on 14, which leaves one
// blank row.
void PriceListPages::one_price_item(ReportPrinter& pr, const Row& row) {
    pr.say(5, fmt_whole(number_at(row, at_.code), 6));
    pr.say(13, format_value(row[static_cast<size_t>(at_.name)], Form::Text, 40));
    if (a_.commission)
        pr.say(58, fmt_percent(number_at(row, at_.third)));
    else
        pr.say(55, format_value(row[static_cast<size_t>(at_.third)], Form::Text, 13));
    pr.say(70, fmt_price(number_at(row, at_.price)));
    pr.set_row(pr.row() + 1);
    pr.say(16, format_value(row[static_cast<size_t>(at_.unit)], Form::Text, 12));
    if (has_number(row, at_.measure_price)) {
        // The prices per measure share columns 30 to 46.
        pr.say(30, "(1 " + base::pad_right(text_at(row, at_.measure), 2) + " =");
        pr.say(37, fmt_price(number_at(row, at_.measure_price)));
        pr.say(46, ")");
    }
    // Starts at column 52, past the closing bracket of the measure at 46, so an item with both
    // shows them side by side.
    if (has_number(row, at_.factor)) {
        pr.say(52, "F.DIV=");
        pr.say(58, fmt_whole(number_at(row, at_.factor), 4));
        pr.say(64, ", 1 = ");
        pr.say(70, fmt_unit_price(number_at(row, at_.unit_price)));
    }
    pr.next_row(2);
}

void PriceListPages::two_price_item(ReportPrinter& pr, const Row& row) {
    // Both prices are sale prices, whatever price the selection chose.
    pr.say(5, fmt_whole(number_at(row, at_.code), 6));
    pr.say(13, format_value(row[static_cast<size_t>(at_.name)], Form::Text, 40));
    pr.say(56, fmt_price(number_at(row, at_.price)));
    pr.say(70, fmt_price(number_at(row, at_.second)));
    pr.set_row(pr.row() + 1);
    pr.say(35, format_value(row[static_cast<size_t>(at_.unit)], Form::Text, 12));
    if (has_number(row, at_.unit_price)) {
        pr.say(52, "1 = ");
        pr.say(56, fmt_unit_price(number_at(row, at_.unit_price)));
        pr.say(70, fmt_unit_price(number_at(row, at_.unit_second)));
        // This extra step leaves a blank row after an item with unit prices. Starting on row 11,
        // such an item puts the next one on 14; without unit prices the next one starts on 13.
        pr.set_row(pr.row() + 1);
    }
    pr.next_row(1);
}

// A fixed place, whatever the last item's row: row 58 on Letter and 64 on A4, which leaves three
// rows up to the page's last.
void PriceListPages::footnotes(ReportPrinter& pr) {
    pr.footnotes(a_.footnotes, pr.rows_per_page() - 2);
}

void PriceListPages::after_last(ReportPrinter& pr) {
    // A page with its heading printed stands at row 5 or beyond, so a row up to 3 means there is
    // no begun page to close.
    if (pr.row() > 3) footnotes(pr);
}

// Ties the questions and the page layout to the shared report run. The callbacks hold references
// to `answers` and `pages`, so both must outlive the returned report.
ItemReport price_list_report(PriceListAnswers& answers, PriceListPages& pages) {
    ItemReport rep;
    rep.descoper = "EMISSAO DE LISTA DE PRECOS";
    rep.title = "* LISTA DE PRECOS *";
    rep.page = lisprest_page();
    rep.source = ItemSource::WorkCopyGroups;
    rep.confirm_row = kConfirmLine;
    // The columns depend on the answers, so they are built here after the last question. The
    // lambda works on `self` because the local `rep` is gone once the report has been returned.
    rep.questions = [&](Run& run, ItemReport& self) {
        if (!ask_questions(run, self, answers)) return false;
        self.columns = pages.columns(run);
        return true;
    };
    rep.begin_copy = [&](ReportPrinter&) { pages.begin_copy(); };
    rep.heading = [&](ReportPrinter& pr) { pages.heading(pr); };
    rep.lay_out = [&](ReportPrinter& pr, const Row& row) { pages.lay_out(pr, row); };
    rep.on_full = [&](ReportPrinter& pr) { pages.footnotes(pr); };
    rep.after_last = [&](ReportPrinter& pr) { pages.after_last(pr); };
    return rep;
}

void lisprest(Run& r) {
    // Both objects live here until run_item_report() returns, as the report's callbacks use them
    // throughout the run.
    PriceListAnswers answers;
    PriceListPages pages(answers);
    ItemReport rep = price_list_report(answers, pages);
    run_item_report(r, rep);
}

}  // namespace est
