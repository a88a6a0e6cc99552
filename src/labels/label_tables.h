// The label tables: the template of the label queue TEMPETIQ, the print
// table TEMPETCB and the blank-row table TEMPNULO, all with one structure
// (label_row_binding(): code, name, unit, sale price, bar code and the bar
// pattern of one label).
#pragma once

#include "run/binding.h"
#include "xbase/field.h"

namespace est {

inline constexpr const char* kTempetiq = "TEMPETIQ.DBF";
inline constexpr const char* kTempetcb = "TEMPETCB.DBF";
inline constexpr const char* kTempnulo = "TEMPNULO.DBF";

const bind::Binding& label_row_binding();
const xbase::Fields& label_row_fields();

}  // namespace est
