// etiquest: the menu function "Imprimir Etiquetas de itens de Estoque".
#pragma once

#include "run/run.h"

namespace est {

void etiquest(Run& run);

}  // namespace est
