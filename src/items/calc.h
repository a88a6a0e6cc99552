// The price procedures of the item screens. Each runs as the check of a
// field when the user leaves it, reads and changes the item work variables
// (`yeprco`, `yepclu`, `yeprve`, `yefatd`) and returns true to accept the
// field or false to refuse it (the cursor stays). The refusal messages
// belong to the screen that uses them.
//
// They draw on the item card's rows (fichaestoq.h): the profit percentage
// and the unit price. Their pauses last one second or end at a key press,
// which the pause uses up, so that key never reaches the next field.
#pragma once

#include "run/run.h"

namespace est {

// Purchase price: frees the Up arrow; refuses 0,00 or less; else CALCPrUnit.
bool CALC1(Run& run);
// Profit percentage: the sale price follows it (rounded to 2 decimals), and
// CALCPrUnit runs when that price is above 0,00. Refused only when the sale
// price would not fit its field (6 integer digits).
bool CALC2(Run& run);
// Sale price: refuses 0,00 or less; a price more than 0,01 away from what
// the profit gives sets the profit (a profit beyond its field's 9999,99 is
// held at that limit); draws the profit red below `alertalucro`, green
// otherwise; pauses; CALCPrUnit.
bool CALC3(Run& run);
// Division factor: refused below 1 when `usaefatd` is "S"; a factor of 1
// blanks the unit price area; CALCPrUnit.
bool CALCFATDIV(Run& run);
// Shows the unit price (sale price, or purchase price in the Receitas mode,
// over the factor) when `usaefatd` is "S" and the factor is above 1, with 2
// decimals or 4 when rounding to 2 would change it; then pauses.
void CALCPrUnit(Run& run);

// The unit price drawn as CALCPrUnit draws it, without the pause.
void show_unit_price(Run& run);
// The profit percentage drawn in its field in its colour.
void show_profit(Run& run);

}  // namespace est
