// The item card on a headless screen: its rows under different settings,
// the editing steps with their checks, and the price rules typed through it.
#include "items/fichaestoq.h"

#include <gtest/gtest.h>

#include <map>

#include "item_fixture.h"
#include "items/composcb.h"

using namespace est;
using namespace est::testing;
using base::Decimal;

namespace {

// A row as the screen shows it: texts at columns (trailing blanks cut).
std::string row_of(const std::map<int, std::string>& at) {
    std::string r;
    for (const auto& [col, text] : at) {
        if (r.size() < static_cast<size_t>(col)) r.resize(static_cast<size_t>(col), ' ');
        r.replace(static_cast<size_t>(col), text.size(), text);
    }
    return std::string(base::rtrim(r));
}

class Card : public ::testing::Test {
  protected:
    void SetUp() override {
        put_items(f.dir(), {TestItem(7, "CAFE TORRADO")
                                .forn("TORREFACAO")
                                .prices("8", "25", "10")
                                .fator(4)
                                .qtde("12"),
                            TestItem(2, "CAFE SOLUVEL").bar("7891234567895"),
                            TestItem(9, "PAO DE QUEIJO").prices("10", "0", "0")});
    }
    // A run on `keys` with the item `code` read (0: a new item, code 5).
    void open(const std::string& keys, int code = 7) {
        run = make_run(f.dir(), keys);
        run->tela().activate(run->janelas.telapadrao);
        t = open_stock(*run);
        ASSERT_TRUE(t);
        if (code) {
            ASSERT_TRUE(go_code(*t, code));
            LEREGESTOQ(*run, *t);
        } else {
            LIMPAVARESTOQ(*run);
            run->item.yecodi = Decimal::of(5);
        }
    }
    // Runs the card in `mode`; false when the script ran out inside it.
    bool card(const std::string& mode) {
        run->item.mododados = mode;
        try {
            FICHAESTOQ(*run, *t);
            return true;
        } catch (const screen::InputEnded&) {
            return false;
        }
    }
    std::string row(int r) { return run->tela().text_at(r); }
    screen::Attr attr(int r, int c) {
        run->tela().show();
        return headless(*run).attr(r, c);
    }

    TestFolder f;
    std::unique_ptr<est::Run> run;
    std::unique_ptr<xbase::Table> t;
};

TEST_F(Card, DisplayRowsUnderTheDemoSettings) {
    open("");
    ASSERT_TRUE(card("Mostra"));
    // demo settings: factor used, taxes used, commissions, profit alert 20
    EXPECT_EQ(row(2), row_of({{1, "Codigo ........      7"}, {50, "Codigo Barras . "}}));
    EXPECT_EQ(row(3), row_of({{1, "Produto ....... CAFE TORRADO"}, {60, "Unid. UN"}}));
    EXPECT_EQ(row(4), row_of({{1, "Grupo ......... GERAL"}, {50, "Fator p/divisao    4"}}));
    EXPECT_EQ(row(5), "");
    EXPECT_EQ(row(6), "");
    EXPECT_EQ(row(7), row_of({{1, "Fornecedor .... TORREFACAO"}, {50, "Ref. fornecedor"}}));
    EXPECT_EQ(row(8), row_of({{1, "Preco de compra       8,00"},
                              {30, " % lucro    25,00"},
                              {50, "Preco de venda       10,00"}}));
    EXPECT_EQ(row(9), row_of({{1, "Data ult. preco   /  /    "}, {50, "Data ult. preco   /  /"}}));
    EXPECT_EQ(row(10), row_of({{1, "% max. desconto   0,00"},
                               {28, "% com.vend.   0,00"},
                               {50, "Preco unitario "},
                               {66, "        2,50"}}));
    EXPECT_EQ(row(11), row_of({{1, "Nome Resumido"}, {50, "Codigo NCM/NBS"}}));
    EXPECT_EQ(row(12), row_of({{1, "Sit.Tributaria"},
                               {27, "Aliq.ICMS (%)   0,0"},
                               {55, "Reducao ICMS (%)   0,00"}}));
    EXPECT_EQ(row(13), "");
    EXPECT_EQ(row(14), " Observacoes ...");
    EXPECT_EQ(row(17), row_of({{1, "Quantidade ....      12"},
                               {40, base::W("      Histórico de Entradas e Saídas")}}));
    EXPECT_EQ(row(18), row_of({{1, "Estoque minimo        0"},
                               {42, "  no mes-1"},
                               {54, "  no mes-2"},
                               {66, "  no mes-3"}}));
    EXPECT_EQ(
        row(19),
        row_of(
            {{1, "Entradas no mes       0"}, {45, "      0"}, {57, "      0"}, {69, "      0"}}));
    EXPECT_EQ(row(20).substr(0, 24), "  Saidas  no mes       0");
    // 25 % is above the alert of 20: green
    EXPECT_EQ(run->tela().tone(screen::Tone::Green), attr(8, 40));
    // the card leaves the item's record current on INDECODI
    EXPECT_EQ(t->get_decimal(kEcodi), Decimal::of(7));
    EXPECT_EQ(t->order(), 1);
}

TEST_F(Card, DisplayFollowsTheSettings) {
    open("");
    run->settings.usaefatd = "N";
    run->settings.usatributacao = "N";
    run->profile.usavendaatacado = "N";
    run->settings.usaepeso = run->settings.usaecomp = run->settings.usaevolu =
        run->settings.usaearea = "S";
    run->profile.usaproditem = "I";
    run->settings.qtcasasdec = 3;
    run->settings.alertalucro = D("25");
    ASSERT_TRUE(card("Entrada"));
    EXPECT_EQ(row(3).substr(0, 17), " Item .......... ");
    // factor 4 above 1: shown although the factor is not in use, but no unit price
    EXPECT_EQ(row(4), row_of({{1, "Grupo ......... GERAL"}, {50, "Fator p/divisao    4"}}));
    EXPECT_EQ(row(5),
              row_of({{1, "Peso (KG) .....     0,000"}, {50, "Comprimento (M)     0,000"}}));
    EXPECT_EQ(row(6),
              row_of({{1, "Volume (L) ....     0,000"}, {50, "Area (M2) .....     0,000"}}));
    EXPECT_EQ(row(10), " % max. desconto   0,00");
    EXPECT_EQ(row(11), " Nome Resumido");
    EXPECT_EQ(row(12), "");
    EXPECT_EQ(row(17).substr(0, 28), " Quantidade ....      12,000");
    // a profit equal to the alert is green
    EXPECT_EQ(run->tela().tone(screen::Tone::Green), attr(8, 40));
    run->settings.alertalucro = D("25,01");
    ASSERT_TRUE(card("Contagem"));
    EXPECT_EQ(run->tela().tone(screen::Tone::Red), attr(8, 40));
    // a factor of 1 without the setting: no factor at all
    open("", 9);
    run->settings.usaefatd = "N";
    ASSERT_TRUE(card("Mostra"));
    EXPECT_EQ(row(4), " Grupo ......... GERAL");
}

TEST_F(Card, ReceitasModeLeavesOutTheSaleFields) {
    open("");
    run->profile.usoprincipal = "Receitas";
    run->settings.usatributacao = "N";
    ASSERT_TRUE(card("Mostra"));
    EXPECT_EQ(row(8), " Preco de compra       8,00");
    EXPECT_EQ(row(9), " Data ult. preco   /  /");
    // the unit price divides the purchase price: 8,00 / 4
    EXPECT_EQ(row(10), row_of({{50, "Preco unitario "}, {66, "        2,00"}}));
    EXPECT_EQ(row(11), "");
}

// The fields of the demo settings with taxes and commissions off, as keys:
// bar code, name, unit, group, factor, supplier, reference, purchase price,
// its date, profit, sale price, its date, discount, short name, observations,
// quantity, minimum, entries, exits.
std::string fields(const std::string& factor, const std::string& purchase,
                   const std::string& profit, const std::string& sale) {
    return "{ENTER}{ENTER}{ENTER}{ENTER}" + factor + "{ENTER}{ENTER}{ENTER}" + purchase +
           "{ENTER}{ENTER}" + profit + sale +
           "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}";
}

TEST_F(Card, PriceRulesTypedThroughTheCard) {
    struct Case {
        const char* factor;
        const char* purchase;
        const char* profit;  // keys, ending the field
        const char* sale;    // keys, ending the field
        const char* want_profit;
        const char* want_sale;
        const char* unit;  // row 10 from column 50, "" when none
    } cases[] = {
        {"1", "10", "50{ENTER}", "{ENTER}", "50", "15", ""},
        {"1", "10", "50{ENTER}", "16{ENTER}", "60", "16", ""},
        {"1", "3", "33,33", "{ENTER}", "33,33", "4", ""},
        {"1", "3", "33,33", "4,02", "34", "4,02", ""},
        {"1", "10", "50{ENTER}", "8{ENTER}", "-20", "8", ""},
        {"4", "10", "0{ENTER}", "{ENTER}", "0", "10", "Preco unitario          2,50"},
        {"3", "10", "0{ENTER}", "{ENTER}", "0", "10", "Preco unitario        3,3333"},
        {"16", "10", "0{ENTER}", "{ENTER}", "0", "10", "Preco unitario        0,6250"},
    };
    for (const Case& c : cases) {
        open(fields(c.factor, c.purchase, c.profit, c.sale));
        run->settings.usatributacao = "N";
        run->profile.usavendaatacado = "N";
        ASSERT_TRUE(card("Atualiza"))
            << c.purchase << " " << c.profit << " " << c.sale << " at "
            << headless(*run).cursor().row << "," << headless(*run).cursor().col << "\n"
            << screen_text(*run);
        EXPECT_EQ(run->item.yepclu, D(c.want_profit)) << c.profit << " " << c.sale;
        EXPECT_EQ(run->item.yeprve, D(c.want_sale)) << c.profit << " " << c.sale;
        std::string r10 = row(10);
        EXPECT_EQ(r10.size() > 50 ? r10.substr(50) : "", c.unit) << c.factor;
        if (D(c.want_profit) < run->settings.alertalucro) {
            EXPECT_EQ(run->tela().tone(screen::Tone::Red), attr(8, 40));
        }
    }
}

TEST_F(Card, AProfitWhoseSalePriceWouldNotFitIsRefused) {
    // 500.000,00 + 100 % is 1.000.000,00: beyond the sale price's 6 digits
    open(fields("1", "500000", "100{ENTER}50{ENTER}", "{ENTER}"));
    run->settings.usatributacao = "N";
    run->profile.usavendaatacado = "N";
    ASSERT_TRUE(card("Atualiza"));
    EXPECT_EQ(run->item.yepclu, D("50"));
    EXPECT_EQ(run->item.yeprve, D("750000"));
}

TEST_F(Card, RefusalsKeepTheCursorInTheField) {
    // factor 0 with the factor in use; then 1 blanks the unit price
    open("{ENTER}{ENTER}{ENTER}{ENTER}0{ENTER}");
    EXPECT_FALSE(card("Atualiza"));
    EXPECT_EQ(headless(*run).row(22), " Fator deve ser maior que 0");
    open("{ENTER}{ENTER}{ENTER}{ENTER}0{ENTER}1{ENTER}");
    EXPECT_FALSE(card("Atualiza"));
    EXPECT_EQ(row(10).size(), 46u);  // discount and commission only
    // purchase price 0
    open("{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}0{ENTER}");
    EXPECT_FALSE(card("Atualiza"));
    EXPECT_EQ(headless(*run).row(22), " Valor deve ser maior que 0,00");
    // a date before 1950
    open("{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}01011949");
    EXPECT_FALSE(card("Atualiza"));
    EXPECT_EQ(headless(*run).row(22), " Data invalida");
    // a commission above the highest allowed (10)
    std::string keys =
        "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}"
        "{ENTER}{ENTER}{ENTER}11{ENTER}";
    open(keys);
    run->settings.usatributacao = "N";
    EXPECT_FALSE(card("Atualiza"));
    EXPECT_EQ(headless(*run).row(22), " % maior que o permitido");
}

TEST_F(Card, NameCheckAndShortNameOfANewItem) {
    open("{ENTER}AB{ENTER}ABC{ENTER}", 0);
    EXPECT_FALSE(card("Cadastra"));
    EXPECT_EQ(base::rtrim(run->item.yenome), "ABC");
    EXPECT_EQ(base::rtrim(run->item.yenomr), "ABC");
    open("{ENTER}AB{ENTER}", 0);
    EXPECT_FALSE(card("Cadastra"));
    EXPECT_EQ(headless(*run).row(22), " Conteudo invalido");
    // Up cannot leave the guarded name; Esc leaves it blank and the card goes on
    open("{ENTER}{UP}{ESC}", 0);
    EXPECT_FALSE(card("Cadastra"));
    EXPECT_EQ(base::alltrim(run->item.yenome), "");
    EXPECT_EQ(headless(*run).cursor().row, 3);  // on the unit
    EXPECT_EQ(headless(*run).cursor().col, 66);
}

TEST_F(Card, BarCodeStep) {
    // "500" composes the internal bar code of the item
    open("500{ENTER}");
    EXPECT_FALSE(card("Atualiza"));
    EXPECT_EQ(run->item.yecodb, *COMPOSCB(Decimal::of(7)));
    EXPECT_EQ(run->labels.codigbar, run->item.yecodb);
    // another item's bar code is refused with its owner; Esc keeps the item's own
    open("7891234567895");
    EXPECT_FALSE(card("Atualiza"));
    EXPECT_EQ(headless(*run).row(22), " Codigo ja utilizado:");
    EXPECT_EQ(headless(*run).row(23), " Codigo:  2");
    EXPECT_EQ(headless(*run).row(24), " Produto: CAFE SOLUVEL");
    open("7891234567895{ENTER}{ESC}");
    EXPECT_FALSE(card("Atualiza"));
    EXPECT_EQ(base::alltrim(run->item.yecodb), "");
    EXPECT_EQ(run->tela().text_at(22), "");
    // an item keeps its own bar code
    open("{ENTER}", 2);
    EXPECT_FALSE(card("Atualiza"));
    EXPECT_EQ(run->item.yecodb, "7891234567895");
    EXPECT_EQ(run->tela().text_at(22), "");
}

}  // namespace
