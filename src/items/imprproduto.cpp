#include "items/imprproduto.h"

#include "base/cp1252.h"
#include "items/precos.h"
#include "output/output.h"

namespace est {

namespace {

using base::Decimal;
using screen::Mask;

// A number right-aligned in the width of its mask, as the sheet prints every
// number. A minus sign takes one of the mask's positions, so a negative value
// needs a free leading position; one that does not fit shows as asterisks.
std::string num(const Decimal& v, const Mask& m) {
    Mask with_sign = m;
    with_sign.sign = true;
    std::string s = screen::format_number(v, with_sign, ',');
    const auto width = static_cast<std::size_t>(m.display_width());
    if (s[0] != ' ') return std::string(width, '*');
    return s.substr(1);
}

// One line of the sheet: labels as they are, values without trailing
// blanks and left out when empty.
struct Line {
    print::Printout& out;
    int row;
    void label(int col, std::string_view text) { out.say(row, col, text); }
    void at(int col, std::string_view text) {
        std::string_view t = base::rtrim(text);
        if (!t.empty()) out.say(row, col, t);
    }
};

}  // namespace

void item_sheet(const Run& r, print::Printout& out, int first_row) {
    const bool produto = r.usaproditem == "P";
    const bool receitas = r.receitas_mode();
    const bool taxes = r.usatributacao == "S";
    const int factor = static_cast<int>(r.yefatd.rounded(0).whole());
    const Mask price = Mask::number(6, 2, true);
    const Mask measure = Mask::number(5, 3);
    const Mask pct = Mask::number(3, 2);
    // Quantities without decimals, whatever `qtcasasdec` says.
    const Mask qty = Mask::number(6, 0);
    int row = first_row;
    auto line = [&](int offset) {
        row += offset;
        return Line{out, row};
    };

    line(0).label(30, produto ? "* FICHA DE PRODUTO *" : " * FICHA DE ITEM * ");
    {
        Line l = line(2);
        l.label(1, "Codigo ........ ");
        l.at(17, base::pad_left(num(r.yecodi, Mask::number(6, 0)), 6));
        l.label(50, "Codigo Barras . ");
        l.at(66, r.yecodb);
    }
    {
        Line l = line(1);
        l.label(1, produto ? "Produto ....... " : "Item .......... ");
        l.at(17, r.yenome);
        l.label(60, "Unid. ");
        l.at(66, r.yeunid);
    }
    {
        Line l = line(1);
        l.label(1, "Grupo ......... ");
        l.at(17, r.yegrup);
        if (r.usaefatd == "S" || factor > 1) {
            l.label(50, "Fator p/divisao ");
            l.at(66, num(r.yefatd, Mask::number(4, 0)));
        }
    }
    {
        Line l = line(1);
        if (r.usaepeso == "S") {
            l.label(1, "Peso (KG) ..... ");
            l.at(17, num(r.yepeso, measure));
        }
        if (r.usaecomp == "S") {
            l.label(50, "Comprimento (M)");
            l.at(66, num(r.yecomp, measure));
        }
    }
    {
        Line l = line(1);
        if (r.usaevolu == "S") {
            l.label(1, "Volume (L) .... ");
            l.at(17, num(r.yevolu, measure));
        }
        if (r.usaearea == "S") {
            l.label(50, "Area (M2) ..... ");
            l.at(66, num(r.yearea, measure));
        }
    }
    {
        Line l = line(1);
        l.label(1, "Fornecedor ....");
        l.at(17, r.yeforn);
        l.label(50, "Ref. fornecedor");
        l.at(66, r.yereff);
    }
    {
        Line l = line(1);
        l.label(1, "Preco de compra ");
        l.at(17, num(r.yeprco, price));
        if (!receitas) {
            l.label(30, " % lucro ");
            l.at(39, num(r.yepclu, Mask::number(4, 2)));
            l.label(50, "Preco de venda ");
            l.at(66, num(r.yeprve, price));
        }
    }
    {
        Line l = line(1);
        l.label(1, "Data ult. preco ");
        if (!r.yedtco.empty()) l.at(17, r.yedtco.dmy());
        if (!receitas) {
            l.label(50, "Data ult. preco");
            if (!r.yedtve.empty()) l.at(66, r.yedtve.dmy());
        }
    }
    {
        Line l = line(1);
        if (!receitas) {
            l.label(1, "% max. desconto ");
            l.at(17, num(r.yepcmd, pct));
            if (r.usavendaatacado == "S") {
                l.label(28, "% com.vend. ");
                l.at(40, num(r.yepcvd, pct));
            }
        }
        if (r.usaefatd == "S" && factor > 1) {
            if (auto u = unit_price(receitas ? r.yeprco : r.yeprve, factor)) {
                l.label(50, "Preco unitario ");
                l.at(66, num(*u, Mask::number(6, u->scale() > 2 ? 4 : 2, true)));
            }
        }
    }
    {
        Line l = line(2);
        if (!receitas) {
            l.label(1, "Nome Resumido  ");
            l.at(17, r.yenomr);
        }
        if (taxes) {
            l.label(50, "Codigo NCM/NBS ");
            l.at(66, r.yecncm);
        }
    }
    if (taxes) {
        Line l = line(1);
        l.label(1, "Sit.Tributaria ");
        l.at(17, r.yestri);
        l.label(27, "Aliq.ICMS (%) ");
        l.at(41, num(r.yeatri, Mask::number(3, 1)));
        l.label(55, "Reducao ICMS (%) ");
        l.at(72, num(r.yertri, pct));
    }
    {
        Line l = line(2);
        l.label(1, "Observacoes ... ");
        l.at(17, r.yeobse);
    }
    const std::pair<const char*, const Decimal*> quantities[] = {
        {"Quantidade .... ", &r.yeqtde},
        {"Estoque minimo  ", &r.yeemin},
        {"Entradas no mes ", &r.yeent0},
        {" Saidas  no mes ", &r.yesai0},
    };
    bool first = true;
    for (const auto& [label, v] : quantities) {
        Line l = line(first ? 3 : 1);
        first = false;
        l.label(1, label);
        l.at(17, num(*v, qty));
    }
    // A line of two blanks ends the sheet.
    out.say(row + 10, 0, "  ");
}

void IMPRPRODUTO(Run& r) {
    auto chosen = output::choose_printer(r.tela(), *r.printers);
    if (!chosen) return;
    print::Printout out(chosen->paper);
    out.set_size(10);
    // Two lines below the printer's current line (a new job stands on its first).
    const int current = std::max(out.prow(), 0);
    item_sheet(r, out, current + 2);
    r.print_document(out.document(), chosen->name);
}

}  // namespace est
