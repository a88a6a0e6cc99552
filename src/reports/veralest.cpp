/*
 * Lists the selected items on the screen a page at a time and lets the user stop after each full
 * page. veralest runs the selection form, opens the items and walks them once; each record that
 * passes the filter is loaded into r.item, from which item_row draws its line. A heading is drawn
 * only when an item is waiting for it, so a selection with no matches shows no page. Every way out
 * ends in leave_report, with the table released first.
 */
#include "reports/veralest.h"

#include "base/cp1252.h"
#include "items/estoque.h"
#include "reports/pagina.h"
#include "reports/progress.h"
#include "reports/relatorio.h"
#include "reports/selecao.h"
#include "reports/tmpestoque.h"
#include "telas/telas.h"

namespace est {

namespace {

using screen::Attr;
using screen::Color;
using screen::Tone;

// Rows 8 to 22 give 15 items a page.
constexpr int kFirstRow = 8, kLastRow = 22, kPromptRow = 24;
// The price starts at column 82 and takes nine characters, so the line ends exactly at this width.
constexpr int kShadeWidth = 91;

void page_top(Run& r, screen::Screen& s) {
    s.clear();
    s.say(1, r.ident.posicao + 5, r.profile.empresa);
    s.say(3, POSITEL14("RELACAO DE ESTOQUE"), "RELACAO DE ESTOQUE");
    int col = 1;
    if (!base::rtrim(r.selection.xqualgrupo).empty()) {
        const std::string g = "Grupo: " + r.selection.xqualgrupo;
        s.say(4, col, g);
        // The group text is 12 characters long, so the supplier starts at column 16; without a
        // group it starts at column 1.
        col += static_cast<int>(g.size()) + 3;
    }
    if (r.selection.xquallistagem == "de Fornecedor")
        s.say(4, col, "Fornecedor: " + r.selection.xqualforne);
    s.say(6, 1, "CODIGO");
    s.say(6, 9, r.profile.usaproditem == "P" ? "PRODUTO" : "ITEM");
    s.say(6, 50, "FORNECEDOR");
    s.say(6, 69, "REF.FORN.");
    s.say(6, 82, r.selection.xqualpreco == "Venda" ? " PR.VENDA" : "PR.COMPRA");
}

void item_row(Run& r, screen::Screen& s, int row) {
    // The first row of every pair stands on another background.
    const bool shaded = (row - kFirstRow) % 2 == 0;
    Attr a = s.tone(Tone::Normal);
    if (shaded) a.bg = Color::Cyan;
    std::string line(kShadeWidth, ' ');
    // Overwrites in place, so each text must be held to its column width. A longer one would cover
    // its neighbour or lengthen the line.
    auto put = [&](int col, const std::string& text) {
        line.replace(static_cast<size_t>(col), text.size(), text);
    };
    put(1, fmt_whole(r.item.yecodi, 6));
    put(9, base::pad_right(r.item.yenome, 40).substr(0, 40));
    put(50, base::pad_right(r.item.yeforn, 18).substr(0, 18));
    put(69, base::pad_right(r.item.yereff, 13).substr(0, 13));
    put(82, veralest_price(r.selection.xqualpreco == "Venda" ? r.item.yeprve : r.item.yeprco));
    s.say(row, 0, line, a);
}

// "Tecle <enter> p/ continuar ou S para sair " with <enter> in green and S
// in red; true when the answer is S.
bool page_prompt(screen::Screen& s) {
    // The offsets 6 and 30 below are the positions of "<enter>" and "S" in this text and must
    // change with it.
    const std::string text = "Tecle <enter> p/ continuar ou S para sair ";
    s.clear_line(kPromptRow);
    s.say(kPromptRow, 1, text);
    s.say(kPromptRow, 1 + 6, "<enter>", Tone::Green);
    s.say(kPromptRow, 1 + 30, "S", Tone::Red);
    std::string a = " ";
    s.get(screen::char_get(kPromptRow, 1 + static_cast<int>(text.size()), a));
    return base::upper_ascii(a) == "S";
}

}  // namespace

// From 100000 up, 123456.78 becomes "123456,78", which just fills the nine places. Longer results,
// such as 1000000.00 or -123456.78, become nine asterisks so that the row keeps its width.
std::string veralest_price(const base::Decimal& price) {
    if (price.abs() >= base::Decimal::of(100000)) {
        std::string t = price.format(2, ',', '\0');
        return t.size() > 9 ? std::string(9, '*') : base::pad_left(t, 9);
    }
    return fmt_price(price);
}

void veralest(Run& r) {
    screen::Screen& s = r.tela();
    s.activate(r.janelas.telapadrao);
    s.clear();
    if (!selection_loop(r, "VERIFICACAO DE RELACAO DE ESTOQUE NA TELA")) return leave_report(r);
    s.clear();
    std::unique_ptr<xbase::Table> items;
    {
        // The inner block ends the progress display before the first page is drawn.
        Progress progress(r, 10);
        items = open_items(r, ItemSource::WorkCopy, false, &progress);
    }
    if (!items) return leave_report(r);
    int row = kFirstRow;  // the next free row of the page
    bool open_page = false;
    bool ok = r.attempt("GO TOP", [&] { return items->go_top(); });
    while (ok && !items->eof()) {
        if (passes_selection(r, *items)) {
            LEREGESTOQ(r, *items);
            if (!open_page) {
                page_top(r, s);
                open_page = true;
                row = kFirstRow;
            }
            item_row(r, s, row++);
            // The page is closed here but the next heading waits for another matching item, so a
            // list that ends on row 22 is not followed by an empty page.
            if (row > kLastRow) {
                open_page = false;
                if (page_prompt(s)) {
                    items.reset();
                    return leave_report(r);
                }
            }
        }
        // A failed step ends the loop just as the end of the table does, and the rows already
        // shown still get the final pause.
        ok = r.attempt("SKIP", [&] { return items->skip(); });
    }
    // Only a partly filled page needs this pause; a full one has already had its prompt.
    if (open_page) s.pause(kPromptRow, 1);
    items.reset();
    leave_report(r);
}

}  // namespace est
