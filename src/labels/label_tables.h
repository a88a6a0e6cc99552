// The label tables: the template of the label queue TEMPETIQ, the print
// table TEMPETCB and the blank-row table TEMPNULO, all with one structure:
//   XCODIG C6  XNOMEP C40  XUNIDA C12  XPRECV N9.2  XCODBR C13  WWBARRAS C95
#pragma once

#include "xbase/field.h"

namespace est {

inline constexpr const char* kTempetiq = "TEMPETIQ.DBF";
inline constexpr const char* kTempetcb = "TEMPETCB.DBF";
inline constexpr const char* kTempnulo = "TEMPNULO.DBF";

const xbase::Fields& label_row_fields();

}  // namespace est
