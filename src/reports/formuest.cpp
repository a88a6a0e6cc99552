#include "reports/formuest.h"

#include <algorithm>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "print/barras.h"
#include "print/page.h"
#include "reports/relatorio.h"

namespace est {

namespace {

// Bars of 0.72 points a module (0.254 mm, three dots at 300 dpi): an EAN-13
// symbol is 68 points wide, from column 119 of 7 points to inside the right
// edge of Letter and A4 paper, its left quiet zone in the blank columns
// before it. A longer symbol (Code 128 of a long code) gets narrower modules
// so that it and a quiet zone of 10 modules still end on the paper.
constexpr double kModule = 0.72;
constexpr int kBarsColumn = 119;
constexpr int kQuietModules = 10;

double module_for(const print::Printout& out, const std::string& pattern) {
    const print::Document& d = out.document();
    const double x = d.margin_left + kBarsColumn * print::kColumnEm * out.size();
    const int modules = print::pattern_modules(pattern);
    if (modules <= 0) return kModule;
    return std::min(kModule, (d.paper.width_pt - x) / (modules + kQuietModules));
}

// A question with its S and N highlighted, asked until the answer is S or N.
std::string ask_sn(Run& r, int row, const std::string& before) {
    return ask_highlighted(r, row, {{before}, {"S", true}, {"/"}, {"N", true}, {") "}}, "SN");
}

}  // namespace

std::string stocktaking_pattern(const std::string& codb) {
    const std::string_view code = base::rtrim(codb);
    if (code.empty()) return "";
    if (code.size() == 13) return print::BarraEAN13(code);
    if (code.size() == 8) return print::BarraEAN8(code);
    return print::Barra128B(code);
}

void formuest(Run& r) {
    bool bars = false;
    ItemReport rep;
    rep.descoper = "EMISSAO DE FORMULARIO PARA BALANCO DE ESTOQUE";
    rep.title = "* FORMULARIO PARA BALANCO DE ESTOQUE *";
    rep.questions = [&](Run& run, ItemReport& self) {
        bars =
            ask_sn(run, kQuestionRow, "Deseja imprimir o Codigo de Barras de cada item (") == "S";
        const bool blank_row = ask_sn(run, kQuestionRow + 1,
                                      "Deseja pular uma linha em branco apos cada item (") == "S";
        self.page = bars ? PageSpec{.body_font = 7,
                                    .base_rows = 94,
                                    .a4_addition = 7,
                                    .title_row = 10,
                                    .first_item_row = 12}
                         : PageSpec{.body_font = 8,
                                    .base_rows = 83,
                                    .a4_addition = 6,
                                    .title_row = 10,
                                    .first_item_row = 12};
        self.rows_per_item = blank_row ? 2 : 1;
        self.columns = {
            {2, "CODIGO", Form::Code, 6,
             [](const Run& x, const xbase::Table&) { return x.item.yecodi; }},
            {11, "PRODUTO", Form::Text, 40,
             [](const Run& x, const xbase::Table&) { return x.item.yenome; }},
            {54, "UNIDADE", Form::Text, 12,
             [](const Run& x, const xbase::Table&) { return x.item.yeunid; }},
            {69, "FORNECEDOR", Form::Text, 14,
             [](const Run& x, const xbase::Table&) { return x.item.yeforn; }},
            {84, "REF.FORN.", Form::Text, 13,
             [](const Run& x, const xbase::Table&) { return x.item.yereff; }},
            selected_price_column(run, 98),
            {110, " QTDE.", Form::Text, 6,
             [](const Run&, const xbase::Table&) { return std::string("______"); }},
        };
        if (bars)
            self.columns.push_back(
                {kBarsColumn, "COD.BARRAS", Form::Text, 13,
                 [](const Run& x, const xbase::Table&) { return x.item.yecodb; }});
        return true;
    };
    // On the page the bar code (the last column) is drawn as bars, not as text.
    rep.lay_out = [&](ReportPrinter& pr, const Row& row) {
        if (!bars) {
            pr.place(row);
        } else {
            pr.place(Row(row.begin(), row.end() - 1));
            // The bars fill the item's row but for a thin gap to the next row.
            const double height = print::kRowEm * pr.out().size() * 0.85;
            const std::string pattern = stocktaking_pattern(std::get<std::string>(row.back()));
            pr.out().bars(pr.row(), kBarsColumn, pattern, module_for(pr.out(), pattern), height);
        }
        pr.next_row(rep.rows_per_item);
    };
    run_item_report(r, rep);
}

}  // namespace est
