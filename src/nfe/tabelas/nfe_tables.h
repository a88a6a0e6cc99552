// The tables of goods received from the supplier's NF-e, in the working
// folder beside ESTOQUE, each declared once as a binding (field-only rows:
// the module sets each field itself).
//
// NFEPROD.DBF: what a supplier's product is here, remembered from every
// choice made on an invoice of that supplier.
//   PEMIT C14   the supplier's CNPJ (or CPF) digits
//   PCPRO C60   the supplier's product code (cProd)
//   PCODI N6    our item's code; 0: the line is skipped
//   PFATR N12.4 units of our item in one of the supplier's units (uCom)
//   PDATA T     when the choice was made
// One live row per PEMIT+PCPRO; a new choice rewrites it.
//
// NFENOTA.DBF: one row per booking of an invoice.
//   NCHAV C44 access key   NEMIT C14 supplier   NNOME C60 supplier's name
//   NSERI C3  NNUME C9     NDEMI D issue date   NVNF N15.2 invoice total
//   NDATA T   when the booking began (then: when it ended)
//   NESTA C20 workstation  NLINH N4 the invoice's lines   NITEN N4 items booked
//   NSITU C1  "P" being planned, "B" planned and being booked, "F" booked,
//             "A" void (stopped while planning: nothing was booked)
//
// NFELINHA.DBF: the plan of a booking, one row per item (the invoice's
// lines of one item summed), written in full before any item is touched.
//   LNOTA N10 record number of the invoice's NFENOTA row
//   LREGI N10 the item's record number in ESTOQUE   LCODI N6 its code
//   LQTDE N13.3 quantity received   LPRCO N9.2 new purchase price (0: kept)
//   LDTCO D   its date (the invoice's issue date)
//   LVEND C1  "S": the sale price follows the profit rule from the new price
//   LSITU C1  "P" pending, "F" booked, "X" not booked: the item was deleted
//             (or is gone) between the preview and the booking
//
// Protocol (one invoice, NFENOTA's append lock serialising the start):
//   1. under the append lock: no live row of the key in "F", "P" or "B"
//      (a "P"/"B" row whose record lock is free is an interrupted booking:
//      completed, not begun again); append the row as "P" and take its
//      record lock, held to the end;
//   2. append the plan rows, sync; mark the invoice "B", sync;
//   3. each plan row: the item's entry written with its movement journal
//      row (function "NFE" + the invoice's record number, 7 digits), then
//      the plan row marked "F";
//   4. the invoice marked "F" with the time it ended.
// After a crash (recover_invoices, at start-up after the movement journal's
// recovery, and on a rerun of the same invoice): "P" becomes "A"; for "B",
// a pending plan row whose item the journal shows done under the invoice's
// function is marked "F", the others are booked; then the invoice "F". So
// every plan row is booked exactly once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "run/binding.h"
#include "run/run.h"
#include "xbase/table.h"

namespace est {

inline constexpr const char* kNfeprod = "NFEPROD.DBF";
inline constexpr const char* kNfenota = "NFENOTA.DBF";
inline constexpr const char* kNfelinha = "NFELINHA.DBF";

const bind::Binding& nfeprod_binding();
const bind::Binding& nfenota_binding();
const bind::Binding& nfelinha_binding();

namespace nfeprod {
enum : int { kPemit, kPcpro, kPcodi, kPfatr, kPdata };
}
namespace nfenota {
enum : int {
    kNchav,
    kNemit,
    kNnome,
    kNseri,
    kNnume,
    kNdemi,
    kNvnf,
    kNdata,
    kNesta,
    kNlinh,
    kNiten,
    kNsitu
};
}
namespace nfelinha {
enum : int { kLnota, kLregi, kLcodi, kLqtde, kLprco, kLdtco, kLvend, kLsitu };
}

// Opens one of the three (made when missing; a file of that name that is
// not ours is Corruption). Through the error handler; nullptr when it said
// continue.
std::unique_ptr<xbase::Table> open_nfe_table(Run& run, const bind::Binding& b);

// The movement journal's function word of the booking of NFENOTA row `n`.
std::string nfe_journal_word(uint32_t nota_recno);

// For the item history: the invoice a journal row's function word names
// ("NF-e 777 FORNECEDOR LTDA"), "" when the word is no booking of an
// invoice or its row cannot be read.
std::string nfe_document_of(Run& run, std::string_view funcao);

}  // namespace est
