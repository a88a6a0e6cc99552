/*
 * Finds a column by comparing names one after another, folding only ASCII letters; when names
 * repeat apart from case, the first one in the list wins.
 */
#include "xbase/field.h"

namespace xbase {

int find_field(const Fields& fields, std::string_view name) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string& f = fields[i].name;
        if (f.size() != name.size()) continue;
        bool same = true;
        for (size_t k = 0; same && k < f.size(); ++k) same = lower(f[k]) == lower(name[k]);
        if (same) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace xbase
