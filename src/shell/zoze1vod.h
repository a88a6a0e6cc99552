// The main program: start-up, the entry screen loop, the monthly control
// check and the exit step.
#pragma once

#include <string>

#include "run/binding.h"
#include "run/run.h"
#include "shell/profile.h"

namespace est {

inline constexpr const char* kControlTemplate = "ESMMAAAA.DBF";
// The month's control file: one record, REMANEJOU stamped when the month's
// rollover is done. Each month's file is a copy of the template.
const bind::Binding& control_binding();

// Puts the installation profile into the run (start-up step 10 included:
// usasenha1..4 "N", usasenha5 "S") and computes the centring columns.
void apply_profile(Run& run, const Profile& profile);
// "ES" + month (2 digits) + year (4 digits): the month's control file name
// without extension.
std::string control_file_name(const base::Date& today);
// The monthly control check of each way into the menu.
void monthly_control_check(Run& run);
// The exit step: in the Receitas mode, the recipes link (CONFIREC's priority,
// the recalculation by `recalcreceita` when items changed, the ingredient list).
void exit_step(Run& run);
// Start-up steps from the windows to the entry screen loop; returns when
// the user leaves from the entry screen. `run_function`: go straight into
// that menu function once (see --run).
void zoze1vod(Run& run, const std::string& run_function = {});

}  // namespace est
