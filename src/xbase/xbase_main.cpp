// xbase: the table store's own command-line front end (see tool.h).
#include <cstdio>
#include <string>
#include <vector>

#include "xbase/tool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    int rc = xbase::run_xbase_tool(xbase::default_env(), args, &out, &err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return rc;
}
