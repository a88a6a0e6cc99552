/*
 * Runs the stock-count loop: find an item, load its record into the work variables, ask for the
 * counted quantity, confirm, and write it over the stored one. Labels collect in a queue during
 * the loop and print once after it. When refused_for_rollover answers true or the table does not
 * open, the loop is skipped, but the entry decimal and the window are still reset at the end.
 */
#include "movements/contaest.h"

#include <memory>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "items/fichaestoq.h"
#include "items/lookup.h"
#include "items/remanejo.h"
#include "labels/etiquetas.h"
#include "movements/movimento.h"
#include "run/tables.h"
#include "telas/telas.h"

namespace est {

void contaest(Run& r) {
    screen::Screen& s = r.tela();
    s.activate(r.janelas.telapadrao);
    s.clear();
    CONFPONTUACAO(r);
    if (!refused_for_rollover(r, base::W("registrar entradas, saídas ou contagens"))) {
        std::vector<std::string> set(index_set_movements().begin(), index_set_movements().end());
        auto t = open_table(r, kEstoque, set);
        std::unique_ptr<LabelQueue> fila = t ? LabelQueue::create(r) : nullptr;
        const std::string title = "* REGISTRO DE CONTAGEM DE ESTOQUE *";
        while (t) {
            s.clear();
            s.say(1, POSITIT(title), title, screen::Tone::Highlight);
            LookupResult found = lookup_code(r, *t);
            if (found == LookupResult::End) break;
            if (found == LookupResult::NotFound) continue;
            // Taken while the table stands on the item found, because write_count is told by this
            // number which record to change.
            const uint32_t recno = t->recno();
            LEREGESTOQ(r, *t);
            r.item.mododados = "Contagem";
            FICHAESTOQ(r, *t);
            const base::Decimal counted = ask_quantity(r, "Digite a quantidade contada deste item");
            // Changes the work variable only; after an N the stored quantity stands, and
            // LEREGESTOQ loads the next item over it.
            r.item.yeqtde = counted;
            if (!ask_registra(r)) continue;
            if (!write_count(r, *t, recno, counted)) continue;
            say_if_deleted(r, *t);
            if (!r.receitas_mode() &&
                s.ask_repeat(moverows::kLabels, moverows::kCol,
                             "Confirme:  Imprime todas as etiquetas deste produto (S/N) ") == "S" &&
                counted.sign() > 0 && fila)
                fila->append(r, labels_for(counted), LabelBars::None);
        }
        if (!r.receitas_mode() && fila && fila->count() > 0) ETIQUETAS(r);
        if (fila) fila->remove(r);
    }
    s.set_entry_decimal(',');
    s.deactivate(r.janelas.telapadrao);
}

}  // namespace est
