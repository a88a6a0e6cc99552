/*
 * Books an invoice into the stock table so that a run cut short can be completed later. make_plan
 * turns matched invoice lines into one row per stock item. book_nfe stores the invoice row and
 * then the plan rows, and complete enters each plan row into stock and closes the invoice. The
 * situation letters in both tables tell a later run how far the work got, and the record lock on
 * the invoice row tells whether somebody is still at it. recover_invoices voids or completes what
 * was left open, going by the stored rows; find_booking looks an invoice up by its key.
 */
#include "nfe/nfe_lancamento.h"

#include <map>
#include <memory>
#include <set>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "items/histmovi.h"
#include "items/precos.h"
#include "nfe/tabelas/nfe_tables.h"
#include "run/tables.h"

namespace est {

using base::Code;
using base::Decimal;
using base::Status;

// The three vectors are parallel: index i is the same invoice line in each, and lines past the
// shortest one are ignored. Lines of the same stock record merge into one plan item whose price is
// the summed cost over the summed quantity. With 10 units for 50.00 and 5 units for 40.00, the
// item gets 15 units at 90.00 / 15 = 6.00, not the 6.50 a mean of the two line prices would give.
NfePlan make_plan(const std::vector<NfeMatch>& ms, const std::vector<NfePreco>& precos,
                  const NfeInvoice& inv, NfeCusto custo) {
    NfePlan plan;
    struct Sum {
        // An index and not a pointer, because plan.itens grows during the loop and may move its
        // elements.
        size_t at;
        Decimal base, exata;
    };
    std::map<uint32_t, Sum> by_item;
    for (size_t i = 0; i < ms.size() && i < precos.size() && i < inv.lines.size(); ++i) {
        const NfeMatch& m = ms[i];
        const NfePreco& p = precos[i];
        // A line that is not booked or whose price has a problem adds neither quantity nor cost,
        // and its index appears in no item's linhas.
        if (!m.booked() || !p.problema.empty()) continue;
        auto it = by_item.find(m.recno);
        if (it == by_item.end()) {
            NfePlanItem item;
            item.recno = m.recno;
            item.codigo = m.codigo;
            item.qtde = Decimal::units(0, 3);
            plan.itens.push_back(item);
            it =
                by_item.emplace(m.recno, Sum{plan.itens.size() - 1, Decimal::of(0), Decimal::of(0)})
                    .first;
        }
        NfePlanItem& item = plan.itens[it->second.at];
        item.qtde = item.qtde + p.qtde;
        item.linhas.push_back(static_cast<int>(i));
        // The cost basis follows custo: the line's computed total for Aquisicao, otherwise the
        // invoice's own vprod.
        it->second.base =
            it->second.base + (custo == NfeCusto::Aquisicao ? p.total : inv.lines[i].vprod);
        // Summed apart from qtde: the division below uses this exact quantity, while qtde is what
        // goes into stock.
        it->second.exata = it->second.exata + p.qtde_exata;
    }
    // The map runs in record order, but each price goes through `at`, so the plan keeps the order
    // in which items first appear on the invoice.
    for (auto& [recno, sum] : by_item) {
        NfePlanItem& item = plan.itens[sum.at];
        auto price = Decimal::divide(sum.base, sum.exata, 2);
        // A failed division or a result that is not positive becomes 0.00, which enter_item takes
        // as "leave the item's price and its date alone".
        item.prco = price && price->sign() > 0 ? *price : Decimal::units(0, 2);
    }
    return plan;
}

namespace {

// An invoice row goes P -> B -> F, or P -> A when it is voided before its plan was complete. B is
// set only after the whole plan is on disk, so from B on the work is finished from the stored
// rows. A plan row starts at P and ends at F or X.
constexpr char kPlanning = 'P', kBooking = 'B', kBooked = 'F', kVoid = 'A';
constexpr char kMissing = 'X';  // a plan row whose item was deleted before it was booked

// An empty field reads as a blank, which matches none of the situations above.
char situation(const xbase::Table& t, int field) {
    std::string s = t.get_text(field);
    return s.empty() ? ' ' : s[0];
}

// open_nota has to come first where the invoice row decides whether the other two tables are
// needed; open does both steps at once.
struct Tables {
    std::unique_ptr<xbase::Table> nota, linha, estoque;
    bool open(Run& r) { return open_nota(r) && open_rest(r); }
    bool open_nota(Run& r) {
        nota = open_nfe_table(r, nfenota_binding());
        return nota != nullptr;
    }
    // The plan and the stock table (only when there is something to book:
    // the start-up check opens no stock index when nothing was left half done).
    bool open_rest(Run& r) {
        linha = open_nfe_table(r, nfelinha_binding());
        if (linha) {
            std::vector<std::string> set(index_set_movements().begin(),
                                         index_set_movements().end());
            estoque = open_table(r, kEstoque, set, {xbase::OpenMode::Shared, false});
        }
        // The stock table is opened only after the plan table, so a non-null estoque means both
        // are there.
        return estoque != nullptr;
    }
};

// The entry of one plan row into the stock table, as the entry function
// writes it, with the journal row naming the invoice. *gone (and nothing
// written) when the item is no longer in the table or is deleted.
Status enter_item(Run& r, xbase::Table& t, uint32_t recno, const Decimal& codigo,
                  const Decimal& qtde, const Decimal& prco, const base::Date& dtco, bool venda,
                  const std::string& word, bool* done, bool* gone) {
    // The record may have moved (a pack since the plan was made): the code decides.
    if (Status s = t.go_to(recno); !s && s.code() != Code::NotFound) return s;
    // The remembered record number counts only while it still holds a live item with the planned
    // code. If item 1234 was planned at record 40 and now sits at 37, the seek by code finds it
    // there and recno becomes 37.
    if (t.recno() != recno || t.get_decimal(kEcodi) != codigo || t.deleted()) {
        if (Status s = t.set_order(1); !s) return s;
        auto found = seek_number(t, codigo);
        if (!found) return found.status();
        if (!*found || t.deleted()) {
            // Deleted (or gone) since the preview: nothing to book it on.
            *gone = true;
            return Status::ok();
        }
        recno = t.recno();
    }
    *done = apply_item_change(r, t, recno, word, [&](xbase::Table& x) -> Status {
        // Checked again on the record being changed, before any field is set, so that the quantity
        // cannot land on another item.
        if (x.get_decimal(kEcodi) != codigo)
            return Status::error(Code::Corruption, "replace", x.path(), 0, "item changed its code");
        // Stock on hand and the entries of month 0 rise by the same amount: with 12 in stock, 5
        // entered this month and 3 on the invoice, they become 15 and 8.
        Status s = x.set_decimal(kEqtde, x.get_decimal(kEqtde) + qtde);
        if (s) s = x.set_decimal(kEent0, x.get_decimal(kEent0) + qtde);
        if (!s || prco.sign() <= 0) return s;
        s = x.set_decimal(kEprco, prco);
        if (s) s = x.set_date(kEdtco, dtco);
        if (s && venda) {
            const Decimal sale = sale_from_profit(prco, x.get_decimal(kEpclu));
            // A sale price that is not positive or is above 999999.99 is skipped without failing
            // the entry. An unchanged price is skipped too, so its date keeps telling when the
            // price last changed.
            if (sale.sign() > 0 && sale <= Decimal::units(99999999, 2) &&
                sale != x.get_decimal(kEprve)) {
                s = x.set_decimal(kEprve, sale);
                if (s) s = x.set_date(kEdtve, r.clock->today());
            }
        }
        return s;
    });
    return Status::ok();
}

// Steps 3 and 4 for invoice row `n`, whose record lock the caller holds.
// `fresh`: nothing of it was booked yet (no need to ask the journal).
bool complete(Run& r, Tables& t, uint32_t n, bool fresh) {
    // This word, made from the invoice's row number, goes with each stock entry and is what a
    // later pass searches the journal for.
    const std::string word = nfe_journal_word(n);
    // Stock record numbers already entered for this invoice. Their plan rows are only marked,
    // since entering them again would add the quantity twice.
    std::set<uint32_t> done;
    if (!fresh) {
        bool clear = true;
        if (!r.attempt("LOCATE HISTMOVI", [&]() -> Status {
                auto reach = journal_reach(r, word);
                if (!reach) return reach.status();
                done = std::set<uint32_t>(reach->done.begin(), reach->done.end());
                clear = reach->pending.empty();
                return Status::ok();
            }))
            return false;
        // While an entry is undecided it is unknown whether its quantity reached the stock. Giving
        // up here leaves the invoice at B for a later pass.
        if (!clear) return false;  // a row the journal's recovery has not decided yet
    }
    std::vector<uint32_t> rows;  // the plan rows still pending
    int64_t planned = 0;         // all the plan's rows
    int64_t missing_before = 0;  // rows found without their item by an earlier pass
    if (!r.attempt("LOCATE NFELINHA", [&]() -> Status {
            // Cleared on each try, because the step can be run again after an error and would
            // otherwise count rows twice.
            rows.clear();
            planned = 0;
            missing_before = 0;
            return t.linha->scan(
                [&](const xbase::Table& x) {
                    return x.get_decimal(nfelinha::kLnota) == Decimal::of(n);
                },
                [&](xbase::Table& x) {
                    ++planned;
                    const char c = situation(x, nfelinha::kLsitu);
                    if (c == kPlanning) rows.push_back(x.recno());
                    if (c == kMissing) ++missing_before;
                    return Status::ok();
                });
        }))
        return false;
    int64_t missing = 0;  // rows whose item was deleted meanwhile
    for (uint32_t row : rows) {
        bool ok = true;
        if (!r.attempt("REPLACE NFELINHA", [&]() -> Status {
                if (Status s = t.linha->go_to(row); !s) return s;
                const uint32_t regi =
                    static_cast<uint32_t>(t.linha->get_decimal(nfelinha::kLregi).whole());
                const Decimal codigo = t.linha->get_decimal(nfelinha::kLcodi);
                bool gone = false;
                // Covers a run that stopped between the stock entry and the marking of the plan
                // row: the row still says P, but the journal shows the entry, so only the mark is
                // written.
                if (!done.count(regi)) {
                    bool entered = false;
                    if (Status s = enter_item(
                            r, *t.estoque, regi, codigo, t.linha->get_decimal(nfelinha::kLqtde),
                            t.linha->get_decimal(nfelinha::kLprco),
                            t.linha->get_date(nfelinha::kLdtco),
                            t.linha->get_text(nfelinha::kLvend) == "S", word, &entered, &gone);
                        !s)
                        return s;
                    // The entry was not made although the item exists. The row stays P and the
                    // pass ends, so the invoice is not closed with an item left out.
                    if (!entered && !gone) {
                        ok = false;
                        return Status::ok();
                    }
                    // Remembered at once: if marking the row below fails and the step is tried
                    // again, the stock is not raised a second time.
                    if (entered) done.insert(regi);
                }
                if (gone) ++missing;
                if (Status s = t.linha->go_to(row); !s) return s;
                if (Status s = t.linha->set_text(nfelinha::kLsitu,
                                                 std::string(1, gone ? kMissing : kBooked));
                    !s)
                    return s;
                return t.linha->write();
            }))
            return false;
        if (!ok) return false;
    }
    // Reached only when no pending row stopped the pass. Once F is written, book_nfe answers
    // JaRegistrada for this key.
    return r.attempt("REPLACE NFENOTA", [&]() -> Status {
        Status s = t.nota->go_to(n);
        if (s) s = t.nota->set_text(nfenota::kNsitu, std::string(1, kBooked));
        if (s) s = t.nota->set_datetime(nfenota::kNdata, r.clock->now());
        // Items really entered: with 5 planned rows, 1 found missing by an earlier pass and 1 in
        // this one, the count is 3.
        if (s) s = t.nota->set_int(nfenota::kNiten, planned - missing - missing_before);
        if (s) s = t.nota->write();
        if (s) s = t.nota->sync();
        return s;
    });
}

// The live rows of `chave` that count (being planned, booked, done).
std::vector<uint32_t> rows_of_key(xbase::Table& nota, const std::string& chave, Status* s) {
    // On a failed scan the rows gathered so far are still returned, so callers must test *s before
    // using them.
    std::vector<uint32_t> out;
    *s = nota.scan(
        [&](const xbase::Table& x) {
            const char c = situation(x, nfenota::kNsitu);
            return x.get_text(nfenota::kNchav) == chave && c != kVoid;
        },
        [&](xbase::Table& x) {
            out.push_back(x.recno());
            return Status::ok();
        });
    return out;
}

// With no retry time a held record fails at once instead of making the user wait; the table's own
// retry time is put back afterwards. Any failure to lock counts as held.
bool try_lock(xbase::Table& t, uint32_t n) {
    const int64_t keep = t.retry_ms();
    t.set_retry_ms(0);
    const bool got = t.lock_record(n).is_ok();
    t.set_retry_ms(keep);
    return got;
}

}  // namespace

// Returns with `como` telling what happened: already booked, in progress elsewhere, an earlier run
// concluded, or booked now. The invoice row stays locked from the moment it is taken until the
// work ends, which is how other workstations know it is alive.
NfeLancamento book_nfe(Run& r, const NfeInvoice& inv, const NfePlan& plan) {
    NfeLancamento out;
    Tables t;
    if (!t.open(r)) return out;
    uint32_t n = 0;
    bool interrupted = false;
    bool stop = false;
    if (!r.attempt("APPEND NFENOTA", [&]() -> Status {
            // The append lock spans both the search for the key and the new row, so two
            // workstations cannot both find the key absent and each add it.
            if (Status s = t.nota->lock_append(); !s) return s;
            Status s;
            for (uint32_t row : rows_of_key(*t.nota, inv.chave, &s)) {
                if (!s) break;
                // Also fills `out`, so a refusal can tell the user when, where and in which row
                // the invoice was found.
                auto read_row = [&]() -> char {
                    out.quando = t.nota->get_datetime(nfenota::kNdata);
                    out.onde = std::string(base::rtrim(t.nota->get_text(nfenota::kNesta)));
                    out.nota = row;
                    return situation(*t.nota, nfenota::kNsitu);
                };
                if (s = t.nota->go_to(row); !s) break;
                if (read_row() == kBooked) {
                    out.como = NfeLancado::JaRegistrada;
                    stop = true;
                    break;
                }
                if (!try_lock(*t.nota, row)) {
                    out.como = NfeLancado::EmAndamento;
                    stop = true;
                    break;
                }
                // Its state under the lock: the workstation that held it may
                // have finished (or a recovery voided it) since it was read.
                if (s = t.nota->go_to(row); !s) {
                    (void)t.nota->unlock_record(row);
                    break;
                }
                const char c = read_row();
                if (c == kBooked) {
                    (void)t.nota->unlock_record(row);
                    out.como = NfeLancado::JaRegistrada;
                    stop = true;
                    break;
                }
                if (c == kVoid) {
                    (void)t.nota->unlock_record(row);
                    continue;
                }
                if (c == kPlanning) {  // nothing was booked: void it and begin again
                    s = t.nota->set_text(nfenota::kNsitu, std::string(1, kVoid));
                    if (s) s = t.nota->write();
                    (void)t.nota->unlock_record(row);
                    if (!s) break;
                    continue;
                }
                // An invoice at B with nobody holding it: the run that started it stopped halfway.
                // Its lock is kept for the completion below.
                n = row;
                interrupted = true;
                break;
            }
            if (s && !stop && !interrupted) {
                t.nota->new_record();
                s = t.nota->set_text(nfenota::kNchav, inv.chave);
                if (s) s = t.nota->set_text(nfenota::kNemit, inv.emitente());
                if (s) s = t.nota->set_text(nfenota::kNnome, inv.emit_nome.substr(0, 60));
                if (s) s = t.nota->set_text(nfenota::kNseri, inv.serie.substr(0, 3));
                if (s) s = t.nota->set_text(nfenota::kNnume, inv.nnf.substr(0, 9));
                if (s) s = t.nota->set_date(nfenota::kNdemi, inv.emissao);
                if (s) s = t.nota->set_decimal(nfenota::kNvnf, inv.vnf);
                // The starting time for now; complete replaces it with the time the booking was
                // closed.
                if (s) s = t.nota->set_datetime(nfenota::kNdata, r.clock->now());
                if (s) s = t.nota->set_text(nfenota::kNesta, r.state.estacao);
                if (s) s = t.nota->set_int(nfenota::kNlinh, static_cast<int64_t>(inv.lines.size()));
                if (s) s = t.nota->set_int(nfenota::kNiten, 0);
                if (s) s = t.nota->set_text(nfenota::kNsitu, std::string(1, kPlanning));
                if (s) s = t.nota->write();
                if (s) {
                    n = t.nota->recno();
                    // Taken before the append lock goes, so no recovery ever
                    // takes a booking at work for an interrupted one.
                    s = t.nota->lock_record(n);
                }
            }
            (void)t.nota->unlock_append();
            return s;
        }))
        return out;
    if (stop) return out;
    out.nota = n;
    out.quando = r.clock->now();
    out.onde = r.state.estacao;
    if (interrupted) {
        // Runs before complete, which refuses to go on while journal entries of this invoice are
        // pending. The completion works from the stored plan rows; the `plan` passed in is not
        // used here.
        recover_journal(r);
        out.como = complete(r, t, n, false) ? NfeLancado::Concluido : NfeLancado::Falhou;
        (void)t.nota->unlock_record(n);
        if (out.como == NfeLancado::Concluido) r.state.haatualizacao = "Sim";
        return out;
    }
    // Stored in each plan row, so a completion started in the other mode still treats the sale
    // price as this run decided.
    const bool venda = !r.receitas_mode();
    bool planned = r.attempt("APPEND NFELINHA", [&]() -> Status {
        for (const NfePlanItem& item : plan.itens) {
            t.linha->new_record();
            Status s = t.linha->set_int(nfelinha::kLnota, n);
            if (s) s = t.linha->set_int(nfelinha::kLregi, item.recno);
            if (s) s = t.linha->set_decimal(nfelinha::kLcodi, item.codigo);
            if (s) s = t.linha->set_decimal(nfelinha::kLqtde, item.qtde);
            if (s) s = t.linha->set_decimal(nfelinha::kLprco, item.prco);
            if (s) s = t.linha->set_date(nfelinha::kLdtco, inv.emissao);
            if (s) s = t.linha->set_text(nfelinha::kLvend, venda ? "S" : "N");
            if (s) s = t.linha->set_text(nfelinha::kLsitu, std::string(1, kPlanning));
            if (s) s = t.linha->write();
            if (!s) return s;
        }
        // The plan must be on disk before the invoice says B. In the other order a power cut could
        // leave a B invoice with rows missing, and it would be completed without them.
        if (Status s = t.linha->sync(); !s) return s;
        Status s = t.nota->go_to(n);
        if (s) s = t.nota->set_text(nfenota::kNsitu, std::string(1, kBooking));
        if (s) s = t.nota->write();
        if (s) s = t.nota->sync();
        return s;
    });
    // A plan left half written is voided by the recovery (the invoice still
    // "P"), and its rows are never booked.
    if (planned && complete(r, t, n, true)) {
        out.como = NfeLancado::Feito;
        r.state.haatualizacao = "Sim";
    }
    (void)t.nota->unlock_record(n);
    return out;
}

// Returns how many invoices were voided or completed. Those locked by a workstation, and those
// complete could not finish, are not counted and stay as they are.
int recover_invoices(Run& r) {
    if (!r.env->exists(r.file(kNfenota).string())) return 0;
    Tables t;
    if (!t.open_nota(r)) return 0;
    std::vector<uint32_t> to_complete;
    int resolved = 0;
    r.attempt("LOCATE NFENOTA", [&]() -> Status {
        // A repeated try starts by giving back the locks taken by the one before it.
        for (uint32_t n : to_complete) (void)t.nota->unlock_record(n);
        to_complete.clear();
        if (Status s = t.nota->lock_append(); !s) return s;
        std::vector<uint32_t> open_rows;
        Status s = t.nota->scan(
            [&](const xbase::Table& x) {
                const char c = situation(x, nfenota::kNsitu);
                return c == kPlanning || c == kBooking;
            },
            [&](xbase::Table& x) {
                open_rows.push_back(x.recno());
                return Status::ok();
            });
        for (uint32_t n : open_rows) {
            if (!s) break;
            if (!try_lock(*t.nota, n)) continue;  // its workstation is at work
            s = t.nota->go_to(n);
            // Judged by its state under the lock: another workstation may
            // have finished or voided it since the scan read it.
            const char c = s ? situation(*t.nota, nfenota::kNsitu) : ' ';
            if (c == kPlanning) {
                s = t.nota->set_text(nfenota::kNsitu, std::string(1, kVoid));
                if (s) s = t.nota->write();
                if (s) ++resolved;
                (void)t.nota->unlock_record(n);
            } else if (c == kBooking) {
                // Stays locked after the append lock is released, so that a book_nfe for the same
                // key meanwhile answers EmAndamento.
                to_complete.push_back(n);
            } else {
                (void)t.nota->unlock_record(n);
            }
        }
        (void)t.nota->unlock_append();
        return s;
    });
    // Without the plan and stock tables nothing can be completed: the locks are given back and the
    // invoices stay at B.
    if (!to_complete.empty() && !t.open_rest(r)) {
        for (uint32_t n : to_complete) (void)t.nota->unlock_record(n);
        return resolved;
    }
    for (uint32_t n : to_complete) {
        if (complete(r, t, n, false)) {
            ++resolved;
            r.state.haatualizacao = "Sim";
        }
        (void)t.nota->unlock_record(n);
    }
    return resolved;
}

// Reads without locking, so the situation may be that of a booking still at work. A finished row
// wins over others of the same key; with none finished, the last one read is returned. Voided rows
// are not considered.
bool find_booking(Run& r, const std::string& chave, NfeRegistro& out) {
    if (!r.env->exists(r.file(kNfenota).string())) return false;
    auto nota = open_nfe_table(r, nfenota_binding());
    if (!nota) return false;
    bool found = false;
    r.attempt("LOCATE NFENOTA", [&]() -> Status {
        found = false;
        Status s;
        for (uint32_t row : rows_of_key(*nota, chave, &s)) {
            if (!s || !(s = nota->go_to(row))) break;
            out.nota = row;
            out.situacao = nota->get_text(nfenota::kNsitu);
            out.quando = nota->get_datetime(nfenota::kNdata);
            out.onde = std::string(base::rtrim(nota->get_text(nfenota::kNesta)));
            found = true;
            if (out.situacao == "F") break;
        }
        return s;
    });
    return found;
}

}  // namespace est
