#include "reports/relmiest.h"

#include "items/estoque.h"
#include "reports/relatorio.h"

namespace est {

void relmiest(Run& r) {
    ItemReport rep;
    rep.descoper = "EMISSAO DE RELATORIO DE ESTOQUE MINIMO";
    rep.title = "* RELATORIO DE ESTOQUE MINIMO *";
    rep.page = {
        .body_font = 7, .base_rows = 94, .a4_addition = 7, .title_row = 11, .first_item_row = 13};
    rep.questions = [](Run& run, ItemReport& self) {
        self.columns = code_name_unit(
            6, 15, 58, ItemFrom::WorkVariables,
            {
                {73, "FORNECEDOR", Form::Text, 18,
                 [](const Run& x, const xbase::Table&) { return x.item.yeforn; }},
                selected_price_column(run, 88),
                // the last purchase-price date, whichever price is shown
                {100, " PRECO  ", Form::ShortDate, 0,
                 [](const Run& x, const xbase::Table&) { return x.item.yedtco; }, "DATA ULT"},
                {111, "QTDE", Form::Whole, 4,
                 [](const Run& x, const xbase::Table&) { return x.item.yeqtde; }},
                {118, " MIN.", Form::Whole, 4,
                 [](const Run& x, const xbase::Table&) { return x.item.yeemin; }, " EST."},
                {126, "FALTA", Form::Whole, 4,
                 [](const Run& x, const xbase::Table&) { return x.item.yeemin - x.item.yeqtde; }},
            });
        return true;
    };
    // A minimum of 0 is none; an item at or above its minimum is not short.
    rep.filter = [](const Run&, const xbase::Table& t) {
        const base::Decimal min = t.get_decimal(kEemin);
        return !min.is_zero() && t.get_decimal(kEqtde) < min;
    };
    run_item_report(r, rep);
}

}  // namespace est
