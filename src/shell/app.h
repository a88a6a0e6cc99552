// The program: what zoze1vod does with its command line.
#pragma once

#include <string>
#include <vector>

namespace est {

// Runs the program; returns the process exit status.
int run_program(const std::vector<std::string>& args);

}  // namespace est
