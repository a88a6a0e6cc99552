/*
 * Prints the stock list with a value for each item and a closing line of totals, or that closing
 * line alone. The work is done by run_item_report, which calls the hooks set here: the questions
 * fix the two flags and the columns, the filter and print_item run for the items, and after_last
 * writes the sums. The hooks share the flags and totals as locals of rel01est, captured by
 * reference.
 */
#include "reports/rel01est.h"

#include "base/cp1252.h"
#include "items/estoque.h"
#include "reports/perguntas.h"

namespace est {

namespace {

using base::Decimal;

// The match is exact: any other value of xqualpreco takes yeprco and its date.
bool venda(const Run& r) {
    return r.selection.xqualpreco == "Venda";
}
const Decimal& chosen_price(const Run& r) {
    return venda(r) ? r.item.yeprve : r.item.yeprco;
}
// Rounded per item, before summing, so that the total agrees with the printed values: two items of
// 3 at 1.112 give 3.34 each and 6.68 together, where rounding only the sum would give 6.67.
Decimal item_value(const Run& r) {
    return (r.item.yeqtde * chosen_price(r)).rounded(2);
}

// Where rel01est_columns() puts the columns the totals line stands under.
enum StockColumn : int { kCodeColumn = 0, kNameColumn = 1, kQtyColumn = 6, kValueColumn = 7 };

}  // namespace

PageSpec rel01est_page() {
    // The totals line may stand one row under the page's last body row.
    return PageSpec{.body_font = 7,
                    .base_rows = 94,
                    .a4_addition = 7,
                    .title_row = 10,
                    .first_item_row = 12,
                    .rows_below = 1};
}

// The columns' order is tied to StockColumn, so a column added or moved here needs the same change
// there. The getters ignore the table and read the run's item variables, which LEREGESTOQ must
// have filled for the current record.
std::vector<Column> rel01est_columns(const Run& run) {
    return {
        {6, "CODIGO", Form::Code, 6,
         [](const Run& r, const xbase::Table&) { return r.item.yecodi; }},
        {15, "PRODUTO", Form::Text, 40,
         [](const Run& r, const xbase::Table&) { return r.item.yenome; }},
        {58, "UNIDADE", Form::Text, 12,
         [](const Run& r, const xbase::Table&) { return r.item.yeunid; }},
        {73, "FORNECEDOR", Form::Text, 18,
         [](const Run& r, const xbase::Table&) { return r.item.yeforn; }},
        selected_price_column(run, 88),
        {100, "ULT.PRECO", Form::ShortDate, 0,
         [](const Run& r, const xbase::Table&) {
             return venda(r) ? r.item.yedtve : r.item.yedtco;
         }},
        {111, "QTDE", Form::Whole, 4,
         [](const Run& r, const xbase::Table&) { return r.item.yeqtde; }},
        {118, "VALOR DO ITEM", Form::Value, 0,
         [](const Run& r, const xbase::Table&) { return item_value(r); }},
    };
}

void rel01est(Run& r) {
    bool totals_only = false;
    bool positive_only = false;
    Decimal total_qty, total_value;

    ItemReport rep;
    rep.descoper = "EMISSAO DE RELATORIO DE ESTOQUE";
    rep.title = "* RELATORIO DE ESTOQUE *";
    rep.page = rel01est_page();
    rep.questions = [&](Run& run, ItemReport& self) {
        totals_only =
            ask_highlighted(
                run, kQuestionRow,
                {{"Tecle "}, {"T", true}, {" para impressao "}, {"somente de Totais", true}, {" "}},
                "T ") == "T";
        // A totals-only run skips this question and counts as "S", so items with a zero or
        // negative quantity stay out of its sums.
        positive_only =
            totals_only ||
            ask_highlighted(run, kQuestionRow + 1,
                            {{"Tecle "},
                             {"S", true},
                             {" se deseja imprimir somente itens com Qtde. maior que 0 "}},
                            "S ") == "S";
        // Set here because the price column depends on the selection, which is complete by now,
        // and the printer is given the columns only after the questions.
        self.columns = rel01est_columns(run);
        return true;
    };
    // Tests the table's field, not r.item: the filter runs before LEREGESTOQ, when r.item does not
    // yet hold this record.
    rep.filter = [&](const Run&, const xbase::Table& t) {
        return !positive_only || t.get_decimal(kEqtde).sign() > 0;
    };
    rep.begin_copy = [&](ReportPrinter&) {
        total_qty = Decimal();
        total_value = Decimal();
    };
    // Adds to the totals before the early return, since a totals-only run needs the sums too. This
    // hook replaces the default printing, so it has to move the row itself.
    rep.print_item = [&](ReportPrinter& pr, const xbase::Table& t) {
        total_qty += pr.run().item.yeqtde;
        total_value += item_value(pr.run());
        if (totals_only) return;
        pr.item_line(t);
        pr.next_row();
    };
    rep.after_last = [&](ReportPrinter& pr) {
        // One row below the last item line (row 4 of a new page when that
        // line filled the page); the page-full rule does not apply here.
        // The totals are the sums of the quantity and value columns, unless
        // only totals were asked for and no item line was printed.
        pr.set_row(pr.row() + 1);
        std::vector<SummaryCell> cells;
        if (totals_only)
            cells = {{10, std::string("Faixa de codigos: "), Form::Text, 0, kNameColumn},
                     {28, Decimal::of(r.selection.xqualpricod), Form::Whole, 6, kNameColumn},
                     {35, std::string("ate"), Form::Text, 0, kNameColumn},
                     {39, Decimal::of(r.selection.xqualultcod), Form::Whole, 6, kNameColumn}};
        cells.push_back({91, std::string("TOTAIS ....... "), Form::Text, 0, kCodeColumn});
        // Six digits from column 109 end at 114, the same place as the four digits of QTDE from
        // 111, so the units line up.
        cells.push_back({109, total_qty, Form::Whole, 6, kQtyColumn, !totals_only});
        cells.push_back({118, total_value, Form::Value, 0, kValueColumn, !totals_only});
        pr.summary_line(cells);
    };
    run_item_report(r, rep);
}

}  // namespace est
