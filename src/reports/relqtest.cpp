#include "reports/relqtest.h"

#include <array>

#include "items/estoque.h"
#include "reports/perguntas.h"
#include "reports/relatorio.h"

namespace est {

void relqtest(Run& r) {
    std::array<std::string, 3> notes;
    ItemReport rep;
    rep.descoper = "EMISSAO DE RELACAO DE QTDES. EM ESTOQUE";
    rep.title = "* RELACAO DE QTDES. EM ESTOQUE *";
    // The footnotes end six rows under the last body row.
    rep.page = {.body_font = 10,
                .base_rows = 60,
                .a4_addition = 6,
                .title_row = 9,
                .first_item_row = 11,
                .rows_below = 6};
    rep.read_item = false;
    rep.columns =
        code_name_unit(5, 13, 55, ItemFrom::Record,
                       {{70, " QTDE.", Form::Whole, 5,
                         [](const Run&, const xbase::Table& t) { return t.get_decimal(kEqtde); }}});
    rep.questions = [&](Run& run, ItemReport& self) {
        self.copies = ask_copies(run, kQuestionRow);
        if (self.copies > 0) notes = ask_footnotes(run, kQuestionRow + 2);
        return self.copies > 0;
    };
    // The footnotes stand three rows below the last body row of every page,
    // and once more under the last page unless it has just been closed by them.
    rep.on_full = [&](ReportPrinter& p) { p.footnotes(notes, p.rows_per_page() + 3); };
    rep.after_last = [&](ReportPrinter& p) {
        if (p.row() > 3) p.footnotes(notes, p.rows_per_page() + 3);
    };
    run_item_report(r, rep);
}

}  // namespace est
