// The functions the main menu runs, by their system names.
#pragma once

#include <string>

#include "run/run.h"

namespace est {

using SystemFunction = void (*)(Run&);

// The function built under `name` (as the menu table names it), or nullptr
// while it is not built yet.
SystemFunction find_function(const std::string& name);

// What a button of a function that is not built yet says.
inline constexpr const char* kNotBuilt = "Esta funcao ainda nao esta disponivel nesta versao.";

}  // namespace est
