// The tax table IMPOSTO and its index file INDGCNCM.
//
// IMPOSTO holds the IBPT's tax-rate table as published (one row per line of
// the file, in the order of the file, the heading line included). Its
// columns are the file's 13 columns in order:
//   GCODNCM C9    NCM (goods, 8 digits) or NBS/LC 116 (services) code
//   GEX     C2    the "ex" exception number, blank for the code's main line
//   GTIPO   C1    0 NCM, 1 NBS, 2 LC 116
//   GDESCR  C254  description (the file's may reach 450 bytes; the rest is
//                 cut, nothing reads it)
//   GALIQNAC N6.2 federal percentage, domestic products and services
//   GALIQIMP N6.2 federal percentage, imported products and services
//   GALIQEST N6.2 state percentage
//   GALIQMUN N6.2 municipal percentage
//   GVIGINI C10   valid from (dd/mm/yyyy, as the file has it)
//   GVIGFIM C10   valid until
//   GCHAVE  C6    the table's key
//   GVERSAO C6    the table's version ("24.1.A")
//   GFONTE  C24   the table's source
// The NCM/NBS list reads GCODNCM, GALIQNAC and GALIQIMP; the rest is kept
// as the file has it.
//
// INDGCNCM is keyed on GCODNCM; equal codes keep record order, which is the
// order of the file, so the first line of a code is the first entry.
#pragma once

#include <memory>
#include <string>

#include "base/status.h"
#include "run/binding.h"
#include "xbase/field.h"
#include "xbase/io.h"
#include "xbase/table.h"

namespace est {

inline constexpr const char* kImposto = "IMPOSTO.DBF";
inline constexpr const char* kIndgcncm = "INDGCNCM";
inline constexpr const char* kIndgcncmExpression = "GCODNCM";

// Field positions, in record order.
enum ImpostoField : int {
    kGcodncm,
    kGex,
    kGtipo,
    kGdescr,
    kGaliqnac,
    kGaliqimp,
    kGaliqest,
    kGaliqmun,
    kGvigini,
    kGvigfim,
    kGchave,
    kGversao,
    kGfonte,
    kImpostoFieldCount
};

// The rows of the table (the ImpostoField positions), and their field
// descriptors in record order (offsets filled in).
const bind::Binding& imposto_binding();
const xbase::Fields& imposto_fields();

// Creates an empty IMPOSTO at `path` (any name: the import builds its new
// table under a temporary one) and opens it with `options`.
base::Result<std::unique_ptr<xbase::Table>> create_imposto(xbase::Env& env, const std::string& path,
                                                           const xbase::TableOptions& options);

// Builds the INDGCNCM index file at `index_path` over every record of
// `table` (open for exclusive use), through the table's Env.
base::Status build_indgcncm(xbase::Table& table, const std::string& index_path);

}  // namespace est
