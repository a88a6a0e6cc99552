// The main menu's functions: caption, group, the function's name, the
// password entry that guards it (0: none). The menu form and `--run NAME`
// both work from this table.
#pragma once

#include <span>
#include <string>

namespace est {

struct MenuEntry {
    const char* caption;   // UTF-8 source text; shown through W()
    const char* group;     // "" for the buttons outside the three groups
    const char* function;  // the system's name: "cadasest", "GRNOVASEN", ...
    int gate;              // password entry asked first, 0 for none
};

std::span<const MenuEntry> menu_entries();
// The entry whose function is `name` (ASCII case ignored), or nullptr.
const MenuEntry* find_menu_entry(const std::string& name);

}  // namespace est
