// Keeping the item register: register new items (cadasest), update items
// (atualest), delete and restore items (excluest). Each is a menu function
// that runs on the main screen window until the user ends it; the menu
// applies the password gate of atualest and excluest itself.
//
// All three open the stock table with the maintenance index set (INDECODI,
// INDECODB, INDENOME, INDEGRUC, INDEGRUN). cadasest and excluest see the
// deleted items while they run when `usarestauritem` is "S"; atualest never
// does.
#pragma once

#include "run/run.h"
#include "screen/window.h"
#include "xbase/table.h"

namespace est {

void cadasest(Run& run);
void atualest(Run& run);
void excluest(Run& run);

// One new item registered as in cadasest, from work variables a caller
// filled in (a line of a supplier's invoice: name, unit, NCM, bar code,
// purchase price), under `title`: the user types a free code (0 gives up),
// corrects the card and confirms. True when stored; the work variables
// then hold the item as stored. No label is queued.
bool cadastra_preenchido(Run& run, const char* title);

// ---- shared by the three -----------------------------------------------------

// Where the functions ask their questions (below the item card's rows).
inline constexpr int kRowTudoOk = 23;
inline constexpr int kRowEtiquetas = 24;

// The title of a maintenance screen, centred on row 1.
void maintenance_title(Run& run, const char* title);

// The short view of the stock table's current record, all in `tone`:
//   row 2  "Codigo ........ " code
//   row 3  "Produto ....... " / "Item .......... " name, "Unid. " unit
//   row 4  "Grupo ......... " group
//   row 5  "Preco de compra " purchase price
//   row 6  "Data ult. preco " its date
void show_item_summary(Run& run, const xbase::Table& estoque, screen::Tone tone);

// "Tudo OK (S/N) " in the refusal form; true only for "S" (Esc counts as
// not "S").
bool tudo_ok(Run& run);

}  // namespace est
