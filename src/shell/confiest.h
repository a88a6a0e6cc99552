// Settings and preferences: the one record of CONFIEST, loaded into the
// run's settings variables, and the three settings screens.
//
// CONFIEST holds one record; its fields and the settings variable of each
// are declared in confiest_binding().
#pragma once

#include <string>
#include <vector>

#include "run/binding.h"
#include "run/run.h"
#include "xbase/field.h"

namespace est {

inline constexpr const char* kConfiest = "CONFIEST.DBF";
inline constexpr const char* kLogo = "LOGOEMPR.JPG";

const bind::Binding& confiest_binding();
const xbase::Fields& confiest_fields();

// querconfig "Nao": load only. "Sim": load, the three screens, save, and the
// printout offer.
void confiest(Run& run);
// picnumero from qtcasasdec.
void compute_picnumero(Run& run);

struct PrintLine {
    int row, col;
    std::string text;  // Windows-1252
};
// The settings printout: 10-point lines of one page, rows and columns from 0.
std::vector<PrintLine> settings_printout(const Run& run);

// A picture name the settings accept: 1..8 letters, digits, '_' or '-'
// (anything else could name a file outside the working folder).
bool safe_picture_name(const std::string& trimmed);

}  // namespace est
