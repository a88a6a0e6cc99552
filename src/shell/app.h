// The program: what zoze1vod does with its command line.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "print/printer.h"
#include "shell/profile.h"

namespace est {

// Exit statuses (listed in --help and the manual page): 0 done, 1 an error,
// 2 a usage error (options, profile, working folder), 3 already running on
// this machine, 4 a --headless key script used up, 128 + N ended by signal N.
inline constexpr int kExitAlreadyRunning = 3;

// Runs the program; returns the process exit status. `build_commit`: the
// commit the program was built from, for --version.
int run_program(const std::vector<std::string>& args,
                const std::string& build_commit = "desconhecido");

// The run's printers: the profile's file printers (folders relative to the
// working folder) and, with `use_cups`, the machine's CUPS destinations.
std::unique_ptr<print::Printers> make_printers(const Profile& profile,
                                               const std::filesystem::path& dir, bool use_cups);

}  // namespace est
