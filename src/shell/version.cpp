// The program's version and the commit it was built from.
#include "build_commit.h"
#include "run/mensagens.h"
#include "shell/options.h"

namespace est {

std::string version_text() {
    return msg::versao(ZZ_VERSION, ZZ_BUILD_COMMIT);
}

}  // namespace est
