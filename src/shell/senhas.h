// Access passwords: the gate of the five password entries, the prompts for
// the standard and the alternative password, and the password definition.
//
// Stored form (the password table NEWPWEST, five records, one per entry):
// the numeric fields SA1..SA10 are kept and written as 0; the alternative
// password is held as an Argon2id hash in the added field SAHASH. A record
// whose SAHASH is blank but whose SA fields hold the old coded form (codes
// times base + position) is still read, with the factor base of the
// installation profile, and is rewritten as a hash the first time that
// password is accepted or redefined. Standard passwords live as hashes in the
// installation profile. In memory, `novasen1`..`novasen5` hold the stored
// form: " " (none), a hash, or the decoded old form until it is rewritten.
#pragma once

#include <string>

#include "run/run.h"

namespace est {

inline constexpr const char* kPasswordTable = "NEWPWEST.DBF";

// The gate for entry n (1..5): sets acesso, nsenha, informe, qsenha, reads the
// entry's alternative password and asks what the entry needs. True when
// acesso is still "Sim".
bool password_gate(Run& run, int entry);

// Entry nsenha's alternative password into novasen<n>; false (novasen<n>
// unchanged) when the password table could not be read.
bool LENOVASEN(Run& run);
void SENHA(Run& run);      // the standard password prompt (entry 1: refusal ends the program)
void SENHANOV(Run& run);   // the alternative password prompt
void GRNOVASEN(Run& run);  // the password definition function

// The in-memory variable of entry n (novasen1 .. novasen5).
std::string& novasen(Run& run, int entry);

}  // namespace est
