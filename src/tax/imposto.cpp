#include "tax/imposto.h"

#include "xbase/expr.h"
#include "xbase/reindex.h"

namespace est {

namespace {
xbase::Fields make_fields() {
    struct F {
        const char* name;
        char type;
        uint32_t len;
        uint8_t dec;
    };
    static constexpr F kDefs[] = {
        {"GCODNCM", 'C', 9, 0},  {"GEX", 'C', 2, 0},      {"GTIPO", 'C', 1, 0},
        {"GDESCR", 'C', 254, 0}, {"GALIQNAC", 'N', 6, 2}, {"GALIQIMP", 'N', 6, 2},
        {"GALIQEST", 'N', 6, 2}, {"GALIQMUN", 'N', 6, 2}, {"GVIGINI", 'C', 10, 0},
        {"GVIGFIM", 'C', 10, 0}, {"GCHAVE", 'C', 6, 0},   {"GVERSAO", 'C', 6, 0},
        {"GFONTE", 'C', 24, 0},
    };
    xbase::Fields out;
    uint32_t off = 1;
    for (const F& d : kDefs) {
        xbase::Field f = xbase::field(d.name, d.type, d.len, d.dec);
        f.offset = off;
        off += d.len;
        out.push_back(f);
    }
    return out;
}
}  // namespace

const xbase::Fields& imposto_fields() {
    static const xbase::Fields kFields = make_fields();  // immutable after first use
    return kFields;
}

base::Result<std::unique_ptr<xbase::Table>> create_imposto(xbase::Env& env, const std::string& path,
                                                           const xbase::TableOptions& options) {
    return xbase::Table::create(env, path, imposto_fields(), options);
}

base::Status build_indgcncm(xbase::Table& table, const std::string& index_path) {
    return xbase::reindex(table, index_path, kIndgcncmExpression, xbase::FunctionRegistry{});
}

}  // namespace est
