/*
 * Turns a system function's name into the C++ function that runs it. find_function folds the
 * requested name to upper case, looks it up in a table built on the first call and hands back a
 * plain pointer, which the caller then runs with its Run. A function that needs something set
 * beforehand goes into the table through a small adapter of the same signature.
 */
#include "shell/functions.h"

#include <map>

#include "base/cp1252.h"
#include "items/manutencao.h"
#include "items/verifest.h"
#include "movements/contaest.h"
#include "movements/ensaiest.h"
#include "movements/indexest.h"
#include "movements/remanest.h"
#include "nfe/nfeest.h"
#include "reports/etiquest.h"
#include "reports/formcest.h"
#include "reports/formuest.h"
#include "reports/lisprest.h"
#include "reports/rel01est.h"
#include "reports/relesest.h"
#include "reports/relexest.h"
#include "reports/relfoest.h"
#include "reports/relmiest.h"
#include "reports/relqtest.h"
#include "reports/veralest.h"
#include "shell/confiest.h"
#include "shell/senhas.h"
#include "tax/importax.h"
#include "tax/reltxest.h"

namespace est {

namespace {
void confiest_screens(Run& r) {
    r.settings.querconfig = "Sim";
    confiest(r);
}

// Keys must be in upper case, because only the requested name is folded. The casts on INDEXEST and
// REMANEST select the form that takes just a Run, which an overloaded name needs here.
const std::map<std::string, SystemFunction>& table() {
    // One entry a line, in name order, so that each function adds its own line.
    // clang-format off
    static const std::map<std::string, SystemFunction> kFunctions = {
        {"ATUALEST", atualest},
        {"CADASEST", cadasest},
        {"CONFIEST", confiest_screens},
        {"CONTAEST", contaest},
        {"ENSAIEST", ensaiest},
        {"ETIQUEST", etiquest},
        {"EXCLUEST", excluest},
        {"FORMCEST", formcest},
        {"FORMUEST", formuest},
        {"GRNOVASEN", GRNOVASEN},
        {"IMPORTAX", importax},
        {"INDEXEST", static_cast<SystemFunction>(indexest)},
        {"LISPREST", lisprest},
        {"NFEEST", nfeest},
        {"REL01EST", rel01est},
        {"RELESEST", relesest},
        {"RELEXEST", relexest},
        {"RELFOEST", relfoest},
        {"RELMIEST", relmiest},
        {"RELQTEST", relqtest},
        {"RELTXEST", reltxest},
        {"REMANEST", static_cast<SystemFunction>(remanest)},
        {"VERALEST", veralest},
        {"VERIFEST", verifest},
    };
    // clang-format on
    return kFunctions;
}
}  // namespace

SystemFunction find_function(const std::string& name) {
    auto it = table().find(base::upper_ascii(name));
    // run_menu_entry tests for nullptr before it calls.
    return it == table().end() ? nullptr : it->second;
}

}  // namespace est
