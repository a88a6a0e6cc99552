/*
 * Holds the prompts and the record writes that the movement and count screens share. Both writes
 * go through apply_item_change with a callback that first merges the other work variables and then
 * sets the quantity itself: a movement adds to the stored value, a count replaces it. After a
 * successful write the work variables are loaded again from the record.
 */
#include "movements/movimento.h"

#include "base/cp1252.h"
#include "items/estoque.h"
#include "items/fichaestoq.h"

namespace est {

base::Decimal ask_quantity(Run& r, const std::string& text) {
    screen::Screen& s = r.tela();
    s.say(moverows::kQuantityText, moverows::kCol, text);
    // Starts at zero with the decimals of picnumero; an untouched prompt therefore returns zero.
    base::Decimal q = base::Decimal::units(0, r.settings.picnumero.decimals);
    screen::Get g;
    g.row = moverows::kQuantity;
    g.col = moverows::kCol;
    g.mask = quantity_mask(r);
    g.target = &q;
    s.get(g);
    return q;
}

bool ask_registra(Run& r) {
    return r.tela().ask_repeat(moverows::kConfirm, moverows::kCol, "Registra (S/N) ") == "S";
}

bool write_movement(Run& r, xbase::Table& t, uint32_t recno, Movement kind,
                    const base::Decimal& quantity) {
    const int month = kind == Movement::Entry ? kEent0 : kEsai0;
    // Only the stock quantity takes the sign; the month total adds the quantity as typed. An exit
    // of 3 from a stock of 10 leaves 7 and raises the month's exits by 3.
    const base::Decimal signed_qty = kind == Movement::Entry ? quantity : -quantity;
    const JournalFunction what =
        kind == Movement::Entry ? JournalFunction::Entry : JournalFunction::Exit;
    bool ok = apply_item_change(r, t, recno, what, [&](xbase::Table& tt) -> base::Status {
        // The quantity and month fields are named here because the two lines below set them from
        // the stored values; a failed step returns its status at once.
        if (base::Status s = merge_work_variables(r, tt, {kEqtde, month}); !s) return s;
        if (base::Status s = tt.set_decimal(kEqtde, tt.get_decimal(kEqtde) + signed_qty); !s)
            return s;
        return tt.set_decimal(month, tt.get_decimal(month) + quantity);
    });
    if (ok) LEREGESTOQ(r, t);
    return ok;
}

void say_if_deleted(Run& r, const xbase::Table& t) {
    if (!t.deleted()) return;
    static const std::string kNote =
        base::W("Atenção: item marcado como excluído (por outra estação)");
    // REGISTRADO fills ten columns from kCol, so an offset of 12 leaves two blanks before the
    // note.
    r.tela().say(moverows::kDone, moverows::kCol + 12, kNote, screen::Tone::Highlight);
    // The function clears the screen for the next item at once: the note
    // waits for a key.
    r.tela().pause(moverows::kDone + 1, moverows::kCol);
}

bool write_count(Run& r, xbase::Table& t, uint32_t recno, const base::Decimal& counted) {
    bool ok = apply_item_change(r, t, recno, JournalFunction::Count,
                                [&](xbase::Table& tt) -> base::Status {
                                    // No month field is named, since a count changes no month
                                    // total.
                                    if (base::Status s = merge_work_variables(r, tt, {kEqtde}); !s)
                                        return s;
                                    return tt.set_decimal(kEqtde, counted);
                                });
    if (ok) LEREGESTOQ(r, t);
    return ok;
}

}  // namespace est
