// zoze1vod --init DIR: a new working folder with every table, index file and
// label layout of the system and the installation profile; --demo fills it
// with a demo shop (or, with --receitas, a bakery with recipes).
#pragma once

#include <ostream>
#include <string>

#include "xbase/io.h"

namespace est {

struct InitOptions {
    bool demo = false;
    bool receitas = false;
};

// Creates the folder, its tables through `env` (the Run's, whose clock's
// today dates the tables and the demo data); prints the generated standard
// passwords once on `out`. Returns "" or a message saying what went wrong.
std::string init_working_folder(xbase::Env& env, const std::string& dir, const InitOptions& options,
                                std::ostream& out);

}  // namespace est
