// importax: loads the IBPT's tax-rate file IBPTAX.CSV of the working folder
// into the tax table IMPOSTO and its index INDGCNCM.
//
// The new table and index are built beside the old ones under temporary
// names, checked, and only then renamed over them, so a bad line, a full
// disk or a killed process leaves the table the shop had; a bad line is
// reported with its number and what is wrong with it.
#pragma once

#include <cstdint>
#include <string>

#include "run/run.h"

namespace est {

inline constexpr const char* kIbptaxCsv = "IBPTAX.CSV";

void importax(Run& run);

// The load itself, without the screens: reads IBPTAX.CSV and replaces
// IMPOSTO and INDGCNCM with its rows. The caller holds nothing of IMPOSTO;
// the load takes it for exclusive use.
struct TaxLoad {
    // NotAFile: IBPTAX.CSV is a pipe, a device, a folder or a link out of
    // the working folder; refused before IMPOSTO is taken (`reason` says it).
    enum class Result { Loaded, InUse, BadLine, NotAFile, Failed } result = Result::Failed;
    uint32_t rows = 0;         // Loaded: rows now in IMPOSTO
    size_t longer_lines = 0;   // Loaded: lines with fields after the 13th (ignored)
    size_t shorter_lines = 0;  // Loaded: lines with fewer than 13 fields (the rest empty)
    size_t bad_line = 0;       // BadLine: the file's line and why
    std::string reason;
};
// Failures of the disk go to the error handler (retry runs the load again);
// Failed when it said continue.
TaxLoad load_tax_table(Run& run);

}  // namespace est
