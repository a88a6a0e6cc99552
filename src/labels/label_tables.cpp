/*
 * Builds the row structure shared by the label tables once, on the first call, and keeps it for
 * the life of the program; the field list is taken from that same binding, so the two always
 * agree.
 */
#include "labels/label_tables.h"

namespace est {

const bind::Binding& label_row_binding() {
    static const bind::Binding k(kTempetiq, {
                                                {"XCODIG", 'C', 6},
                                                {"XNOMEP", 'C', 40},
                                                {"XUNIDA", 'C', 12},
                                                {"XPRECV", 'N', 9, 2},
                                                {"XCODBR", 'C', 13},
                                                {"WWBARRAS", 'C', 95},
                                            });
    return k;
}

const xbase::Fields& label_row_fields() {
    return label_row_binding().fields();
}

}  // namespace est
