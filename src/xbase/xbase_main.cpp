// xbase: the table store's own command-line front end (see tool.h).
#include <cstdio>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "xbase/mensagens.h"
#include "xbase/tool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    int rc = 0;
    if (args.size() == 1 && args[0] == "--version") {
        out = xbase::msg::versao(ZZ_VERSION);
    } else {
        // The text functions of the index files the system writes (the report
        // work copy's name orders), so they can be checked and read here too.
        xbase::FunctionRegistry functions;
        (void)functions.add("TIRAACENTO", [](std::string_view s) { return base::fold_accents(s); });
        rc = xbase::run_xbase_tool(xbase::default_env(), args, &out, &err, functions);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return rc;
}
