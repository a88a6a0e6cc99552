// The stock table ESTOQUE: its item record, its six index files and the
// procedures that move a record to and from the item work variables.
//
// The fields, their widths and the work variable of each are declared once,
// in estoque_binding() (estoque.cpp); the capacities are the item card's
// masks, and a numeric field holds sign, digits, point and decimals.
// Quantities keep three decimals in the file whatever `qtcasasdec` shows,
// so changing that setting never loses digits.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "items/histmovi.h"
#include "run/binding.h"
#include "run/run.h"
#include "xbase/field.h"
#include "xbase/table.h"

namespace est {

inline constexpr const char* kEstoque = "ESTOQUE.DBF";

// The table's fields, each with its item work variable.
const bind::Binding& estoque_binding();
// Field descriptors in record order (offsets filled in).
const xbase::Fields& estoque_fields();

// Field positions, in record order (the order LEREGESTOQ and GRREGESTOQ
// go through): the rows of estoque_binding().
enum EstoqueField : int {
    kEstat,
    kEcodi,
    kEcodb,
    kEnome,
    kEunid,
    kEgrup,
    kEfatd,
    kEpeso,
    kEvolu,
    kEcomp,
    kEarea,
    kEforc,
    kEforn,
    kEreff,
    kEprco,
    kEdtco,
    kEpclu,
    kEprve,
    kEdtve,
    kEpcmd,
    kEpcvd,
    kEnomr,
    kEcncm,
    kEstri,
    kEatri,
    kErtri,
    kEobse,
    kEqtde,
    kEemin,
    kEent0,
    kEsai0,
    kEent1,
    kEsai1,
    kEent2,
    kEsai2,
    kEent3,
    kEsai3,
    kEstoqueFieldCount
};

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
// It also remembers these values and the record number, so that
// GRREGESTOQ can tell which fields this workstation changed.
void LEREGESTOQ(Run& run, const xbase::Table& estoque);

// GRREGESTOQ: the item work variables into the current record, every field
// in record order.
//  - A new record (after new_record(): recno 0) gets every field and is
//    appended under the table's append lock.
//  - An existing record is written under its record lock after reading it
//    again (apply_item_change): a field whose work variable still holds what
//    LEREGESTOQ read from this record keeps what is stored now, so a change
//    another workstation made meanwhile is not lost; the fields this
//    workstation changed are written. A stored factor of 0 or less becomes 1.
//    Without a LEREGESTOQ of this record every field is written.
// Either way the change goes into the movement journal (histmovi.h) in the
// same locked section: a register, or an update when the quantity or a
// price changed.
// After the write the work variables hold the record as stored (LEREGESTOQ
// of it). Failures go to the error handler; false when it said continue.
// The caller must not hold the record's lock itself (it is released here).
bool GRREGESTOQ(Run& run, xbase::Table& estoque);

// The no-lost-update primitive: locks record `recno` (retried for the
// run's retry time), makes it current and reads it again from the file,
// lets `change` set fields of the buffer from the stored values (a movement
// adds to the stored quantity rather than writing a stale one), writes it
// with its movement journal row (function `what`, see histmovi.h) and
// unlocks. Repeated through the error handler on failure; false when it
// said continue. The record stays current afterwards.
bool apply_item_change(Run& run, xbase::Table& estoque, uint32_t recno, JournalFunction what,
                       const std::function<base::Status(xbase::Table&)>& change);

// The same with the journal row's function word given (histmovi.h).
bool apply_item_change(Run& run, xbase::Table& estoque, uint32_t recno, std::string_view funcao,
                       const std::function<base::Status(xbase::Table&)>& change);
// Inside a change: sets in the buffer every field whose work variable
// differs from what LEREGESTOQ read from this record (every field when the
// record was not read by LEREGESTOQ), except the fields in `leave`, which
// the caller sets itself; a stored factor of 0 or less becomes 1.
base::Status merge_work_variables(const Run& run, xbase::Table& estoque,
                                  std::initializer_list<int> leave = {});

}  // namespace est
