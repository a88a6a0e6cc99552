/*
 * Prints one line for each selected item that has movement, with its price and four pairs of month
 * totals. It only fills in an ItemReport and leaves the selection, printing and page breaks to
 * run_item_report; with no print_item hook, each item gets the default line and one row.
 */
#include "reports/relesest.h"

#include "items/estoque.h"
#include "reports/relatorio.h"

namespace est {

namespace {

// An item moved when any of its eight month totals is above 0.
bool moved(const xbase::Table& t) {
    // Relies on the eight fields having consecutive numbers from kEent0 to kEsai3. A negative
    // total does not count as movement, so an item with only zero and negative totals is left out.
    for (int f = kEent0; f <= kEsai3; ++f)
        if (t.get_decimal(f).sign() > 0) return true;
    return false;
}

// The getter keeps the member pointer and reads that total from the run's item at print time, so
// it follows each record LEREGESTOQ loads.
Column month_total(int col, const char* title, base::Decimal Run::Item::*total,
                   std::string above = {}) {
    return {col,
            title,
            Form::Whole,
            4,
            [total](const Run& r, const xbase::Table&) { return r.item.*total; },
            std::move(above)};
}

}  // namespace

void relesest(Run& r) {
    ItemReport rep;
    rep.descoper = "EMISSAO DE RELATORIO DE ENTRADAS E SAIDAS EM ESTOQUE";
    rep.title = "* RELATORIO DE ENTRADAS E SAIDAS *";
    rep.page = {
        .body_font = 7, .base_rows = 94, .a4_addition = 7, .title_row = 11, .first_item_row = 13};
    rep.questions = [](Run& run, ItemReport& self) {
        // Each pair starts 13 columns after the one before (83, 96, 109, 122). The month label is
        // given only to the first column of a pair and serves both.
        self.columns = code_name_unit(6, 14, 56, ItemFrom::WorkVariables,
                                      {
                                          selected_price_column(run, 70),
                                          month_total(83, "   E", &Run::Item::yeent0, "   MES  0"),
                                          month_total(88, "   S", &Run::Item::yesai0),
                                          month_total(96, "   E", &Run::Item::yeent1, "   MES -1"),
                                          month_total(101, "   S", &Run::Item::yesai1),
                                          month_total(109, "   E", &Run::Item::yeent2, "   MES -2"),
                                          month_total(114, "   S", &Run::Item::yesai2),
                                          month_total(122, "   E", &Run::Item::yeent3, "   MES -3"),
                                          month_total(127, "   S", &Run::Item::yesai3),
                                      });
        return true;
    };
    // Works on the table because the run's item variables are filled only after an item has
    // passed.
    rep.filter = [](const Run&, const xbase::Table& t) { return moved(t); };
    run_item_report(r, rep);
}

}  // namespace est
