/*
 * Keeps the table's layout in one place: the binding lists the columns, imposto_fields hands out
 * its descriptors, and create_imposto makes a table from them. build_indgcncm then indexes such a
 * table by its code column.
 */
#include "tax/imposto.h"

#include "xbase/expr.h"
#include "xbase/reindex.h"

namespace est {

// The IBPT file's 13 columns, in its order (imposto.h tells what each holds).
const bind::Binding& imposto_binding() {
    // Built on the first call and shared afterwards. The import stores CSV field k in column k, so
    // this order must match ImpostoField and the file's columns.
    static const bind::Binding k(kImposto, {
                                               {"GCODNCM", 'C', 9},
                                               {"GEX", 'C', 2},
                                               {"GTIPO", 'C', 1},
                                               {"GDESCR", 'C', 254},
                                               {"GALIQNAC", 'N', 6, 2},
                                               {"GALIQIMP", 'N', 6, 2},
                                               {"GALIQEST", 'N', 6, 2},
                                               {"GALIQMUN", 'N', 6, 2},
                                               {"GVIGINI", 'C', 10},
                                               {"GVIGFIM", 'C', 10},
                                               {"GCHAVE", 'C', 6},
                                               {"GVERSAO", 'C', 6},
                                               {"GFONTE", 'C', 24},
                                           });
    return k;
}

const xbase::Fields& imposto_fields() {
    // Refers into the static binding, so the reference stays valid after the call.
    return imposto_binding().fields();
}

base::Result<std::unique_ptr<xbase::Table>> create_imposto(xbase::Env& env, const std::string& path,
                                                           const xbase::TableOptions& options) {
    return xbase::Table::create(env, path, imposto_fields(), options);
}

base::Status build_indgcncm(xbase::Table& table, const std::string& index_path) {
    // The key is a bare field name, so an empty function registry is enough.
    return xbase::reindex(table, index_path, kIndgcncmExpression, xbase::FunctionRegistry{});
}

}  // namespace est
