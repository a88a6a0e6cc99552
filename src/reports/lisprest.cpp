#include "reports/lisprest.h"

#include <algorithm>

#include "base/cp1252.h"
#include "screen/field.h"
#include "screen/kit.h"

namespace est {

using base::Decimal;

namespace {

const Decimal kHundred = Decimal::of(100);

std::string num(const Decimal& v, const screen::Mask& m) {
    return screen::format_number(v, m, ',');
}
std::string code6(const Decimal& v) {
    return num(v, screen::Mask::whole(6));
}
std::string price9(const Decimal& v) {
    return num(v, screen::Mask::number(5, 2, true));
}
std::string unit11(const Decimal& v) {
    return num(v, screen::Mask::number(5, 4, true));
}
std::string pct6(const Decimal& v) {
    return num(v, screen::Mask::number(3, 2));
}

// `price` over `by`, or nothing when `by` is 0.
std::optional<Decimal> per(const Decimal& price, const Decimal& by, int decimals) {
    return Decimal::divide(price, by, decimals);
}

}  // namespace

Decimal list_sale_price(const Decimal& sale, const Decimal& pct) {
    if (pct.is_zero()) return sale;
    return *Decimal::divide(sale * (kHundred + pct), kHundred, 2);
}

Decimal other_price(const Decimal& list_price, const Decimal& pct, bool cash_sale_prices) {
    Decimal factor = cash_sale_prices ? kHundred + pct : kHundred - pct;
    return *Decimal::divide(list_price * factor, kHundred, 2);
}

std::string ref_code(const Decimal& pct) {
    if (pct.is_zero()) return {};
    Decimal a = pct.abs();
    int64_t whole = a.whole();
    int64_t hundredths = (a - Decimal::of(whole)).scaled_units(2);
    std::string cents = std::to_string(hundredths);
    if (cents.size() < 2) cents.insert(0, 1, '0');
    return std::string(pct.sign() > 0 ? "YAX" : "YDX") + std::to_string(whole) + "P" + cents;
}

PriceListPage price_list_page(const print::Paper& paper) {
    PriceListPage p;
    if (paper.same_size(print::a4()))
        p = {66, 11};
    else if (paper.same_size(print::letter()))
        p = {60, 10};
    const double size = p.font > 0 ? p.font : 10;
    const double spare = paper.height_pt - (p.rows + 1) * print::kRowEm * size;
    p.margin_top = std::clamp(spare / 2, 0.0, 18.0);
    return p;
}

PriceListCopy::PriceListCopy(const Run& run, const PriceListAnswers& answers,
                             const PriceListHeading& heading, print::Printout& out)
    : r_(run), a_(answers), h_(heading), out_(out), page_(price_list_page(out.document().paper)) {}

void PriceListCopy::header() {
    header_done_ = true;
    if (page_.font > 0) out_.set_size(page_.font);
    std::string company(base::rtrim(h_.empresa));
    out_.say(2, screen::POSITIT10(company), company);
    const std::string title = "* LISTA DE PRECOS *";
    out_.say(4, screen::POSITIT10(title), title);
    if (!a_.pct.is_zero()) {
        std::string ref = ref_code(a_.pct);
        out_.say(5, 10, "Ref.");
        out_.say(5, 14, ref.substr(0, 3));
        out_.say(5, 17, ref.substr(3));
    }
    if (!base::rtrim(h_.fornecedor).empty())
        out_.say(6, 10, "Fornecedor: " + base::pad_right(h_.fornecedor, 18));
    out_.say(6, 52, "Data de emissao: ");
    out_.say(6, 69, h_.emissao.dmy());
    row_ = 6;
}

void PriceListCopy::page_number_line() {
    number_due_ = false;
    ++page_number_;
    row_ += 1;
    out_.say(row_, 73, "Pag. ");
    out_.say(row_, 78, num(Decimal::of(page_number_), screen::Mask::whole(3)));
    row_ += 2;
    const bool produto = r_.usaproditem == "P";
    out_.say(row_, 5, "CODIGO");
    out_.say(row_, 13, produto ? "PRODUTO" : "I T E M");
    if (a_.prices == 2) {
        const bool cash = r_.usaprvenda == "V";
        out_.say(row_, 56, cash ? " PR.VISTA" : " PR.PRAZO");
        out_.say(row_, 70, cash ? " PR.PRAZO" : " PR.VISTA");
    } else {
        out_.say(row_, 55, a_.commission ? "% COM.VEND." : "COD.BARRAS");
        out_.say(row_, 70, a_.purchase ? "PR.COMPRA" : " PR.VENDA");
    }
    row_ += 2;
}

void PriceListCopy::item() {
    if (a_.header && !header_done_) header();
    if (number_due_) page_number_line();
    if (a_.by_group && (!have_group_ || r_.yegrup != group_)) {
        have_group_ = true;
        group_ = r_.yegrup;
        row_ += 1;
        out_.say(row_, 5, "*** " + base::pad_right(group_, 5) + " ***");
        row_ += 1;
    }
    printed_ = true;
    if (a_.prices == 2)
        two_price_item();
    else
        one_price_item();
    if (row_ >= page_.rows - 4) {
        footnotes();
        row_ = 3;
        number_due_ = true;
    }
}

void PriceListCopy::one_price_item() {
    const Decimal price = a_.purchase ? r_.yeprco : list_sale_price(r_.yeprve, a_.pct);
    out_.say(row_, 5, code6(r_.yecodi));
    out_.say(row_, 13, base::pad_right(r_.yenome, 40));
    if (a_.commission)
        out_.say(row_, 58, pct6(r_.yepcvd));
    else
        out_.say(row_, 55, base::pad_right(r_.yecodb, 13));
    out_.say(row_, 70, price9(price));
    row_ += 1;
    out_.say(row_, 16, base::pad_right(r_.yeunid, 12));
    if (r_.usavendaatacado == "S") {
        const std::pair<const char*, const Decimal*> measures[] = {
            {"(1 KG =", &r_.yepeso},
            {"(1 L  =", &r_.yevolu},
            {"(1 M  =", &r_.yecomp},
            {"(1 M2 =", &r_.yearea},
        };
        for (const auto& [label, m] : measures) {
            if (m->is_zero() || *m == Decimal::of(1)) continue;
            out_.say(row_, 30, label);
            out_.say(row_, 37, price9(*per(price, *m, 2)));
            out_.say(row_, 46, ")");
        }
        if (r_.yefatd > Decimal::of(1)) {
            out_.say(row_, 52, "F.DIV=");
            out_.say(row_, 58, num(r_.yefatd, screen::Mask::whole(4)));
            out_.say(row_, 64, ", 1 = ");
            out_.say(row_, 70, unit11(*per(price, r_.yefatd, 4)));
        }
    }
    row_ += 2;
}

void PriceListCopy::two_price_item() {
    const Decimal first = list_sale_price(r_.yeprve, a_.pct);
    const Decimal second = other_price(first, a_.second_pct, r_.usaprvenda == "V");
    out_.say(row_, 5, code6(r_.yecodi));
    out_.say(row_, 13, base::pad_right(r_.yenome, 40));
    out_.say(row_, 56, price9(first));
    out_.say(row_, 70, price9(second));
    row_ += 1;
    out_.say(row_, 35, base::pad_right(r_.yeunid, 12));
    if (r_.usavendaatacado == "S" && r_.yefatd > Decimal::of(1)) {
        out_.say(row_, 52, "1 = ");
        out_.say(row_, 56, unit11(*per(first, r_.yefatd, 4)));
        out_.say(row_, 70, unit11(*per(second, r_.yefatd, 4)));
        row_ += 1;
    }
    row_ += 1;
}

void PriceListCopy::footnotes() {
    for (int i = 0; i < 3; ++i)
        out_.say(page_.rows - 2 + i, 10, base::pad_right(a_.footnotes[static_cast<size_t>(i)], 50));
}

void PriceListCopy::finish() {
    if (printed_ && row_ > 3) footnotes();
}

}  // namespace est
