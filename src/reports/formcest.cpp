#include "reports/formcest.h"

#include <string>

#include "print/page.h"
#include "reports/perguntas.h"
#include "telas/telas.h"

namespace est {

namespace {

// `n` underlined places, each "_ ".
std::string places(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "_ ";
    return s;
}

// The block's lines below its title; each entry is (column, text) pieces of
// one line, two rows apart.
using Piece = std::pair<int, std::string>;
std::vector<std::vector<Piece>> block_lines(const Run& r) {
    std::vector<std::vector<Piece>> lines;
    lines.push_back({{1,
                      "Codigo:  _ _ _ _ _ _                    Cod.Barras:  _ _ _ _ _ _ _ _ _ _ _ "
                      "_ _"}});
    lines.push_back({{1, "Item: " + places(40)}});
    lines.push_back({{1, "Unidade: _ _ _ _ _ _ _ _ _ _ _ _"}});
    std::vector<Piece> grupo = {{1, "Grupo:   _ _ _ _ _ "}};
    if (r.settings.usaefatd == "S") grupo.push_back({42, "Fator de divisao: _ _ _ _  "});
    lines.push_back(grupo);
    if (r.settings.usaepeso == "S" || r.settings.usaevolu == "S") {
        std::vector<Piece> measures;
        if (r.settings.usaepeso == "S") measures.push_back({1, "Peso:  _ _ _ _ _ , _ _ _  kg "});
        if (r.settings.usaevolu == "S") measures.push_back({44, "Volume: _ _ _ , _ _ _  litros"});
        lines.push_back(measures);
    }
    lines.push_back({{1, "Fornecedor: _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _    ( _ _ _ _ )"}});
    lines.push_back({{1, "Ref.forn.: _ _ _ _ _ _ _ _ _ _ _ _ _ "}});
    lines.push_back({{1, "Preco compra: ______________"},
                     {32, "% lucro:________"},
                     {51, "Preco venda: ______________"}});
    lines.push_back(
        {{1, "Data ult. preco: ___/___/_____"}, {49, "Data ult. preco: ___/___/_____"}});
    lines.push_back({{1, "% max. desconto: _ _ _ , _ _"}});
    lines.push_back({{1, "Nome Resumido: " + places(25)}});
    lines.push_back({{1, "Sit.Tributaria: _ _ _"},
                     {26, "Aliq.ICMS (%): _ _ , _ "},
                     {51, "Reducao ICMS (%): _ _ , _ _"}});
    lines.push_back({{1, "Observacoes: " + std::string(65, '_')}});
    lines.push_back({{1, "Quantidade:  _ _ _ _      Estoque Minimo:  _ _ _ _ "}});
    return lines;
}

}  // namespace

void blank_forms(const Run& r, print::Printout& out, int forms, int page_rows) {
    const std::string title = "* CADASTRO DE ITEM *";
    const auto lines = block_lines(r);
    int row = 0;
    for (int n = 0; n < forms; ++n) {
        row += 3;
        out.say(row, POSITIT(title), title);
        row += 3;
        bool first = true;
        for (const auto& line : lines) {
            if (!first) row += 2;
            first = false;
            for (const auto& [col, text] : line) out.say(row, col, text);
        }
        row += 2;
        if (row < 50) {
            out.say(row, 1, "_");
            out.say(row, 85, "_");
        }
        row += 1;
        row += page_rows / 2 - 33;
        // The next title row 3 then lies above the last printed row: a new page.
        if (row >= page_rows - 3) row = 0;
    }
}

}  // namespace est

#include "reports/pagina.h"
#include "reports/relatorio.h"

namespace est {

void formcest(Run& r) {
    screen::Screen& s = r.tela();
    s.activate(r.janelas.telapadrao);
    s.clear();
    const std::string title = "* EMISSAO DE FORMULARIO PARA CADASTRAMENTO DE ITEM *";
    s.say(1, POSITEL14(title), title, screen::Tone::Highlight);
    int64_t forms = 0;
    s.get(screen::whole_get(kQuestionRow, 1, forms, 2).says("Quantidade desejada (0-99) "));
    if (forms <= 0) return leave_report(r);
    auto printer = confirm_and_choose_printer(r, kConfirmRow);
    if (!printer) return leave_report(r);
    // The page rows only place the blocks: no heading, no page-full rule.
    // Rows are lines of 11 points. The blocks run from the first title on
    // row 3 to the second block's last line (row 64 on Letter, 66 on A4 with
    // weight and volume), and out to the cut mark at column 85.
    ReportPrinter pr(r, "",
                     PageSpec{.body_font = 11,
                              .base_rows = 60,
                              .a4_addition = 4,
                              .row_em = 1.0,
                              .ink_top_row = 3,
                              .ink_top_size = 11,
                              .rows_below = 5,
                              .ink_columns = 86},
                     {}, *printer);
    pr.begin_copy();
    pr.out().set_size(11);
    blank_forms(r, pr.out(), static_cast<int>(forms), pr.rows_per_page());
    pr.job_title = "Formulario para Cadastramento de Item";
    pr.end_copy();
    announce_jobs(r, printer->name, pr.jobs(), kProgressRow);
    leave_report(r);
}

}  // namespace est
