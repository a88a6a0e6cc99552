// The questions of a report function on the run's screen: the screen
// procedures (telas/telas.h) and the confirmation with the printer choice
// (output/output.h) over the run's screen and printers.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "output/output.h"
#include "print/printer.h"
#include "run/run.h"
#include "telas/telas.h"

namespace est {

// "Tecle I para imprimir, C para cancelar " at (row, col), then the printer
// choice; nullopt for "C" or a cancelled choice.
inline std::optional<print::PrinterInfo> confirm_and_choose_printer(Run& run, int row,
                                                                    int col = 1) {
    return output::confirm_and_choose_printer(run.tela(), *run.printers, row, col);
}
inline int ask_copies(Run& run, int row, int col = 1) {
    return ask_copies(run.tela(), row, col);
}
inline std::string ask_highlighted(Run& run, int row, const std::vector<QuestionPart>& question,
                                   const std::string& allowed, int col = 1) {
    return ask_highlighted(run.tela(), row, question, allowed, col);
}
inline std::array<std::string, 3> ask_footnotes(Run& run, int row, int col = 1) {
    return ask_footnotes(run.tela(), row, col);
}
inline void announce_jobs(Run& run, const std::string& printer,
                          const std::vector<std::string>& jobs, int row) {
    announce_jobs(run.tela(), printer, jobs, row);
}

}  // namespace est
