/*
 * Runs a read-only session over the stock table: the user picks an item by code or name, sees its
 * card and may open its movement history or print the card, then is asked for the next item. The
 * chosen record is loaded into the shared work variables in `r.item`, and the history page takes
 * the item's code and name from there, so a record must be loaded before it is shown. The history
 * is read whole into memory and paged from there, drawing over the card, which the main loop then
 * has to draw again.
 */
#include "items/verifest.h"

#include <algorithm>
#include <map>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "items/fichaestoq.h"
#include "items/histmovi.h"
#include "items/imprproduto.h"
#include "items/lookup.h"
#include "nfe/tabelas/nfe_tables.h"
#include "run/tables.h"
#include "telas/telas.h"

namespace est {

namespace {

using screen::KeyKind;
using screen::Tone;

constexpr int kRowHistoryKey = card::kMessageRow + 1;
constexpr int kRowHeader = 5, kRowFirst = 6, kRowsPerPage = 20;
constexpr int kCol = card::kLabel1;

std::string right(const std::string& text, size_t width) {
    return base::pad_left(text, width);
}

// One journal row on one screen line, under the header below. An entry
// booked from a supplier's invoice shows "NF-E" and, after the prices, the
// invoice (`documento`).
std::string history_line(const Run& r, const JournalRow& j, const std::string& documento) {
    const int qd = r.settings.qtcasasdec;
    const std::string funcao = documento.empty() ? j.funcao : "NF-E";
    // The widths used here have to match the header text in show_history: station 16 + space +
    // quantity 13 makes 30 columns, the same as "Estacao" up to the end of "Anterior". Change both
    // together.
    std::string line = j.when.date.dmy() + " " + j.when.hhmm() + " " + base::pad_right(funcao, 9) +
                       " " + base::pad_right(j.estacao.substr(0, 16), 16) + " " +
                       right(j.antes.format(qd), 13) + " " + right(j.movimento.format(qd), 13) +
                       " " + right(j.depois.format(qd), 13) + " " + right(j.prco.format(2), 11) +
                       " " + right(j.prve.format(2), 11);
    if (!documento.empty()) line += "  " + documento.substr(0, 50);
    return line;
}

// The item's journal rows newest first, a page at a time: PgDn and PgUp
// turn the pages, Esc or Enter go back to the item.
void show_history(Run& r, uint32_t recno) {
    screen::Screen& s = r.tela();
    std::vector<JournalRow> rows;
    // When the journal cannot be read and the handler lets the program go on, nothing has been
    // drawn yet and the caller simply shows the card again.
    if (!r.attempt(std::string("USE ") + kHistmovi, [&]() -> base::Status {
            auto got = item_history(r, recno, r.item.yecodi);
            if (!got) return got.status();
            rows = std::move(got).value();
            return base::Status::ok();
        }))
        return;
    std::reverse(rows.begin(), rows.end());
    std::map<std::string, std::string> documentos;
    // Looks up the invoice once per distinct `funcao`, not once per row or page turn. An operation
    // without an invoice is stored as an empty string, which history_line takes as "show `funcao`
    // itself".
    for (const JournalRow& j : rows)
        if (!documentos.count(j.funcao)) documentos[j.funcao] = nfe_document_of(r, j.funcao);
    // Rounds up, with at least one page: 41 rows give (41 + 19) / 20 = 3 pages, and no rows still
    // give "Pagina 1 de 1".
    const size_t pages = std::max<size_t>(1, (rows.size() + kRowsPerPage - 1) / kRowsPerPage);
    size_t page = 0;
    for (;;) {
        s.clear();
        const std::string title = "* HISTORICO DE MOVIMENTOS DO ITEM *";
        s.say(1, POSITIT(title), title, Tone::Highlight);
        s.say(3, kCol,
              "Codigo: " + base::pad_left(std::to_string(r.item.yecodi.rounded(0).whole()), 6) +
                  "  " + std::string(base::rtrim(r.item.yenome)));
        if (rows.empty()) {
            s.say(kRowFirst, kCol, "Nenhum movimento registrado para este item.");
        } else {
            s.say(kRowHeader, kCol,
                  "Data       Hora  Operacao  Estacao               Anterior     Movimento"
                  "         Atual  Pr. compra   Pr. venda",
                  Tone::Highlight);
            // The second condition cuts the last page short: with 41 rows, page index 2 draws only
            // row 40.
            for (size_t i = 0; i < kRowsPerPage && page * kRowsPerPage + i < rows.size(); ++i)
                s.say(kRowFirst + static_cast<int>(i), kCol,
                      history_line(r, rows[page * kRowsPerPage + i],
                                   documentos[rows[page * kRowsPerPage + i].funcao]));
        }
        s.say(kRowFirst + kRowsPerPage + 1, kCol,
              "Pagina " + std::to_string(page + 1) + " de " + std::to_string(pages) +
                  "   <PgUp>/<PgDn> paginas, <Esc> retorna",
              Tone::Highlight);
        screen::Key k = s.wait_key();
        if (k.kind == KeyKind::Esc || k.kind == KeyKind::Enter) return;
        // These bounds keep `page` within 0 to pages - 1; being unsigned, it would wrap to a huge
        // value if decremented at 0. Other keys just redraw the same page.
        if (k.kind == KeyKind::PgDn && page + 1 < pages) ++page;
        if (k.kind == KeyKind::PgUp && page > 0) --page;
    }
}

}  // namespace

void verifest(Run& r) {
    screen::Screen& s = r.tela();
    s.activate(r.janelas.telapadrao);
    s.clear();
    {
        std::vector<std::string> set(index_set_movements().begin(), index_set_movements().end());
        auto t = open_table(r, kEstoque, set);
        // If the table did not open, the loop is skipped and the window is still deactivated
        // below.
        while (t) {
            s.clear();
            const std::string title = "* VERIFICACAO DE ESTOQUE *";
            s.say(1, POSITIT(title), title, screen::Tone::Highlight);
            LookupResult found = lookup_code_or_name(r, *t);
            if (found == LookupResult::End) break;
            if (found == LookupResult::NotFound) continue;
            const uint32_t recno = t->recno();
            LEREGESTOQ(r, *t);
            r.item.mododados = "Mostra";
            FICHAESTOQ(r, *t);
            // Starts empty so that the first pass goes straight to the question, as the card is
            // already on screen.
            std::string a;
            do {
                if (a == "H") {
                    show_history(r, recno);
                    s.clear();
                    s.say(1, POSITIT(title), title, screen::Tone::Highlight);
                    FICHAESTOQ(r, *t);
                }
                s.say(kRowHistoryKey, kCol, "Tecle <H> p/ ver o historico de movimentos do item");
                a = " ";
                s.get(screen::char_get(card::kMessageRow, card::kLabel1, a)
                          .says("Tecle <I> se deseja imprimir esta ficha "));
                a = std::string(base::alltrim(a));
            } while (a != "I" && !a.empty());
            if (a == "I") IMPRPRODUTO(r);
        }
    }
    s.deactivate(r.janelas.telapadrao);
}

}  // namespace est
