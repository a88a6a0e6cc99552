#include "labels/label_tables.h"

namespace est {

const xbase::Fields& label_row_fields() {
    static const xbase::Fields k = {
        xbase::field("XCODIG", 'C', 6),  xbase::field("XNOMEP", 'C', 40),
        xbase::field("XUNIDA", 'C', 12), xbase::field("XPRECV", 'N', 9, 2),
        xbase::field("XCODBR", 'C', 13), xbase::field("WWBARRAS", 'C', 95)};
    return k;
}

}  // namespace est
