// zoze1vod: the stock-control program.
#include <string>
#include <vector>

#include "shell/app.h"

int main(int argc, char** argv) {
    return est::run_program(std::vector<std::string>(argv + 1, argv + argc));
}
