#include "items/imprproduto.h"

#include "items/card_rows.h"
#include "output/output.h"

namespace est {

void item_sheet(const Run& r, print::Printout& out, int first_row) {
    card::print_card_rows(r, out, first_row);
}

void IMPRPRODUTO(Run& r) {
    auto chosen = output::choose_printer(r.tela(), *r.printers);
    if (!chosen) return;
    print::Printout out(chosen->paper);
    out.set_size(10);
    // Two lines below the printer's current line (a new job stands on its first).
    const int current = std::max(out.prow(), 0);
    item_sheet(r, out, current + 2);
    const print::SheetData table = card::card_sheet(r);
    r.print_document(out.document(), chosen->name, chosen->copies, &table, "Ficha do Item");
}

}  // namespace est
