// The label type picker and the first-position pickers of the sheet stocks.
//
// Each is a modal dialog form without title bar (its title is kept as the
// form's name only); it closes only through one of its buttons, and a choice
// closes it at once. The pictures of the stocks are JPEG files in the
// working folder; the character screen shows a picture as a framed box with
// its name, and where a file is missing it draws the stock's grid of labels
// instead.
#pragma once

#include "run/run.h"
#include "screen/form.h"

namespace est {

// opcetiq4: sets qualetiq ("S", "A", "J", "7", "P", "8", or "0" for
// "Cancelar") and, for a stock, etiqext; "Cancelar" leaves etiqext as it was.
void opcetiq4(Run& run);
// The position pickers: each sets posprimetiq to the clicked position.
void etijtset(Run& run);  // type "J": 4 x 4
void etiptset(Run& run);  // type "P": 5 x 13, row numbers beside the rows
void etif5160(Run& run);  // type "8": 3 x 10, row numbers, hover highlight of N..30

// The forms themselves (their handlers write into `run`), for the
// functions above and for tests that look at a form's controls.
screen::Form opcetiq4_form(Run& run);
screen::Form etijtset_form(Run& run);
screen::Form etiptset_form(Run& run);
screen::Form etif5160_form(Run& run);

}  // namespace est
