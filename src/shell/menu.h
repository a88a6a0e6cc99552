// The main menu form: every function of the system, grouped, with hover
// highlight, the password gates and "Sair" (also Esc).
#pragma once

#include "run/run.h"
#include "shell/menu_table.h"

namespace est {

// Opens the main menu; returns when the user chooses "Sair".
void main_menu(Run& run);
// What a menu button does: the gate of its entry, then its function (or the
// notice of a function not built yet).
void run_menu_entry(Run& run, const MenuEntry& entry);

}  // namespace est
