#include "reports/formuest.h"

#include <algorithm>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "print/barras.h"
#include "print/page.h"
#include "reports/perguntas.h"
#include "reports/relatorio.h"

namespace est {

namespace {

// Bars of 0.72 points a module (0.254 mm, three dots at 300 dpi) from column
// 119, the left quiet zone in the blank columns before it. A symbol that
// would run past the printer's margin with its right quiet zone gets
// narrower modules, so that it and the quiet zone end inside the printable
// area.
constexpr double kModule = 0.72;
constexpr int kBarsColumn = 119;
constexpr int kQuietModules = 10;
// The code's digits under the symbol, at half the body font.
constexpr double kDigitsEm = 0.5;

double module_for(const ReportPrinter& pr, double x, const std::string& pattern) {
    const print::PrinterInfo& p = pr.printer();
    const double right = p.paper.width_pt - p.margins.right;
    const int modules = print::pattern_modules(pattern);
    if (modules <= 0) return kModule;
    return std::min(kModule, (right - x) / (modules + kQuietModules));
}

// The symbol and, under it, the code's digits, in the item's rows.
void bar_code(ReportPrinter& pr, int rows) {
    print::Printout& out = pr.out();
    const std::string code(base::alltrim(pr.run().item.yecodb));
    if (code.empty()) return;
    const double x = out.x_of(kBarsColumn), top = out.y_of(pr.row());
    // The block fills the item's rows but for a thin gap to the next row.
    const double block = out.row_pitch() * rows * 0.9;
    const double digits = out.size() * out.scale() * kDigitsEm;
    const double bars_height = block - digits * print::kRowEm;
    const std::string pattern = stocktaking_pattern(code);
    double width = 13 * out.column_width();
    if (!pattern.empty()) {
        const double module = module_for(pr, x, pattern);
        out.bars(pr.row(), kBarsColumn, pattern, module, bars_height);
        width = module * print::pattern_modules(pattern);
    }
    const double text_width = static_cast<double>(code.size()) * print::kColumnEm * digits;
    out.text_at(x + std::max(0.0, (width - text_width) / 2), top + bars_height, digits, code);
}

// A question with its S and N highlighted, asked until the answer is S or N.
std::string ask_sn(Run& r, int row, const std::string& before) {
    return ask_highlighted(r, row, {{before}, {"S", true}, {"/"}, {"N", true}, {") "}}, "SN");
}

}  // namespace

std::string stocktaking_pattern(const std::string& codb) {
    const std::string_view code = base::alltrim(codb);
    if (code.empty()) return "";
    const bool digits = code.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits && (code.size() == 8 || code.size() == 12 || code.size() == 13))
        return print::label_bar_pattern(code);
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
    // On the page the bar code (the last column) is drawn as its symbol with
    // the digits under it, not as a line of text.
    rep.lay_out = [&](ReportPrinter& pr, const Row& row) {
        if (!bars) {
            pr.place(row);
        } else {
            pr.place(Row(row.begin(), row.end() - 1));
            bar_code(pr, rep.rows_per_item);
        }
        pr.next_row(rep.rows_per_item);
    };
    run_item_report(r, rep);
}

}  // namespace est
