#include "labels/label_tables.h"

namespace est {

const xbase::Fields& label_row_fields() {
    static const xbase::Fields k = [] {
        xbase::Fields f;
        auto add = [&](const char* n, char t, uint32_t len, uint8_t dec = 0) {
            xbase::Field x;
            x.name = n;
            x.type = t;
            x.length = len;
            x.decimals = dec;
            f.push_back(x);
        };
        add("XCODIG", 'C', 6);
        add("XNOMEP", 'C', 40);
        add("XUNIDA", 'C', 12);
        add("XPRECV", 'N', 9, 2);
        add("XCODBR", 'C', 13);
        add("WWBARRAS", 'C', 95);
        return f;
    }();
    return k;
}

}  // namespace est
