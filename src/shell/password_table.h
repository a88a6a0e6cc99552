// The password table NEWPWEST: five records, SA1..SA10 (old coded form,
// written as 0) and SAHASH (the Argon2id hash of the alternative password).
#pragma once

#include <optional>
#include <string>

#include "run/binding.h"
#include "run/run.h"
#include "xbase/field.h"

namespace est {

const bind::Binding& password_table_binding();
const xbase::Fields& password_table_fields();
// Entry n's alternative password in its stored form: " " when none, the
// hash, or the decoded old form (not yet rewritten). Nothing when the table
// could not be read (the error handler said continue): the caller must not
// take that for "no password".
std::optional<std::string> read_alternative_password(Run& run, int entry);
// Stores a hash for entry n ("" deletes the alternative password): SA1..SA10
// become 0 and SAHASH the hash. False when the error handler said continue.
bool write_alternative_password(Run& run, int entry, const std::string& hash);

}  // namespace est
