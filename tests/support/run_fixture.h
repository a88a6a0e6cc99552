// Test support: a working folder made by the initialiser, and a Run on it
// with a headless terminal fed by a key script, a fixed clock and the
// folder's file printers, as the program itself builds it.
#pragma once

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "run/run.h"
#include "screen/headless.h"

namespace est::testing {

// A fresh working folder under the temporary folder, removed at the end.
class TestFolder {
  public:
    explicit TestFolder(bool demo = true, bool receitas = false,
                        const std::string& today = "2026-12-22");
    ~TestFolder();
    const std::filesystem::path& dir() const { return dir_; }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    // The standard passwords --init printed (entry 1..5).
    const std::string& password(int entry) const { return passwords_[entry - 1]; }
    // Makes the folder's first file printer write grid dumps instead of PDF.
    void use_grid_printer();

  private:
    std::filesystem::path dir_;
    std::string passwords_[5];
};

struct RunOptions {
    std::string today = "2026-12-22T09:00";
    bool install_erros = true;  // the real error handler; false: errors end the run
    bool load_settings = true;  // the settings record, as start-up loads it
};

// A Run on `dir` whose terminal types `keys` (key-script text). Screens are
// dumped into `dumps` when given.
std::unique_ptr<Run> make_run(const std::filesystem::path& dir, const std::string& keys,
                              const RunOptions& options = {}, std::ostream* dumps = nullptr);

screen::HeadlessTerminal& headless(Run& run);
// The rows of the current screen joined with newlines (UTF-8).
std::string screen_text(Run& run);

}  // namespace est::testing
