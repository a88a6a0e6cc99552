#include "items/verifest.h"

#include "base/cp1252.h"
#include "items/estoque.h"
#include "items/fichaestoq.h"
#include "items/imprproduto.h"
#include "items/lookup.h"
#include "run/tables.h"
#include "telas/telas.h"

namespace est {

void verifest(Run& r) {
    screen::Screen& s = r.tela();
    s.activate(r.janelas.telapadrao);
    s.clear();
    {
        std::vector<std::string> set(index_set_movements().begin(), index_set_movements().end());
        auto t = open_table(r, kEstoque, set);
        while (t) {
            s.clear();
            const std::string title = "* VERIFICACAO DE ESTOQUE *";
            s.say(1, POSITIT(title), title, screen::Tone::Highlight);
            LookupResult found = lookup_code_or_name(r, *t);
            if (found == LookupResult::End) break;
            if (found == LookupResult::NotFound) continue;
            LEREGESTOQ(r, *t);
            r.mododados = "Mostra";
            FICHAESTOQ(r, *t);
            std::string a;
            do {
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
