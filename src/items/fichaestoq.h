// The item card FICHAESTOQ: the one screen on which an item's data are
// shown and, when registering or updating, entered. It draws the item work
// variables on the main screen window, shows or hides fields by the
// installation profile and the settings, and in the editing modes takes the
// user through the fields with their checks. It never writes the table.
//
// What the card shows, and the item sheet prints, is described once as
// rows in items/card_rows.h.
//
// Layout (rows and columns of the main screen window; the caller's title
// stands on row 0 or 1, its own prompts on rows 21 and below):
//   row  2  Codigo ........  | Codigo Barras .
//   row  3  Produto/Item ... | Unid.
//   row  4  Grupo .........  | Fator p/divisao
//   row  5  Peso (KG) .....  | Comprimento (M)
//   row  6  Volume (L) ....  | Area (M2) .....
//   row  7  Fornecedor ....  | Ref. fornecedor
//   row  8  Preco de compra    % lucro   | Preco de venda
//   row  9  Data ult. preco  | Data ult. preco
//   row 10  % max. desconto    % com.vend. | Preco unitario
//   row 11  Nome Resumido    | Codigo NCM/NBS
//   row 12  Sit.Tributaria     Aliq.ICMS (%)   Reducao ICMS (%)
//   row 14  Observacoes ...
//   rows 17-20  quantity, minimum stock, entries and exits of the month,
//               and beside them the history of months -1 to -3.
// Labels stand at columns 1 and 50, their values at 17 and 66 (the item
// sheet's columns); the profit at 30/39, the commission at 28/40.
#pragma once

#include <string>

#include "run/run.h"
#include "screen/field.h"
#include "xbase/table.h"

namespace est {

namespace card {
inline constexpr int kRowCode = 2, kRowName = 3, kRowGroup = 4, kRowWeight = 5, kRowVolume = 6,
                     kRowSupplier = 7, kRowPrice = 8, kRowDates = 9, kRowDiscount = 10,
                     kRowShort = 11, kRowTax = 12, kRowObs = 14, kRowQty = 17, kRowMin = 18,
                     kRowEnt = 19, kRowSai = 20;
inline constexpr int kLabel1 = 1, kValue1 = 17, kLabel2 = 50, kValue2 = 66;
inline constexpr int kProfitLabel = 30, kProfitValue = 39;
inline constexpr int kCommLabel = 28, kCommValue = 40;
inline constexpr int kUnitLabel = 50, kUnitValue = 66;
inline constexpr int kTaxRateLabel = 27, kTaxRateValue = 41, kTaxCutLabel = 55, kTaxCutValue = 72;
// The month history: its heading, then months -1, -2 and -3 side by side.
inline constexpr int kHistoryCol = 40, kHistory1 = 45, kHistory2 = 57, kHistory3 = 69;
// Where the card's refusal messages and its bar-code notice go.
inline constexpr int kMessageRow = 22;
}  // namespace card

// Edit masks of the item fields.
screen::Mask price_mask();                   // 6 integer digits, 2 decimals, thousands separator
screen::Mask profit_mask();                  // 4 integer digits, 2 decimals, signed
screen::Mask percent_mask();                 // 3 integer digits, 2 decimals (discount, commission)
screen::Mask measure_mask();                 // 5 integer digits, 3 decimals
screen::Mask quantity_mask(const Run& run);  // `picnumero`, signed

// "Produto ....... " or "Item .......... " by `usaproditem`.
std::string item_label(const Run& run);

// FICHAESTOQ by `mododados`: "Cadastra" and "Atualiza" edit, "Mostra",
// "Entrada" and "Contagem" only draw. Before the call: the work variables
// filled (LEREGESTOQ, or LIMPAVARESTOQ with the new code in `yecodi`), the
// table open with INDECODI first and, when editing, INDECODB among its
// indexes. After it: the work variables hold what was entered, `picnumero`
// is set, the table's order is INDECODI and its current record is the first
// record with code `yecodi` (end of file for a new code).
void FICHAESTOQ(Run& run, xbase::Table& estoque);

// True when another item (another code) has the bar code in `yecodb`: the
// card's message "Codigo ja utilizado:" names it and waits for a key.
// Registration asks again under the append lock, so two workstations typing
// one new bar code cannot both store it.
bool barcode_refused(Run& run, xbase::Table& estoque);

// Draws the card's labels and values as the display modes show them.
void draw_card(Run& run);

}  // namespace est
