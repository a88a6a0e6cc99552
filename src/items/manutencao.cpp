// Screen pieces the three maintenance functions share.
#include "items/manutencao.h"

#include "base/cp1252.h"
#include "items/estoque.h"
#include "items/fichaestoq.h"
#include "telas/telas.h"

namespace est {

void maintenance_title(Run& r, const char* title) {
    r.tela().say(1, POSITIT(title), title, screen::Tone::Highlight);
}

// Reads the table's current record and never moves it, so the caller must already stand on the
// item to show.
void show_item_summary(Run& r, const xbase::Table& t, screen::Tone tone) {
    using namespace card;
    screen::Screen& s = r.tela();
    // Only the price takes the entry separator; the code is formatted with no decimals and has no
    // use for one.
    const char sep = s.entry_decimal();
    s.say(kRowCode, kLabel1, "Codigo ........ ", tone);
    s.say(kRowCode, kValue1,
          screen::format_number(t.get_decimal(kEcodi), screen::Mask::number(6, 0)), tone);
    s.say(kRowName, kLabel1, item_label(r) + t.get_text(kEnome), tone);
    s.say(kRowName, 60, "Unid. " + t.get_text(kEunid), tone);
    s.say(kRowGroup, kLabel1, "Grupo ......... " + t.get_text(kEgrup), tone);
    // Price and date are placed relative to the group row, so moving kRowGroup moves them along
    // with it, while the code and name rows have constants of their own.
    s.say(kRowGroup + 1, kLabel1,
          "Preco de compra " + screen::format_number(t.get_decimal(kEprco), price_mask(), sep),
          tone);
    s.say(kRowGroup + 2, kLabel1, "Data ult. preco " + t.get_date(kEdtco).dmy(), tone);
}

bool tudo_ok(Run& r) {
    return r.tela().ask_refuse(kRowTudoOk, card::kLabel1, "Tudo OK (S/N) ") == "S";
}

}  // namespace est
