// Test helpers for the bar-code encoders: patterns as modules, and the two
// outside programs the tests compare with (zint, an independent encoder, and
// zbarimg, a decoder).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace probe {

// A bar pattern as modules, '1' for a dark module and '0' for a light one;
// nullopt if it holds a byte that is not a pattern letter.
std::optional<std::string> modules(const std::string& pattern);

// Bars and spaces as a run of element widths, alternating from a bar; a
// pattern that does not begin with a bar gives a leading width 0.
std::vector<int> element_widths(const std::string& modules);

// Widths as 'N' (the narrowest of them) and 'W' (anything wider).
std::string narrow_wide(const std::vector<int>& widths);

// `s` without its trailing '0's: zint pads its dump to whole hex digits and
// our patterns end with a gap, so trailing light modules carry nothing.
std::string without_trailing_light(std::string s);

struct Ran {
    int exit_code = -1;  // -1 when the program could not be started or died by a signal
    std::string out;     // its standard output
};
// Runs `argv` (searched on PATH) without a shell; standard error is dropped.
Ran run(const std::vector<std::string>& argv);

// zint's modules for `data` in symbology `type` (a zint -b name), or nullopt
// when zint refuses the data or cannot be run.
std::optional<std::string> zint_modules(const std::string& type, const std::string& data);

// A fresh temporary folder, removed with everything in it on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace probe
