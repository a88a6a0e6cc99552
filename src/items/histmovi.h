// The movement journal HISTMOVI.DBF: one row per change of an item's
// quantity, prices or deleted mark, written in the same locked section as
// the item, so "why is this quantity what it is?" has an answer.
//
// File (a table of the working folder, made by --init and on first use):
//   MDATA T      when (the Run's clock)
//   MESTA C20    workstation (host name)
//   MFUNC C10    function: CADASTRO ATUALIZA ENTRADA SAIDA CONTAGEM EXCLUSAO
//                RESTAURA (the words of JournalFunction)
//   MREGI N10    record number of the item in ESTOQUE
//   MCODI N6     the item's code
//   MQANT N11.3  quantity before       MQMOV N13.3  change    MQDEP N11.3  after
//   MPRCA MPRVA N9.2  purchase and sale price before
//   MPRCO MPRVE N9.2  purchase and sale price after
//   MEXCA MEXCL C1    "S" when the item was deleted before / after
//   MSITU C1     "P" pending, "F" done, "A" void (the movement did not happen)
// The widths of ESTOQUE's fields, so before and after compare exactly.
//
// Protocol, under the item's record lock (a new item: under the stock
// table's append lock, its record number being the next one):
//   1. append the row as pending, with before and the expected after;
//   2. write the item;
//   3. mark the row done (a failed item write marks it void instead).
// A process that dies between 1 and 3 leaves a pending row. The next start
// (recover_journal) takes the item's lock (so the writer is gone) and
// compares: the state right after the row (the next live row of the item's
// "before", else the item now) equal to the row's after means the write
// happened (done); equal to its before means it did not (void). So the rows
// marked done always sum to the item's quantity change.
//
// Rows older than `meses_historico` months move at the monthly rollover to
// the yearly archive HMOVyyyy.DBF (same fields), see archive_journal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/decimal.h"
#include "base/status.h"
#include "run/binding.h"
#include "run/run.h"
#include "xbase/field.h"
#include "xbase/table.h"

namespace est {

inline constexpr const char* kHistmovi = "HISTMOVI.DBF";
// The yearly archive of `year`: "HMOV2024.DBF".
std::string journal_archive_name(int year);

const bind::Binding& histmovi_binding();

// Field positions, in record order: the rows of histmovi_binding().
enum HistmoviField : int {
    kMdata,
    kMesta,
    kMfunc,
    kMregi,
    kMcodi,
    kMqant,
    kMqmov,
    kMqdep,
    kMprca,
    kMprco,
    kMprva,
    kMprve,
    kMexca,
    kMexcl,
    kMsitu,
    kHistmoviFieldCount
};
const xbase::Fields& histmovi_fields();

enum class JournalFunction { Register, Update, Entry, Exit, Count, Delete, Restore };
// The word stored in MFUNC ("ENTRADA").
const char* journal_function_word(JournalFunction f);

// What the journal keeps of an item.
struct ItemState {
    base::Decimal qtde, prco, prve;
    bool excluido = false;
    bool operator==(const ItemState& o) const {
        return qtde == o.qtde && prco == o.prco && prve == o.prve && excluido == o.excluido;
    }
};
// Of the current record buffer of the stock table.
ItemState item_state(const xbase::Table& estoque);
// A register's "before": nothing.
ItemState no_item();

// Steps 1-3 of the protocol. The caller holds the item's record lock (or,
// for a new record, the stock table's append lock) and has the record it
// will write in the buffer; `write_item` writes it. An update that changes
// nothing the journal keeps writes no row. The journal's own failure comes
// back before the item is touched; once the item is written the result is
// the item's (a row left pending is completed by the next start).
base::Status journaled_write(Run& run, uint32_t recno, const base::Decimal& code, JournalFunction f,
                             const ItemState& before, const ItemState& after,
                             const std::function<base::Status()>& write_item);

// The same with the function's word given (up to 10 characters): the rows
// of a booking that names its document ("NFE0000012").
base::Status journaled_write(Run& run, uint32_t recno, const base::Decimal& code,
                             std::string_view funcao, const ItemState& before,
                             const ItemState& after,
                             const std::function<base::Status()>& write_item);

// The item write of a journaled change (`write`), followed with synced
// writes on by the stock table's sync: what the function then shows as
// done is on the disk.
base::Status item_write_through(Run& run, xbase::Table& estoque,
                                const std::function<base::Status()>& write);

// A done row written outside a system function's locked section: the
// registration of the items a new folder is made with, so that from its
// first day every item's quantity is the sum of its rows.
base::Status append_done_row(xbase::Table& journal, const base::DateTime& when,
                             const std::string& estacao, uint32_t recno, const base::Decimal& code,
                             JournalFunction f, const ItemState& before, const ItemState& after);

// Resolves every pending row whose writer is gone (its item's lock can be
// had at once); rows of a workstation still in its locked section are left.
// Then sets right what a power cut left: the journal's header count and
// rows that never reached the disk (void), and each item whose last done
// row the record does not hold (the item's write lost: the row void; a
// registration never on the disk: the row void, a torn record blanked and
// deleted; a record torn at a disk sector between the row's before and
// after: the row's quantity and prices written; a record that holds other
// values, changed by something that writes no row: left). `told`
// gets a line (Portuguese) for each repair. Returns the pending rows
// resolved. Failures go to the error handler.
int recover_journal(Run& run, std::vector<std::string>* told = nullptr);

// The record numbers (MREGI) of the rows whose function is `funcao`, done
// and still pending, in journal order: which items a booking that names
// itself reached.
struct JournalReach {
    std::vector<uint32_t> done, pending;
};
base::Result<JournalReach> journal_reach(Run& run, std::string_view funcao);

// One row as read.
struct JournalRow {
    uint32_t jrecno = 0;
    base::DateTime when;
    std::string estacao, funcao, situacao;
    uint32_t regi = 0;
    base::Decimal codi, antes, movimento, depois, prco, prve;
};
// The done rows of the item at record `recno` with code `code`, oldest
// first; Status on a read failure.
base::Result<std::vector<JournalRow>> item_history(Run& run, uint32_t recno,
                                                   const base::Decimal& code);

// Moves the live journal's leading rows dated before `cutoff` into their
// years' archives, then removes them from the live journal (exclusive use
// for the moment it takes). Safe to stop at any point: a row is never lost
// and never archived twice. Returns the rows moved.
base::Result<int> archive_journal(Run& run, const base::Date& cutoff);
// The date `months` months before `today` (the day clamped to the month).
base::Date months_before(const base::Date& today, int months);

}  // namespace est
