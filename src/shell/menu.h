// The main menu form: every function of the system, grouped, with hover
// highlight, the password gates and "Sair" (also Esc).
#pragma once

#include "run/run.h"
#include "shell/functions.h"
#include "shell/menu_table.h"

namespace est {

// Opens the main menu; returns when the user chooses "Sair".
void main_menu(Run& run);
// What a menu button does: the gate of its entry, then its function (or the
// notice of a function not built yet).
void run_menu_entry(Run& run, const MenuEntry& entry);
// Runs the system function `f` (named `name`). Exact arithmetic past its
// range (base::Decimal throws std::overflow_error) abandons the function
// where it stands: the windows it opened close and the overflow goes to the
// error handler as a failure of `name`. The tables it had open close on the
// way out, so its record and table locks go with them; a value too wide for
// its field never gets this far (the table refuses it as a Status).
void run_system_function(Run& run, SystemFunction f, const std::string& name);

}  // namespace est
