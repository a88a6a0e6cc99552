/*
 * Gives a page its body rows: Letter 60 with addition 6 stays 60, and A4 gets 66.
 */
#include "reports/folha.h"

namespace est {

int page_rows(const PageSpec& p, const print::Paper& paper) {
    if (paper.same_size(print::a4())) return p.base_rows + p.a4_addition;
    return p.base_rows;
}

}  // namespace est
