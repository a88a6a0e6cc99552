#include "reports/relexest.h"

#include "items/estoque.h"
#include "reports/relatorio.h"

namespace est {

void relexest(Run& r) {
    ItemReport rep;
    rep.descoper = "EMISSAO DE RELACAO DE ITENS DE ESTOQUE EXCLUIDOS";
    rep.title = "* RELACAO DE ITENS DE ESTOQUE EXCLUIDOS *";
    rep.page = {
        .body_font = 10, .base_rows = 66, .a4_addition = 6, .title_row = 9, .first_item_row = 11};
    // ESTOQUE by INDECODI or INDENOME (the plain name, not folded), opened
    // with the deleted ones visible; the handle closes on every way out.
    rep.source = ItemSource::EstoqueDeleted;
    rep.read_item = false;
    rep.columns = code_name_unit(5, 13, 55, ItemFrom::Record);
    rep.filter = [](const Run&, const xbase::Table& t) { return t.deleted(); };
    run_item_report(r, rep);
}

}  // namespace est
