// atualest: changes the data of existing items, item after item. The card
// edits every field the settings show except the code and the history of
// months -1 to -3; "Tudo OK (S/N) " decides whether it is stored. No lock
// is held while the item is on screen: the write (GRREGESTOQ) takes the
// record's lock, reads the record again and writes only the fields this
// workstation changed, so another workstation's changes to other fields
// meanwhile are kept.
#include "base/cp1252.h"
#include "items/estoque.h"
#include "items/fichaestoq.h"
#include "items/lookup.h"
#include "items/manutencao.h"
#include "items/remanejo.h"
#include "run/tables.h"

namespace est {

void atualest(Run& r) {
    screen::Screen& s = r.tela();
    s.activate(r.janelas.telapadrao);
    s.clear();
    CONFPONTUACAO(r);
    if (!refused_for_rollover(r, "atualizar itens")) {
        const auto& set = index_set_maintenance();
        auto t = open_table(r, kEstoque, std::vector<std::string>(set.begin(), set.end()));
        while (t) {
            s.clear();
            maintenance_title(r, "* ATUALIZACAO DE ESTOQUE *");
            LookupResult found = lookup_code_or_name(r, *t);
            if (found == LookupResult::End) break;
            if (found == LookupResult::NotFound) continue;
            const uint32_t recno = t->recno();
            LEREGESTOQ(r, *t);
            r.item.mododados = "Atualiza";
            FICHAESTOQ(r, *t);
            if (!tudo_ok(r)) continue;
            // The card leaves the item's record current; the write goes to
            // the record that was read whatever the card's seek found.
            if (t->recno() != recno && !r.attempt("GO ESTOQUE", [&] { return t->go_to(recno); }))
                continue;
            if (GRREGESTOQ(r, *t)) r.state.haatualizacao = "Sim";
        }
    }
    s.set_entry_decimal(',');
    s.clear();
    s.deactivate(r.janelas.telapadrao);
}

}  // namespace est
