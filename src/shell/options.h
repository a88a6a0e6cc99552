// Command-line options of zoze1vod.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/date.h"

namespace est {

struct Options {
    std::string dir;                      // --dir: the working folder (default ".")
    std::string init_dir;                 // --init DIR: make a new working folder
    bool demo = false;                    // --demo: with sample data (with --init)
    bool receitas = false;                // --receitas: a bakery installation (with --init)
    bool headless = false;                // --headless: in-memory screen fed by --keys
    std::string keys;                     // --keys FILE: key script for --headless
    std::string screens;                  // --screens FILE: screens written at each wait
    bool window = false;                  // --window: the screens in a desktop window
    std::optional<base::DateTime> today;  // --today: fixed clock
    std::string run_function;             // --run NAME: start in that menu function
    int set_password = 0;                 // --set-password N (1..5)
    std::string backup_dir;               // --backup DIR: archive the working folder DIR
    std::string backup_to;                // --to FILE: the archive (with --backup)
    std::string verify_file;              // --verify FILE: check an archive
    std::string restore_file;             // --restore FILE DIR: restore an archive ...
    std::string restore_dir;              // ... into a new or empty folder
    std::string check_dir;                // --conferir DIR: check a working folder
    bool version = false;
    bool help = false;
};

struct ParsedOptions {
    Options options;
    std::string error;  // empty when the command line was understood
};

// The options as getopt_long takes them: "--dir X" and "--dir=X", an
// unambiguous abbreviation of a long name, "-h". getopt's place in the
// command line is the C library's own, so one thread parses at a time.
ParsedOptions parse_options(const std::vector<std::string>& args);
// The --help text.
std::string usage_text();
// The names --run takes, a line each with what the function opens.
std::string run_function_list();
// "zoze1vod versão 12.50 (commit ...)" and a newline.
std::string version_text(const std::string& build_commit);

}  // namespace est
