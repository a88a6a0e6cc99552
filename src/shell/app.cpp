#include "shell/app.h"

#include <iostream>

#include "shell/options.h"
#include "run/run.h"

namespace est {

int run_program(const std::vector<std::string>& args) {
    ParsedOptions parsed = parse_options(args);
    if (!parsed.error.empty()) {
        std::cerr << "zoze1vod: " << parsed.error << "\n\n" << usage_text();
        return 2;
    }
    const Options& o = parsed.options;
    if (o.help) {
        std::cout << usage_text();
        return 0;
    }
    if (o.version) {
        std::cout << "zoze1vod versao 12.50\n";
        return 0;
    }
    if (!o.init_dir.empty()) {
        std::cerr << "zoze1vod: --init is not yet available in this build\n";
        return 1;
    }
    if (o.set_password != 0) {
        std::cerr << "zoze1vod: --set-password is not yet available in this build\n";
        return 1;
    }
    std::cerr << "zoze1vod: the program shell is not yet available in this build\n";
    return 1;
}

}  // namespace est
