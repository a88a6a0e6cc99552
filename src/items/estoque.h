// The stock table ESTOQUE: its item record, its six index files and the
// procedures that move a record to and from the item work variables.
//
// Stored widths (the capacities are the item card's masks; a numeric field
// holds sign, digits, point and decimals):
//   ESTAT C1  ECODI N6  ECODB C13  ENOME C40  EUNID C12  EGRUP C5  EFATD N4
//   EPESO EVOLU ECOMP EAREA N9.3  EFORC N10  EFORN C18  EREFF C13
//   EPRCO N9.2  EDTCO D  EPCLU N8.2  EPRVE N9.2  EDTVE D  EPCMD EPCVD N6.2
//   ENOMR C25  ECNCM C9  ESTRI C3  EATRI N5.1  ERTRI N6.2  EOBSE C60
//   EQTDE EEMIN EENT0 ESAI0 EENT1 ESAI1 EENT2 ESAI2 EENT3 ESAI3 N11.3
// Quantities keep three decimals in the file whatever `qtcasasdec` shows,
// so changing that setting never loses digits.
#pragma once

#include <string>
#include <vector>

#include "run/run.h"
#include "xbase/field.h"
#include "xbase/table.h"

namespace est {

inline constexpr const char* kEstoque = "ESTOQUE.DBF";

// Field descriptors in record order (offsets filled in).
const xbase::Fields& estoque_fields();

struct IndexDef {
    const char* file;        // "INDECODI"
    const char* expression;  // "ECODI"
};
// The six index files with their keys, in the order reindexing builds them.
const std::vector<IndexDef>& estoque_indexes();
// The index sets the item functions open; the first governs the order.
const std::vector<const char*>& index_set_maintenance();  // register, update, delete/restore
const std::vector<const char*>& index_set_movements();    // entries/exits, count, view, rollover

// LIMPAVARESTOQ: every item work variable to its blank value.
void LIMPAVARESTOQ(Run& run);
// LEREGESTOQ: the current record of the stock table into the item work
// variables; a factor of 0 or less is read as 1.
void LEREGESTOQ(Run& run, const xbase::Table& estoque);

}  // namespace est
