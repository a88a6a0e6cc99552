/*
 * Moves stock items between the ESTOQUE table and the item work variables, and writes changes
 * under lock together with a journal row. One binding ties each field to its variable, and
 * reading, blanking and writing all go through it. LEREGESTOQ keeps a snapshot of what it read
 * with the record number; a later GRREGESTOQ compares against it to find the fields changed here.
 * Existing records are written through change_item, new ones are appended in GRREGESTOQ itself.
 * The index lists are picked by set from the folder's declaration.
 */
#include "items/estoque.h"

#include <algorithm>

#include "items/histmovi.h"
#include "run/folder.h"

namespace est {

namespace {
using base::Decimal;
}  // namespace

// Quantities keep three decimals in the file whatever `qtcasasdec` shows.
const bind::Binding& estoque_binding() {
    // The rows must stand in the order of EstoqueField, because fields are addressed by position,
    // such as kEcodi and kEfatd. The numbers are width and decimals: EQTDE with 11 and 3 has room
    // for a sign, six digits, the point and three decimals, so -999999.999 just fits.
    static const bind::Binding k(  // immutable after first use
        kEstoque, {
                      {"ESTAT", 'C', 1, 0, bind::item<&Run::Item::yestat>},
                      {"ECODI", 'N', 6, 0, bind::item<&Run::Item::yecodi>},
                      {"ECODB", 'C', 13, 0, bind::item<&Run::Item::yecodb>},
                      {"ENOME", 'C', 40, 0, bind::item<&Run::Item::yenome>},
                      {"EUNID", 'C', 12, 0, bind::item<&Run::Item::yeunid>},
                      {"EGRUP", 'C', 5, 0, bind::item<&Run::Item::yegrup>},
                      {"EFATD", 'N', 4, 0, bind::item<&Run::Item::yefatd>},
                      {"EPESO", 'N', 9, 3, bind::item<&Run::Item::yepeso>},
                      {"EVOLU", 'N', 9, 3, bind::item<&Run::Item::yevolu>},
                      {"ECOMP", 'N', 9, 3, bind::item<&Run::Item::yecomp>},
                      {"EAREA", 'N', 9, 3, bind::item<&Run::Item::yearea>},
                      {"EFORC", 'N', 10, 0, bind::item<&Run::Item::yeforc>},
                      {"EFORN", 'C', 18, 0, bind::item<&Run::Item::yeforn>},
                      {"EREFF", 'C', 13, 0, bind::item<&Run::Item::yereff>},
                      {"EPRCO", 'N', 9, 2, bind::item<&Run::Item::yeprco>},
                      {"EDTCO", 'D', 8, 0, bind::item<&Run::Item::yedtco>},
                      {"EPCLU", 'N', 8, 2, bind::item<&Run::Item::yepclu>},
                      {"EPRVE", 'N', 9, 2, bind::item<&Run::Item::yeprve>},
                      {"EDTVE", 'D', 8, 0, bind::item<&Run::Item::yedtve>},
                      {"EPCMD", 'N', 6, 2, bind::item<&Run::Item::yepcmd>},
                      {"EPCVD", 'N', 6, 2, bind::item<&Run::Item::yepcvd>},
                      {"ENOMR", 'C', 25, 0, bind::item<&Run::Item::yenomr>},
                      {"ECNCM", 'C', 9, 0, bind::item<&Run::Item::yecncm>},
                      {"ESTRI", 'C', 3, 0, bind::item<&Run::Item::yestri>},
                      {"EATRI", 'N', 5, 1, bind::item<&Run::Item::yeatri>},
                      {"ERTRI", 'N', 6, 2, bind::item<&Run::Item::yertri>},
                      {"EOBSE", 'C', 60, 0, bind::item<&Run::Item::yeobse>},
                      {"EQTDE", 'N', 11, 3, bind::item<&Run::Item::yeqtde>},
                      {"EEMIN", 'N', 11, 3, bind::item<&Run::Item::yeemin>},
                      {"EENT0", 'N', 11, 3, bind::item<&Run::Item::yeent0>},
                      {"ESAI0", 'N', 11, 3, bind::item<&Run::Item::yesai0>},
                      {"EENT1", 'N', 11, 3, bind::item<&Run::Item::yeent1>},
                      {"ESAI1", 'N', 11, 3, bind::item<&Run::Item::yesai1>},
                      {"EENT2", 'N', 11, 3, bind::item<&Run::Item::yeent2>},
                      {"ESAI2", 'N', 11, 3, bind::item<&Run::Item::yesai2>},
                      {"EENT3", 'N', 11, 3, bind::item<&Run::Item::yeent3>},
                      {"ESAI3", 'N', 11, 3, bind::item<&Run::Item::yesai3>},
                  });
    return k;
}

const xbase::Fields& estoque_fields() {
    return estoque_binding().fields();
}

namespace {

// The index files of ESTOQUE in `set`, from the folder's declaration.
std::vector<const char*> estoque_set(unsigned set) {
    // `sets` is a bit mask, so one index file can belong to several sets. The order of the
    // declaration is kept, and since the first file of a set governs the order of the table,
    // moving rows there can change it.
    std::vector<const char*> v;
    for (const folder::IndexKind& i : folder::table(kEstoque).indexes)
        if (i.sets & set) v.push_back(i.file);
    return v;
}

}  // namespace

const std::vector<IndexDef>& estoque_indexes() {
    static const std::vector<IndexDef> kIdx = [] {
        std::vector<IndexDef> v;
        for (const folder::IndexKind& i : folder::table(kEstoque).indexes)
            if (i.sets & folder::kSetReindex) v.push_back({i.file, i.expression});
        return v;
    }();
    return kIdx;
}

const std::vector<const char*>& index_set_maintenance() {
    static const std::vector<const char*> k = estoque_set(folder::kSetMaintenance);
    return k;
}

const std::vector<const char*>& index_set_movements() {
    static const std::vector<const char*> k = estoque_set(folder::kSetMovements);
    return k;
}

void LIMPAVARESTOQ(Run& r) {
    estoque_binding().blank(r);
}

}  // namespace est

namespace est {

namespace {

using base::Status;

// ESTOQUE is our own table: its fields stand where the binding puts them.
const bind::Layout& own_layout() {
    static const bind::Layout k = estoque_binding().own();
    return k;
}

// Tells whether the snapshot belongs to this record. Number 0 means a new record, which has
// nothing to compare with, and a snapshot of another item would make the merge keep or overwrite
// the wrong fields.
bool read_this(const Run& r, uint32_t recno) {
    return recno != 0 && r.item.estoque_lido_recno == recno &&
           r.item.estoque_lido.size() == static_cast<size_t>(kEstoqueFieldCount);
}

}  // namespace

// The factor is corrected before the snapshot is taken, so a stored 0 is remembered as 1 and does
// not look like a change made by the user. merge_work_variables relies on this and repairs the
// stored value itself.
void LEREGESTOQ(Run& r, const xbase::Table& t) {
    estoque_binding().read(r, t, own_layout());
    if (r.item.yefatd.sign() <= 0) r.item.yefatd = Decimal::of(1);
    estoque_binding().snapshot(r, r.item.estoque_lido);
    r.item.estoque_lido_recno = t.recno();
}

// Example: LEREGESTOQ read quantity 10, another workstation has since stored 7, and the user
// changed just the price. The quantity still equals the snapshot, so 7 stays and the price is
// written. If both changed the same field, the value from here wins. An error stops the loop with
// the buffer partly set, so the caller must not write it then.
Status merge_work_variables(const Run& r, xbase::Table& t, std::initializer_list<int> leave) {
    const bind::Binding& b = estoque_binding();
    const bool merge = read_this(r, t.recno());
    for (int i = 0; i < kEstoqueFieldCount; ++i) {
        if (std::find(leave.begin(), leave.end(), i) != leave.end()) continue;
        if (!merge || !b.unchanged(r, i, r.item.estoque_lido)) {
            // Reached for an unchanged factor: the work variable may hold 1 while the file still
            // holds 0 or less.
            if (Status s = b.write_field(r, t, own_layout(), i); !s) return s;
        } else if (i == kEfatd && t.get_decimal(kEfatd).sign() <= 0) {
            if (Status s = t.set_decimal(kEfatd, Decimal::of(1)); !s) return s;
        }
    }
    return Status::ok();
}

namespace {
// Common body of both apply_item_change forms; What is the journal function or its word. `change`
// can run again when the error handler repeats the attempt, so it must not rely on running once.
template <class What>
bool change_item(Run& r, xbase::Table& t, uint32_t recno, What what,
                 const std::function<Status(xbase::Table&)>& change) {
    return r.attempt("REPLACE ESTOQUE", [&]() -> Status {
        // A failed lock returns at once, as there is nothing to release. From here on errors are
        // carried in s, so that the unlock below is reached.
        if (Status s = t.lock_record(recno); !s) return s;
        Status s = t.go_to(recno);
        if (s && t.recno() != recno)
            s = Status::error(base::Code::NotFound, "replace", t.path(), 0,
                              "record " + std::to_string(recno) + " is not in the table");
        // Taken before `change` alters the buffer; the journal row needs the state on both sides
        // of the change.
        const ItemState before = item_state(t);
        if (s) s = change(t);
        if (s)
            s = journaled_write(r, recno, t.get_decimal(kEcodi), what, before, item_state(t), [&] {
                return item_write_through(r, t, [&] { return t.write(); });
            });
        (void)t.unlock_record(recno);
        return s;
    });
}
}  // namespace

bool apply_item_change(Run& r, xbase::Table& t, uint32_t recno, JournalFunction what,
                       const std::function<Status(xbase::Table&)>& change) {
    return change_item(r, t, recno, what, change);
}

bool apply_item_change(Run& r, xbase::Table& t, uint32_t recno, std::string_view funcao,
                       const std::function<Status(xbase::Table&)>& change) {
    return change_item(r, t, recno, funcao, change);
}

bool GRREGESTOQ(Run& r, xbase::Table& t) {
    bool ok;
    if (t.recno() == 0) {
        ok = r.attempt("APPEND ESTOQUE", [&]() -> Status {
            // The new record's number is known, for its journal row, while
            // nobody else can append.
            const bool held = t.append_locked();
            // The append lock is taken here, and released below, just when the caller does not
            // hold it already; a caller's own lock stays in place.
            if (!held)
                if (Status s = t.lock_append(); !s) return s;
            Status s = estoque_binding().write(r, t, own_layout());
            auto count = t.record_count();
            if (s && !count) s = count.status();
            if (s)
                s = journaled_write(r, *count + 1, r.item.yecodi, JournalFunction::Register,
                                    no_item(), item_state(t), [&] {
                                        return item_write_through(r, t, [&] { return t.write(); });
                                    });
            if (!held) (void)t.unlock_append();
            return s;
        });
    } else {
        uint32_t n = t.recno();
        ok = apply_item_change(r, t, n, JournalFunction::Update,
                               [&](xbase::Table& tt) { return merge_work_variables(r, tt); });
    }
    // Takes in what the merge kept from other workstations and renews the snapshot, so a second
    // GRREGESTOQ compares with the record as now stored. After a failure the work variables keep
    // what the user entered.
    if (ok) LEREGESTOQ(r, t);
    return ok;
}

}  // namespace est
