// The report selection form by keys and clicks, the selection loop and the
// summary lines.
#include "reports/selecao.h"

#include <gtest/gtest.h>

#include "report_fixture.h"
#include "screen/headless.h"

using namespace est;
using namespace est::testing;
using screen::Color;

namespace {

// Runs the form once on `keys`; false when the script ran out first.
bool form_on(Run& r) {
    try {
        sele0est(r);
        return true;
    } catch (const screen::InputEnded&) {
        return false;
    }
}

// Where a text stands on the screen (row, column of its first character).
std::pair<int, int> find_on_screen(Run& r, const std::string& utf8) {
    auto& h = headless(r);
    for (int row = 0; row < est::kScreenRows; ++row) {
        auto c = h.row(row).find(utf8);
        if (c != std::string::npos)
            return {row, static_cast<int>(base::from_utf8(h.row(row).substr(0, c)).size())};
    }
    return {-1, -1};
}

class Selection : public ::testing::Test {
  protected:
    std::unique_ptr<est::Run> run_on(const std::string& keys) {
        auto r = make_run(f.dir(), keys);
        r->selection.descoper = "EMISSAO DE RELATORIO DE ESTOQUE";
        return r;
    }
    TestFolder f;
};

TEST_F(Selection, ExecutarTakesTheStartingValues) {
    auto r = run_on(kToExecutar + "{ENTER}");
    ASSERT_TRUE(form_on(*r));
    EXPECT_EQ(r->selection.executaoucancela, "Executa");
    EXPECT_EQ(r->selection.xqualordem, "C");
    EXPECT_EQ(r->selection.xquallistagem, "Geral");
    EXPECT_EQ(r->selection.xqualforne, std::string(18, ' '));
    EXPECT_EQ(r->selection.xqualpricod, 1);
    EXPECT_EQ(r->selection.xqualultcod, 999999);
    EXPECT_EQ(r->selection.xqualpreco, "Compra");
    EXPECT_EQ(r->selection.xqualgrupo, std::string(5, ' '));
    EXPECT_EQ(r->selection.xqualdatahoje, *base::Date::parse_iso("2026-12-22"));
    // the operation title tells which function asked
    EXPECT_NE(screen_text(*r).find("EMISSAO DE RELATORIO DE ESTOQUE"), std::string::npos);
}

TEST_F(Selection, TypedValuesAndCancelar) {
    auto r = run_on(
        "{ENTER}{DOWN}{ENTER}{TAB}{ENTER}{DOWN}{ENTER}{TAB}moinho sul{TAB}20{TAB}300"
        "{TAB}{ENTER}{DOWN}{ENTER}{TAB}paes{TAB}{HOME}01122026{ENTER}");
    ASSERT_TRUE(form_on(*r));
    EXPECT_EQ(r->selection.executaoucancela, "Executa");
    EXPECT_EQ(r->selection.xqualordem, "N");
    EXPECT_EQ(r->selection.xquallistagem, "de Fornecedor");
    EXPECT_EQ(r->selection.xqualforne, "MOINHO SUL        ");
    EXPECT_EQ(r->selection.xqualpricod, 20);
    EXPECT_EQ(r->selection.xqualultcod, 300);
    EXPECT_EQ(r->selection.xqualpreco, "Venda");
    EXPECT_EQ(r->selection.xqualgrupo, "PAES ");
    EXPECT_EQ(r->selection.xqualdatahoje, *base::Date::parse_iso("2026-12-01"));

    auto c = run_on(kToExecutar + "{TAB}{ENTER}");
    EXPECT_FALSE(selection_loop(*c, "EMISSAO DE RELATORIO DE ESTOQUE"));
    EXPECT_EQ(c->selection.executaoucancela, "Cancela");
}

// "de Fornecedor" enables the supplier label and field; "Geral" disables
// them again and the typed text stays.
TEST_F(Selection, ListingEnablesTheSupplierField) {
    auto before = run_on("");
    ASSERT_FALSE(form_on(*before));
    auto [row, col] = find_on_screen(*before, "Escreva o nome do Fornecedor desejado ");
    ASSERT_GE(row, 0);
    const int field = col + 39;
    EXPECT_EQ(headless(*before).attr(row, col).fg, Color::Grey);
    EXPECT_EQ(headless(*before).attr(row, field).fg, Color::Grey);

    auto on = run_on("{TAB}{ENTER}{DOWN}{ENTER}");
    ASSERT_FALSE(form_on(*on));
    EXPECT_EQ(headless(*on).attr(row, col).fg, Color::Black);
    EXPECT_EQ(headless(*on).attr(row, field).bg, Color::White);

    // typed, then back to "Geral": disabled again, and the text is kept
    auto back = run_on(
        "{TAB}{ENTER}{DOWN}{ENTER}{TAB}acme{BTAB}{ENTER}{UP}{ENTER}"
        "{TAB}{TAB}{TAB}{TAB}{TAB}{TAB}{ENTER}");
    ASSERT_TRUE(form_on(*back));
    EXPECT_EQ(back->selection.xquallistagem, "Geral");
    EXPECT_EQ(back->selection.xqualforne, "ACME" + std::string(14, ' '));
}

// Leaving a code field with the range out of order turns both light red;
// leaving one with the range in order turns both white again.
TEST_F(Selection, RangeWarningAndBack) {
    auto probe = run_on("");
    ASSERT_FALSE(form_on(*probe));
    const auto first = find_on_screen(*probe, "Primeiro código desejado");
    const int first_row = first.first;  // a named copy: the lambda below captures it
    ASSERT_GE(first_row, 0);
    const int field_col = first.second + 39;
    auto colours = [&](const std::string& keys) {
        auto r = run_on(keys);
        EXPECT_FALSE(form_on(*r));
        auto& h = headless(*r);
        return std::make_pair(h.attr(first_row, field_col).bg, h.attr(first_row + 1, field_col).bg);
    };
    const auto white = std::make_pair(Color::White, Color::White);
    const auto red = std::make_pair(Color::LightRed, Color::LightRed);
    // the focus rests on the order drop-down, away from both code fields
    EXPECT_EQ(colours("{TAB}{TAB}500{TAB}{TAB}{TAB}"), white);
    EXPECT_EQ(colours("{TAB}{TAB}500{TAB}100{TAB}{TAB}"), red);
    EXPECT_EQ(colours("{TAB}{TAB}500{TAB}100{TAB}{BTAB}{BTAB}50{TAB}{TAB}{TAB}"), white);
    // leaving the first code above the last warns too
    EXPECT_EQ(colours("{TAB}{TAB}{TAB}7{BTAB}8{TAB}{TAB}{TAB}"), red);
}

// A bad range is "Anula": the form opens again from its starting values.
TEST_F(Selection, AnulaReopensTheFormWithItsStartingValues) {
    for (const std::string range : {"500{TAB}100", "0{TAB}100", "5{TAB}0"}) {
        SCOPED_TRACE(range);
        auto r =
            run_on("{TAB}{TAB}" + range + "{TAB}{TAB}{TAB}{TAB}{ENTER}" + kToExecutar + "{ENTER}");
        EXPECT_TRUE(selection_loop(*r, "EMISSAO DE RELATORIO DE ESTOQUE"));
        EXPECT_EQ(r->selection.xqualpricod, 1);
        EXPECT_EQ(r->selection.xqualultcod, 999999);
        EXPECT_EQ(headless(*r).keys_left(), 0u);
    }
}

TEST_F(Selection, ExecutarByClick) {
    auto probe = run_on("");
    ASSERT_FALSE(form_on(*probe));
    auto [row, col] = find_on_screen(*probe, "Executar");
    ASSERT_GE(row, 0);
    auto r = run_on("{CLICK " + std::to_string(row) + "," + std::to_string(col + 1) + "}");
    ASSERT_TRUE(form_on(*r));
    EXPECT_EQ(r->selection.executaoucancela, "Executa");
    auto [crow, ccol] = find_on_screen(*probe, "Cancelar");
    auto c = run_on("{CLICK " + std::to_string(crow) + "," + std::to_string(ccol + 1) + "}");
    ASSERT_TRUE(form_on(*c));
    EXPECT_EQ(c->selection.executaoucancela, "Cancela");
}

// Receitas installations show purchase prices only: the price is fixed at
// "Compra" and skipped; the NCM/NBS list hides it.
TEST(SelectionPrice, ReceitasFixesCompraAndTheNcmListHidesIt) {
    TestFolder f(true, true);
    // one field fewer before the button: the price is disabled
    auto r = make_run(f.dir(), "{TAB}{TAB}{TAB}{TAB}{ENTER}{DOWN}{ENTER}{TAB}{ENTER}");
    r->selection.descoper = "EMISSAO DE RELATORIO DE ESTOQUE";
    ASSERT_TRUE(form_on(*r));
    EXPECT_EQ(r->selection.xqualpreco, "Compra");
    EXPECT_EQ(r->selection.xqualgrupo, std::string(5, ' '));
    auto [row, col] = find_on_screen(*r, "Preço desejado - selecione: ");
    ASSERT_GE(row, 0);
    EXPECT_EQ(headless(*r).attr(row, col).fg, Color::Grey);

    TestFolder g;
    auto n = make_run(g.dir(), "");
    n->selection.descoper = kDescoperNcm;
    ASSERT_FALSE(form_on(*n));
    EXPECT_EQ(screen_text(*n).find("Preço desejado"), std::string::npos);
    EXPECT_NE(screen_text(*n).find("Data de hoje:"), std::string::npos);
}

TEST(Summary, FourLinesBySwitch) {
    TestFolder f;
    auto r = make_run(f.dir(), "");
    r->tela().activate(r->janelas.telapadrao);
    r->selection.xqualordem = "N";
    r->selection.xquallistagem = "de Fornecedor";
    r->selection.xqualforne = "MOINHO SUL        ";
    r->selection.xqualpricod = 20;
    r->selection.xqualultcod = 300;
    r->selection.xqualpreco = "Venda";
    r->selection.xqualgrupo = "     ";
    r->selection.xqualdatahoje = *base::Date::parse_iso("2026-12-01");
    r->selection.expordem = r->selection.explistagem = r->selection.expcodigo =
        r->selection.exppreco = r->selection.expgrupo = r->selection.expdataemissao = "Sim";
    EXPOSELECOES(*r);
    auto& h = headless(*r);
    r->tela().show();
    EXPECT_EQ(h.row(3), " Ordem desejada: Nome do item");
    EXPECT_EQ(h.row(4), " Listagem desejada: de Fornecedor: MOINHO SUL");
    EXPECT_EQ(h.row(5), " Cod. 20 a 300" + std::string(26, ' ') + "Preco desejado: Venda");
    EXPECT_EQ(h.row(6), " Grupo: todos" + std::string(50, ' ') + "Data de emissao: 01/12/2026");
    // parts switched off are left out; the others keep their lines
    r->tela().clear();
    r->selection.xquallistagem = "Geral";
    r->selection.xqualgrupo = "PAES ";
    r->selection.expordem = r->selection.exppreco = "Nao";
    EXPOSELECOES(*r);
    r->tela().show();
    EXPECT_EQ(h.row(3), "");
    EXPECT_EQ(h.row(4), " Listagem desejada: Geral(todos os fornecedores)");
    EXPECT_EQ(h.row(5), " Cod. 20 a 300");
    EXPECT_EQ(h.row(6), " Grupo: PAES" + std::string(51, ' ') + "Data de emissao: 01/12/2026");
}

}  // namespace
