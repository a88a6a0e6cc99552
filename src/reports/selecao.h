// The report selection: the form sele0est that asks for it, the procedure
// VARSELE0EST that blanks it, the selection loop every report runs, the
// summary EXPOSELECOES and the selection filter.
//
// The selection lives in the Run (`xqual*`, `executaoucancela`) and outlives
// the function that set it, until the next caller blanks it.
#pragma once

#include <string>

#include "run/run.h"
#include "screen/form.h"
#include "xbase/table.h"

namespace est {

// The titles of the running functions the form reacts to.
inline constexpr const char* kDescoperNcm = "EMISSAO DE RELACAO DE ITENS C/ CODIGOS NCM/NBS";

// VARSELE0EST: the nine selection variables to their blank values.
void VARSELE0EST(Run& run);

// The form sele0est with its starting values for this run (`descoper`,
// `usoprincipal`, today's date); pressing a button writes the selection into
// `run`. Built apart from running it so tests can look at it.
screen::Form sele0est_form(Run& run);
// Opens the form once and returns when it closes (executaoucancela tells how).
void sele0est(Run& run);

// The selection loop: sets `descoper`, blanks the selection and opens the
// form until it says "Executa" (true) or "Cancela" (false). "Anula" or a
// blank outcome opens the form again from its starting values.
bool selection_loop(Run& run, const std::string& descoper);

// EXPOSELECOES: the four summary lines (rows 3 to 6 of the active window)
// by the six switches `expordem` ... `expdataemissao`.
void EXPOSELECOES(Run& run);
inline constexpr int kSummaryFirstRow = 3;

// The report screen after the loop: clears the main screen window, centres
// "* <descoper> *" on row 1 (POSITEL14) and writes the summary with every
// switch "Sim" except `show_price` false ("Nao" for `exppreco`).
void report_screen(Run& run, bool show_price = true);
// The switches back to "Nao" (on every way out of a report function).
void release_switches(Run& run);

// The selection filter over an item record (ESTOQUE or its work copy):
// supplier when the listing is "de Fornecedor", the code range and the
// group when one was chosen; supplier and group compared in upper case.
bool passes_selection(const Run& run, const xbase::Table& item);

}  // namespace est
