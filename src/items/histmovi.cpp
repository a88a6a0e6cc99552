#include "items/histmovi.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "run/files.h"
#include "run/folder.h"
#include "run/tables.h"
#include "xbase/dbf_format.h"

namespace est {

namespace {

using base::Code;
using base::Decimal;
using base::Status;

// The situation steers every reader: recovery looks only at pending rows, item_history returns
// only done ones, and archiving stops at the first live pending row but moves void rows along with
// the done.
constexpr char kPending = 'P', kDone = 'F', kVoid = 'A';

bool is_journal(const xbase::Table& t) {
    return histmovi_binding().is_layout_of(t);
}

// Opens the journal `name`, making it when missing (a workstation that finds
// it made meanwhile by another opens that one).
base::Result<std::unique_ptr<xbase::Table>> open_journal_file(Run& r, const std::string& name,
                                                              xbase::OpenMode mode) {
    const std::string path = r.file(name).string();
    xbase::Env& env = *r.env;
    if (!env.exists(path)) {
        // InvalidArgument is let through because another workstation may have made the file after
        // the exists check; the open below then decides whether it is usable. Other failures end
        // here.
        auto made = xbase::Table::create(env, path, histmovi_fields(), table_options(r));
        if (!made && made.status().code() != Code::InvalidArgument) return made.status();
    }
    auto opened = xbase::Table::open(env, path, table_options(r, {mode, false}));
    if (!opened) return opened.status();
    // A table with other fields must be refused before use, since the positions above would read
    // and overwrite whatever stands there.
    if (!is_journal(**opened))
        return Status::error(Code::Corruption, "open", path, 0, "not a movement journal");
    return opened;
}

// A field of a whole record's bytes, as stored.
std::string_view raw_of(const xbase::Table& t, std::string_view rec, int i) {
    const xbase::Field& f = t.fields()[static_cast<size_t>(i)];
    // A record too short to hold the field gives an empty view instead of reading past its end;
    // number_of then yields zero and situation_of a blank, which is neither pending nor done.
    if (rec.size() < f.offset + f.length) return {};
    return rec.substr(f.offset, f.length);
}
Decimal number_of(const xbase::Table& t, std::string_view rec, int i) {
    return Decimal::parse_field(raw_of(t, rec, i)).value_or(Decimal());
}
char situation_of(const xbase::Table& t, std::string_view rec) {
    std::string_view s = raw_of(t, rec, kMsitu);
    return s.empty() ? ' ' : s[0];
}

// What a row says about its item, copied out as values so that it stays usable after the journal
// moves to other records.
struct Evidence {
    uint32_t regi = 0;
    Decimal codi;
    ItemState before, after;
    bool is_register = false;
};
Evidence evidence_of(const xbase::Table& t, std::string_view rec) {
    Evidence e;
    // A missing or negative record number becomes 0, which recover_journal skips and decide treats
    // as an item that does not exist.
    e.regi = static_cast<uint32_t>(std::max<int64_t>(0, number_of(t, rec, kMregi).whole()));
    e.codi = number_of(t, rec, kMcodi);
    e.before = {number_of(t, rec, kMqant), number_of(t, rec, kMprca), number_of(t, rec, kMprva),
                raw_of(t, rec, kMexca) == "S"};
    e.after = {number_of(t, rec, kMqdep), number_of(t, rec, kMprco), number_of(t, rec, kMprve),
               raw_of(t, rec, kMexcl) == "S"};
    // MFUNC is stored padded to its width, so the blanks go before the comparison. Registers are
    // told apart because their record may never have been appended.
    e.is_register =
        base::rtrim(raw_of(t, rec, kMfunc)) == journal_function_word(JournalFunction::Register);
    return e;
}

Status fill_row(xbase::Table& t, const base::DateTime& when, const std::string& estacao,
                uint32_t recno, const Decimal& code, std::string_view funcao,
                const ItemState& before, const ItemState& after) {
    Status s = t.set_datetime(kMdata, when);
    if (s) s = t.set_text(kMesta, estacao);
    if (s) s = t.set_text(kMfunc, funcao);
    if (s) s = t.set_int(kMregi, recno);
    if (s) s = t.set_decimal(kMcodi, code);
    if (s) s = t.set_decimal(kMqant, before.qtde);
    if (s) s = t.set_decimal(kMqmov, after.qtde - before.qtde);
    if (s) s = t.set_decimal(kMqdep, after.qtde);
    if (s) s = t.set_decimal(kMprca, before.prco);
    if (s) s = t.set_decimal(kMprco, after.prco);
    if (s) s = t.set_decimal(kMprva, before.prve);
    if (s) s = t.set_decimal(kMprve, after.prve);
    if (s) s = t.set_text(kMexca, before.excluido ? "S" : "N");
    if (s) s = t.set_text(kMexcl, after.excluido ? "S" : "N");
    if (s) s = t.set_text(kMsitu, std::string(1, kPending));
    return s;
}

// Decides one pending row whose item lock is held: done when the state
// right after it is its after, void when it is its before (or when a new
// item it announced was never appended).
char decide(xbase::Table& j, uint32_t jrecno, const Evidence& p, xbase::Table& estoque,
            Status* failed) {
    std::optional<ItemState> next;
    *failed = j.for_each_record([&](uint32_t n, std::string_view rec) {
        if (next || n <= jrecno || rec.empty() || rec[0] == xbase::kDeletedMark)
            return Status::ok();
        Evidence e = evidence_of(j, rec);
        if (e.regi == p.regi) next = e.before;
        return Status::ok();
    });
    if (!*failed) return kPending;
    if (!next) {
        auto count = estoque.record_count();
        if (!count) {
            *failed = count.status();
            return kPending;
        }
        if (p.regi == 0 || p.regi > *count) return kVoid;  // the new item never reached the file
        if (Status s = estoque.go_to_torn(p.regi); !s) {
            *failed = s;
            return kPending;
        }
        // A torn record: done, and the check of done rows that follows sets
        // the record right from the row.
        if (xbase::torn_field(estoque.header(), estoque.record()) >= 0) return kDone;
        if (p.is_register && estoque.get_decimal(kEcodi) != p.codi) return kVoid;
        next = item_state(estoque);
    }
    if (*next == p.after) return kDone;
    return kVoid;  // its before, or a state no row explains: never count it
}

}  // namespace

std::string journal_archive_name(int year) {
    char b[16];
    std::snprintf(b, sizeof b, "HMOV%04d.DBF", year);
    return b;
}

// Field-only rows: the journal's writer sets each field itself.
const bind::Binding& histmovi_binding() {
    // Built once and shared by creation and the layout check, so a change here makes existing
    // journals fail is_journal.
    static const bind::Binding k(kHistmovi, {
                                                {"MDATA", 'T', 8},
                                                {"MESTA", 'C', 20},
                                                {"MFUNC", 'C', 10},
                                                {"MREGI", 'N', 10},
                                                {"MCODI", 'N', 6},
                                                {"MQANT", 'N', 11, 3},
                                                {"MQMOV", 'N', 13, 3},
                                                {"MQDEP", 'N', 11, 3},
                                                {"MPRCA", 'N', 9, 2},
                                                {"MPRCO", 'N', 9, 2},
                                                {"MPRVA", 'N', 9, 2},
                                                {"MPRVE", 'N', 9, 2},
                                                {"MEXCA", 'C', 1},
                                                {"MEXCL", 'C', 1},
                                                {"MSITU", 'C', 1},
                                            });
    return k;
}

const xbase::Fields& histmovi_fields() {
    return histmovi_binding().fields();
}

// The words are stored data: evidence_of recognises a registration by comparing with them, so
// changing one would leave the rows already written unrecognised. They must also fit the ten
// characters of MFUNC.
const char* journal_function_word(JournalFunction f) {
    switch (f) {
        case JournalFunction::Register:
            return "CADASTRO";
        case JournalFunction::Update:
            return "ATUALIZA";
        case JournalFunction::Entry:
            return "ENTRADA";
        case JournalFunction::Exit:
            return "SAIDA";
        case JournalFunction::Count:
            return "CONTAGEM";
        case JournalFunction::Delete:
            return "EXCLUSAO";
        case JournalFunction::Restore:
            return "RESTAURA";
    }
    return "";
}

ItemState item_state(const xbase::Table& t) {
    return {t.get_decimal(kEqtde), t.get_decimal(kEprco), t.get_decimal(kEprve), t.deleted()};
}

// Zeros with the decimals of the journal's quantity and price fields, and not deleted, so a
// registration's change equals its whole opening quantity.
ItemState no_item() {
    return {Decimal::units(0, 3), Decimal::units(0, 2), Decimal::units(0, 2), false};
}

Status journaled_write(Run& r, uint32_t recno, const Decimal& code, JournalFunction f,
                       const ItemState& before, const ItemState& after,
                       const std::function<Status()>& write_item) {
    if (f == JournalFunction::Update && before == after) return write_item();
    return journaled_write(r, recno, code, journal_function_word(f), before, after, write_item);
}

Status journaled_write(Run& r, uint32_t recno, const Decimal& code, std::string_view funcao,
                       const ItemState& before, const ItemState& after,
                       const std::function<Status()>& write_item) {
    auto opened = open_journal_file(r, kHistmovi, xbase::OpenMode::Shared);
    if (!opened) return opened.status();
    xbase::Table& j = **opened;
    j.new_record();
    Status s = fill_row(j, r.clock->now(), r.state.estacao, recno, code, funcao, before, after);
    if (s) s = j.write();
    // The pending row reaches the disk before the item changes: after a
    // power cut the start finds the row of any item write that reached the
    // disk, and decides it from what the record holds.
    if (s) s = j.sync();
    if (!s) return s;  // no row: the item is not touched
    Status w = write_item();
    // A failed write may still have reached the file when putting the old
    // record back failed too: the row stays pending and the next start
    // decides it from what is stored, like a crash here.
    if (w && j.set_text(kMsitu, std::string(1, kDone))) {
        Status d = j.write();
        if (d && r.profile.gravacao_sincronizada) (void)j.sync();
    }
    return w;
}

Status item_write_through(Run& r, xbase::Table& t, const std::function<Status()>& write) {
    Status s = write();
    if (s && r.profile.gravacao_sincronizada) s = t.sync();
    return s;
}

Status append_done_row(xbase::Table& journal, const base::DateTime& when,
                       const std::string& estacao, uint32_t recno, const Decimal& code,
                       JournalFunction f, const ItemState& before, const ItemState& after) {
    journal.new_record();
    Status s =
        fill_row(journal, when, estacao, recno, code, journal_function_word(f), before, after);
    if (s) s = journal.set_text(kMsitu, std::string(1, kDone));
    if (s) s = journal.write();
    return s;
}

namespace {

// The words of a function for the start's notes ("a entrada").
std::string told_function(std::string_view word) {
    const std::string w(base::rtrim(word));
    if (w == "CADASTRO") return "o cadastro";
    if (w == "ATUALIZA") return base::W("a atualização");
    if (w == "ENTRADA") return "a entrada";
    if (w == "SAIDA") return base::W("a saída");
    if (w == "CONTAGEM") return "a contagem";
    if (w == "EXCLUSAO") return base::W("a exclusão");
    if (w == "RESTAURA") return base::W("a restauração");
    return w;
}

std::string code_text(const Decimal& code) {
    return std::to_string(code.rounded(0).whole());
}

// One pass over the journal at the start: its torn rows, its pending rows,
// and each item's last done row (none when a pending row follows it: the
// pending row is decided from the item instead).
struct JournalScan {
    uint32_t rows = 0;
    std::vector<uint32_t> torn;
    std::vector<std::pair<uint32_t, Evidence>> pending;
    std::unordered_map<uint32_t, uint32_t> last_done;  // item record -> journal row (0: none)
};

// MREGI as written by us (blanks and digits), without a decimal's parse:
// the start reads it for every row of the journal. -1 otherwise.
int64_t quick_regi(std::string_view b) {
    size_t i = 0;
    while (i < b.size() && b[i] == ' ') ++i;
    if (i == b.size()) return -1;
    int64_t v = 0;
    for (; i < b.size(); ++i) {
        if (b[i] < '0' || b[i] > '9') return -1;
        v = v * 10 + (b[i] - '0');
    }
    return v;
}

// A row whose bytes did not all reach the disk: NUL where a number, date
// or logical field cannot hold it, or in its situation, the last field (a
// row torn at a disk sector after its numbers: our writer pads text with
// blanks, and no situation is NUL).
bool torn_row(const xbase::Table& j, std::string_view rec) {
    if (xbase::torn_field(j.header(), rec) >= 0) return true;
    const std::string_view situ = raw_of(j, rec, kMsitu);
    return !situ.empty() && situ[0] == '\0';
}

// The rows after `from` (0: all of them), as for_each_record reads them.
Status for_each_row_after(xbase::Table& j, uint32_t from,
                          const std::function<Status(uint32_t, std::string_view)>& visit) {
    if (from == 0) return j.for_each_record(visit);
    auto count = j.record_count();
    if (!count) return count.status();
    const uint32_t rl = j.header().record_length;
    const uint32_t per_chunk = std::max<uint32_t>(1, (1u << 20) / rl);
    std::string buf;
    for (uint32_t first = from + 1; first <= *count; first += per_chunk) {
        const uint32_t n = std::min(per_chunk, *count - first + 1);
        if (Status s = j.read_records(first, n, buf); !s) return s;
        if (buf.size() < static_cast<size_t>(n) * rl)
            return Status::error(Code::Corruption, "read", j.path(), 0,
                                 "record " + std::to_string(first + buf.size() / rl) +
                                     " is cut short");
        for (uint32_t k = 0; k < n; ++k)
            if (Status s = visit(first + k, std::string_view(buf).substr(size_t{k} * rl, rl)); !s)
                return s;
    }
    return Status::ok();
}

Status scan_journal(xbase::Table& j, uint32_t from, JournalScan& out) {
    out = JournalScan{};
    out.rows = from;
    return for_each_row_after(j, from, [&](uint32_t n, std::string_view rec) {
        out.rows = n;
        if (rec.empty()) return Status::ok();
        if (torn_row(j, rec)) {
            out.torn.push_back(n);
            return Status::ok();
        }
        if (rec[0] == xbase::kDeletedMark) return Status::ok();
        const char situ = situation_of(j, rec);
        if (situ == kPending) {
            Evidence e = evidence_of(j, rec);
            out.pending.emplace_back(n, e);
            out.last_done[e.regi] = 0;
        } else if (situ == kDone) {
            int64_t regi = quick_regi(raw_of(j, rec, kMregi));
            if (regi < 0) regi = evidence_of(j, rec).regi;
            if (regi > 0 && regi <= UINT32_MAX) out.last_done[static_cast<uint32_t>(regi)] = n;
        }
        return Status::ok();
    });
}

// What a power cut left in the journal's own file, set right under the
// append lock (so no workstation is appending): a header count past the
// whole rows, and rows whose bytes never reached the disk (NUL where a field
// cannot hold NUL), which become void blank rows. Skipped when another
// workstation holds the lock: its next start does it. False when a torn
// row may be left.
bool repair_journal_file(Run& r, xbase::Table& j, const std::vector<uint32_t>& torn,
                         std::vector<std::string>* told) {
    const int64_t retry = j.retry_ms();
    j.set_retry_ms(0);
    const bool locked = j.lock_append().is_ok();
    j.set_retry_ms(retry);
    if (!locked) return torn.empty();
    const bool done = r.attempt(std::string("REPAIR ") + kHistmovi, [&]() -> Status {
        if (Status s = j.repair_header_count(); !s) return s;
        bool wrote = false;
        for (uint32_t n : torn) {
            if (Status g = j.go_to_torn(n); !g) return g;
            if (!torn_row(j, j.record())) continue;  // set right meanwhile
            std::string blank = j.blank_record();
            if (Status b = j.set_record(blank); !b) return b;
            if (Status b = j.set_text(kMsitu, std::string(1, kVoid)); !b) return b;
            if (Status w = j.write(); !w) return w;
            wrote = true;
            if (told)
                told->push_back(
                    "Linha " + std::to_string(n) +
                    base::W(" do histórico de movimentos incompleta (queda de energia): anulada."));
        }
        return wrote ? j.sync() : Status::ok();
    });
    (void)j.unlock_append();
    return done || torn.empty();
}

// The journaled state of an item record's bytes.
ItemState state_of_record(const xbase::Table& est, std::string_view rec) {
    auto num = [&](int i) { return number_of(est, rec, i); };
    return {num(kEqtde), num(kEprco), num(kEprve), !rec.empty() && rec[0] == xbase::kDeletedMark};
}

// The current record of `est` with the journaled fields of `st`; the
// buffer is left as it was. Empty when a value does not fit its field.
std::string with_state(xbase::Table& est, const ItemState& st) {
    const std::string now(est.record());
    Status s = est.set_decimal(kEqtde, st.qtde);
    if (s) s = est.set_decimal(kEprco, st.prco);
    if (s) s = est.set_decimal(kEprve, st.prve);
    std::string out;
    if (s) {
        out = std::string(est.record());
        out[0] = st.excluido ? xbase::kDeletedMark : xbase::kLiveMark;
    }
    (void)est.set_record(now);
    return out;
}

struct LastRow {
    uint32_t jrecno = 0;
    Evidence e;
    std::string funcao;
};

// The last done row of each item against the item as stored: a power cut
// may have kept the row and lost the item's write (the item holds the row's
// before), kept neither the record of a registration (it is missing, holds
// another code or is torn), or torn the record (it holds neither state).
// Each is set right under the item's lock, taken without waiting: a void row
// for a lost write or registration, the row's after for a torn record.
// `*sound` is lowered below each row left to check again (its item's lock
// held elsewhere, a failed repair), to 0 when the check could not be made.
void check_done_rows(Run& r, xbase::Table& j, const JournalScan& js,
                     std::vector<std::string>* told, uint32_t* sound) {
    auto leave = [&](uint32_t jrecno) { *sound = std::min(*sound, jrecno - 1); };
    std::map<uint32_t, LastRow> last;
    const uint32_t scanned = js.rows;
    {
        std::string row;
        for (const auto& entry : js.last_done) {
            if (entry.second == 0) continue;
            if (Status g = j.read_records(entry.second, 1, row); !g || row.empty()) {
                *sound = 0;
                return;
            }
            Evidence e = evidence_of(j, row);
            if (e.regi != entry.first) {
                leave(entry.second);
                continue;
            }
            last[entry.first] = {entry.second, e, std::string(raw_of(j, row, kMfunc))};
        }
    }
    if (last.empty()) return;
    auto estoque = open_table(r, kEstoque, {}, {xbase::OpenMode::Shared, false});
    if (!estoque) {
        *sound = 0;
        return;
    }
    auto items = estoque->record_count();
    if (!items) {
        *sound = 0;
        return;
    }
    std::vector<uint32_t> doubtful;
    auto look = [&](uint32_t n, std::string_view rec) {
        auto it = last.find(n);
        if (it == last.end()) return Status::ok();
        const Evidence& e = it->second.e;
        const bool whole = xbase::torn_field(estoque->header(), rec) < 0;
        const bool same_item = !e.is_register || number_of(*estoque, rec, kEcodi) == e.codi;
        if (!whole || !same_item || !(state_of_record(*estoque, rec) == e.after))
            doubtful.push_back(n);
        return Status::ok();
    };
    Status s;
    if (last.size() * 32 < *items) {
        // Few items moved since the checked mark: their records alone (one
        // past the end is counted as missing below).
        std::string rec;
        for (const auto& entry : last) {
            if (entry.first > *items) break;
            s = estoque->read_records(entry.first, 1, rec);
            if (s && !rec.empty()) s = look(entry.first, rec);
            if (!s) break;
        }
    } else {
        s = estoque->for_each_record(look);
    }
    if (!s) {
        *sound = 0;
        return;
    }
    auto count = estoque->record_count();
    if (!count) {
        *sound = 0;
        return;
    }
    for (const auto& [regi, l] : last)
        if (regi > *count) doubtful.push_back(regi);
    if (doubtful.empty()) return;
    estoque->set_retry_ms(0);
    for (uint32_t regi : doubtful) {
        const LastRow& l = last[regi];
        bool append_held = false, record_held = false;
        if (l.e.is_register || regi > *count) {
            if (!estoque->lock_append()) {
                leave(l.jrecno);
                continue;
            }
            append_held = true;
        }
        auto count_now = estoque->record_count();
        const bool exists = count_now && regi <= *count_now;
        if (exists) {
            record_held = estoque->lock_record(regi).is_ok();
            if (!record_held) {
                if (append_held) (void)estoque->unlock_append();
                leave(l.jrecno);
                continue;
            }
        }
        const bool repaired = r.attempt(std::string("REPAIR ") + kEstoque, [&]() -> Status {
            // Still the item's last row, under its lock? A row of the item
            // appended since the scan was finished before the lock was had.
            auto rows = j.record_count();
            if (!rows) return rows.status();
            if (*rows > scanned) {
                std::string tail;
                if (Status t = j.read_records(scanned + 1, *rows - scanned, tail); !t) return t;
                const size_t rl = j.header().record_length;
                for (size_t off = 0; off + rl <= tail.size(); off += rl) {
                    std::string_view rec(tail.data() + off, rl);
                    if (rec[0] != xbase::kDeletedMark && evidence_of(j, rec).regi == regi)
                        return Status::ok();
                }
            }
            char verdict = kDone;
            std::string note;
            const std::string item = "Item " + code_text(l.e.codi) + ": ";
            if (!exists) {
                verdict = kVoid;
                note = item + told_function(l.funcao) +
                       base::W(" não chegou ao disco (queda de energia); cadastre-o novamente.");
            } else {
                if (Status g = estoque->go_to_torn(regi); !g) return g;
                const bool torn = xbase::torn_field(estoque->header(), estoque->record()) >= 0;
                const bool other = l.e.is_register && estoque->get_decimal(kEcodi) != l.e.codi;
                if (l.e.is_register && (torn || other)) {
                    verdict = kVoid;
                    if (torn) {
                        // Never read as an item: a blank, deleted record.
                        std::string blank = estoque->blank_record();
                        blank[0] = xbase::kDeletedMark;
                        if (Status b = estoque->set_record(blank); !b) return b;
                        if (Status w = estoque->write(); !w) return w;
                    }
                    note =
                        item + told_function(l.funcao) +
                        base::W(" não chegou ao disco (queda de energia); cadastre-o novamente.");
                } else if (!torn && item_state(*estoque) == l.e.after) {
                    return Status::ok();  // set right meanwhile
                } else if (!torn && item_state(*estoque) == l.e.before) {
                    verdict = kVoid;
                    note = item + told_function(l.funcao) +
                           base::W(" não chegou ao disco (queda de energia) e não vale: refaça-a.");
                } else {
                    const std::string now(estoque->record());
                    const std::string was = with_state(*estoque, l.e.before);
                    const std::string became = with_state(*estoque, l.e.after);
                    if (was.empty() || became.empty() ||
                        !xbase::sector_mix(now, was, became,
                                           estoque->header().record_offset(regi))) {
                        // Changed by something that keeps no journal row (another
                        // program that shares the folder): no power cut's doing,
                        // left as it is.
                        return Status::ok();
                    }
                    // Torn at a disk sector: what the row says the record became.
                    if (Status w = estoque->set_record(became); !w) return w;
                    if (Status w = estoque->write(); !w) return w;
                    note = item + base::W(
                                      "registro incompleto (queda de energia): quantidade e "
                                      "preços refeitos pelo histórico.");
                }
            }
            if (verdict == kVoid) {
                if (Status g = j.go_to(l.jrecno); !g) return g;
                if (Status x = j.set_text(kMsitu, std::string(1, kVoid)); !x) return x;
                if (Status w = j.write(); !w) return w;
            }
            if (told) told->push_back(note);
            return Status::ok();
        });
        if (!repaired) leave(l.jrecno);
        if (record_held) (void)estoque->unlock_record(regi);
        if (append_held) (void)estoque->unlock_append();
    }
    (void)estoque->sync();
    (void)j.sync();
}

// ---- the checked mark (folder::kJournalMark)
//
// "HISTMOVI <row> <the row's bytes in hexadecimal>\n<FNV-1a 64 of the
// line, hexadecimal>\n". A start that found every row up to <row> decided,
// whole, and each item whose last done row is among them holding that
// row's after, and had the journal and the stock table synced, writes it.
// The journal is append-only and every item write of the system appends
// (and syncs) its row first, so the next start need read only the rows
// after the mark: those before it can hold nothing to decide. Only the
// archiving's pack renumbers rows; it removes the mark first. A mark whose
// row the journal does not hold byte for byte (the journal made anew, packed
// or restored by another program) is no mark.

uint64_t fnv64(std::string_view b) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : b) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string hex_of(std::string_view b) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    out.reserve(b.size() * 2);
    for (unsigned char c : b) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

std::string mark_path(Run& r) {
    return r.file(folder::kJournalMark).string();
}

// The row after which the start reads: the mark's, when the journal still
// holds its row as it was; 0 otherwise.
uint32_t checked_mark(Run& r, xbase::Table& j) {
    auto f = r.env->open(mark_path(r), xbase::OpenFlags{});
    if (!f) return 0;
    auto size = (*f)->size();
    if (!size || *size > 4096) return 0;
    std::string text(static_cast<size_t>(*size), '\0');
    size_t got = 0;
    if (!(*f)->read_at(0, text.data(), text.size(), &got) || got != text.size()) return 0;
    const size_t nl = text.find('\n');
    if (nl == std::string::npos) return 0;
    const std::string_view line(text.data(), nl);
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(fnv64(line)));
    if (text.substr(nl + 1) != std::string(sum) + "\n") return 0;
    const std::string_view head = "HISTMOVI ";
    if (line.substr(0, head.size()) != head) return 0;
    const size_t sp = line.find(' ', head.size());
    if (sp == std::string::npos || sp == head.size() || sp - head.size() > 10) return 0;
    uint64_t row = 0;
    for (size_t i = head.size(); i < sp; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        row = row * 10 + static_cast<uint64_t>(line[i] - '0');
    }
    if (row == 0 || row > UINT32_MAX) return 0;
    std::string bytes;
    if (!j.read_records(static_cast<uint32_t>(row), 1, bytes) || bytes.empty()) return 0;
    if (line.substr(sp + 1) != hex_of(bytes)) return 0;
    return static_cast<uint32_t>(row);
}

// Sets the mark at `row`, once the journal and the stock table are on the
// disk (what the start read and decided must not be lost under it). A
// failure leaves the old mark, which still holds.
void set_checked_mark(Run& r, xbase::Table& j, uint32_t row) {
    std::string bytes;
    if (!j.read_records(row, 1, bytes) || bytes.empty()) return;
    if (!j.sync()) return;
    {
        auto estoque = open_table(r, kEstoque, {}, {xbase::OpenMode::Shared, false});
        if (!estoque || !estoque->sync()) return;
    }
    const std::string line = "HISTMOVI " + std::to_string(row) + " " + hex_of(bytes);
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(fnv64(line)));
    (void)replace_file(*r.env, mark_path(r), line + "\n" + sum + "\n");
}

}  // namespace

int recover_journal(Run& r, std::vector<std::string>* told) {
    const std::string path = r.file(kHistmovi).string();
    if (!r.env->exists(path)) return 0;
    std::unique_ptr<xbase::Table> j;
    if (!r.attempt(std::string("USE ") + kHistmovi, [&]() -> Status {
            auto o = open_journal_file(r, kHistmovi, xbase::OpenMode::Shared);
            if (!o) return o.status();
            j = std::move(o).value();
            return Status::ok();
        }))
        return 0;
    const uint32_t from = checked_mark(r, *j);
    JournalScan js;
    if (!r.attempt(std::string("LOCATE ") + kHistmovi, [&] { return scan_journal(*j, from, js); }))
        return 0;
    // The rows up to `sound` hold nothing a later start must decide: each
    // row left below is excluded.
    uint32_t sound = js.rows;
    auto leave = [&](uint32_t jrecno) { sound = std::min(sound, jrecno - 1); };
    if (!repair_journal_file(r, *j, js.torn, told)) leave(js.torn.front());
    const auto& pending = js.pending;
    int resolved = 0;
    if (!pending.empty()) {
        auto estoque = open_table(r, kEstoque, {}, {xbase::OpenMode::Shared, false});
        if (!estoque) return 0;
        estoque->set_retry_ms(0);  // a lock held now is a writer still at work: leave its row
        for (const auto& row : pending) {
            // Named copies, not structured bindings: the lambdas below capture them.
            const uint32_t jrecno = row.first;
            const Evidence& p = row.second;
            if (p.regi == 0) {
                leave(jrecno);
                continue;
            }
            // A new item's writer holds the append lock; its record may not
            // exist (the append never happened), and then has no lock of its own.
            bool append_held = false, record_held = false;
            if (p.is_register) {
                if (!estoque->lock_append()) {
                    leave(jrecno);
                    continue;
                }
                append_held = true;
            }
            auto count = estoque->record_count();
            if (count && p.regi <= *count) {
                record_held = estoque->lock_record(p.regi).is_ok();
                if (!record_held) {
                    if (append_held) (void)estoque->unlock_append();
                    leave(jrecno);
                    continue;
                }
            }
            bool decided = false;
            const bool ran = r.attempt(std::string("REPLACE ") + kHistmovi, [&]() -> Status {
                Status s = j->go_to(jrecno);
                if (!s) return s;
                if (j->deleted() || situation_of(*j, j->record()) != kPending) {
                    decided = true;  // by another start meanwhile
                    return s;
                }
                char verdict = decide(*j, jrecno, p, *estoque, &s);
                if (!s) return s;
                if (Status g = j->go_to(jrecno); !g) return g;
                if (Status t = j->set_text(kMsitu, std::string(1, verdict)); !t) return t;
                s = j->write();
                if (s) ++resolved;
                decided = s.is_ok() && verdict != kPending;
                // Decided done and no done row after it: the item's last
                // row, for the check of done rows below.
                if (s && verdict == kDone) {
                    uint32_t& last = js.last_done[p.regi];
                    if (last < jrecno) last = jrecno;
                }
                return s;
            });
            if (!ran || !decided) leave(jrecno);
            if (record_held) (void)estoque->unlock_record(p.regi);
            if (append_held) (void)estoque->unlock_append();
        }
    }
    check_done_rows(r, *j, js, told, &sound);
    if (sound > from) set_checked_mark(r, *j, sound);
    return resolved;
}

base::Result<JournalReach> journal_reach(Run& r, std::string_view funcao) {
    JournalReach out;
    const std::string path = r.file(kHistmovi).string();
    if (!r.env->exists(path)) return out;
    auto opened = open_journal_file(r, kHistmovi, xbase::OpenMode::Shared);
    if (!opened) return opened.status();
    xbase::Table& j = **opened;
    Status s = j.for_each_record([&](uint32_t, std::string_view rec) {
        if (rec.empty() || rec[0] == xbase::kDeletedMark ||
            base::rtrim(raw_of(j, rec, kMfunc)) != funcao)
            return Status::ok();
        const char situ = situation_of(j, rec);
        if (situ == kDone) out.done.push_back(evidence_of(j, rec).regi);
        if (situ == kPending) out.pending.push_back(evidence_of(j, rec).regi);
        return Status::ok();
    });
    if (!s) return s;
    return out;
}

base::Result<std::vector<JournalRow>> item_history(Run& r, uint32_t recno, const Decimal& code) {
    std::vector<JournalRow> out;
    const std::string path = r.file(kHistmovi).string();
    if (!r.env->exists(path)) return out;
    auto opened = open_journal_file(r, kHistmovi, xbase::OpenMode::Shared);
    if (!opened) return opened.status();
    xbase::Table& j = **opened;
    // The scan collects record numbers only; the matching rows are then visited one by one to read
    // their typed fields.
    std::vector<uint32_t> rows;
    Status s = j.for_each_record([&](uint32_t n, std::string_view rec) {
        if (rec.empty() || rec[0] == xbase::kDeletedMark || situation_of(j, rec) != kDone)
            return Status::ok();
        // Both number and code must match, so rows written for the same record under another code
        // are left out.
        if (number_of(j, rec, kMregi) == Decimal::of(recno) && number_of(j, rec, kMcodi) == code)
            rows.push_back(n);
        return Status::ok();
    });
    if (!s) return s;
    for (uint32_t n : rows) {
        if (Status g = j.go_to(n); !g) return g;
        JournalRow row;
        row.jrecno = n;
        row.when = j.get_datetime(kMdata);
        row.estacao = std::string(base::rtrim(j.get_text(kMesta)));
        row.funcao = std::string(base::rtrim(j.get_text(kMfunc)));
        row.situacao = j.get_text(kMsitu);
        row.regi = recno;
        row.codi = j.get_decimal(kMcodi);
        row.antes = j.get_decimal(kMqant);
        row.movimento = j.get_decimal(kMqmov);
        row.depois = j.get_decimal(kMqdep);
        row.prco = j.get_decimal(kMprco);
        row.prve = j.get_decimal(kMprve);
        out.push_back(std::move(row));
    }
    return out;
}

// Counts in whole months from year 0. For 31 March 2024 less 1: 2024*12 + 2 - 1 = 24289, giving
// year 2024, remainder 1, so February, and day 31 is cut to 29. The cut also guarantees a valid
// date for the dereference.
base::Date months_before(const base::Date& today, int months) {
    int m = today.year() * 12 + (today.month() - 1) - months;
    int y = m / 12, mo = m % 12 + 1;
    int d = std::min(today.day(), base::Date::days_in_month(y, mo));
    return *base::Date::ymd(y, mo, d);
}

namespace {
// Whether the live journal begins with a row to move or a removed one: a
// look in shared use, so that a month with nothing to move never takes the
// journal from the workstations writing it.
base::Result<bool> anything_to_archive(Run& r, const base::Date& cutoff) {
    auto opened = open_journal_file(r, kHistmovi, xbase::OpenMode::Shared);
    if (!opened) return opened.status();
    xbase::Table& j = **opened;
    auto count = j.record_count();
    if (!count) return count.status();
    if (*count == 0) return false;
    if (Status g = j.go_to(1); !g) return g;
    // A removed first row means an earlier run stopped between marking and packing, so the work
    // must be finished even if nothing else is old enough.
    if (j.deleted()) return true;
    // The same tests that end the scan in archive_journal, applied to row 1: if it cannot move, no
    // row can.
    return situation_of(j, j.record()) != kPending && j.get_datetime(kMdata).date < cutoff;
}
}  // namespace

base::Result<int> archive_journal(Run& r, const base::Date& cutoff) {
    if (!r.env->exists(r.file(kHistmovi).string())) return 0;
    auto any = anything_to_archive(r, cutoff);
    if (!any) return any.status();
    if (!*any) return 0;
    auto opened = open_journal_file(r, kHistmovi, xbase::OpenMode::Exclusive);
    if (!opened) return opened.status();
    xbase::Table& live = **opened;
    // The leading rows older than the cutoff, up to the first pending one (a
    // writer may still decide it) or the first newer one. Rows are appended
    // in time order but workstations' clocks differ a little: a row that a
    // slow clock dated early waits for the next month's run.
    struct Lead {
        uint32_t recno;
        std::string bytes;  // without the deleted mark
        int year;
        bool deleted;
        bool archived = false;
    };
    std::vector<Lead> lead;
    bool stop = false;
    Status s = live.for_each_record([&](uint32_t n, std::string_view rec) {
        if (stop || rec.empty()) return Status::ok();
        const bool deleted = rec[0] == xbase::kDeletedMark;
        if (!deleted) {
            if (situation_of(live, rec) == kPending) {
                stop = true;
                return Status::ok();
            }
        }
        base::Date when = xbase::decode_datetime(raw_of(live, rec, kMdata)).date;
        if (!deleted && !(when < cutoff)) {
            stop = true;
            return Status::ok();
        }
        lead.push_back({n, std::string(rec.substr(1)), when.year(), deleted});
        return Status::ok();
    });
    if (!s) return s;
    if (lead.empty()) return 0;
    // Each year's archive: rows up to the one equal to its last row were
    // archived by a run that stopped before it emptied the live journal.
    std::map<int, std::unique_ptr<xbase::Table>> archives;
    for (const Lead& l : lead) {
        if (archives.count(l.year)) continue;
        auto a = open_journal_file(r, journal_archive_name(l.year), xbase::OpenMode::Exclusive);
        if (!a) return a.status();
        auto count = (*a)->record_count();
        if (!count) return count.status();
        if (*count > 0) {
            if (Status g = (*a)->go_to(*count); !g) return g;
            const std::string last((*a)->record().substr(1));
            for (size_t i = lead.size(); i-- > 0;)
                if (lead[i].year == l.year && lead[i].bytes == last) {
                    for (size_t k = 0; k <= i; ++k)
                        if (lead[k].year == l.year) lead[k].archived = true;
                    break;
                }
        }
        archives[l.year] = std::move(a).value();
    }
    int moved = 0;
    for (const Lead& l : lead) {
        if (l.deleted || l.archived) continue;
        xbase::Table& a = *archives[l.year];
        a.new_record();
        if (Status w = a.set_record(" " + l.bytes); !w) return w;
        if (Status w = a.write(); !w) return w;
        ++moved;
    }
    for (auto& [year, a] : archives)
        if (Status w = a->sync(); !w) return w;
    archives.clear();
    // The pack renumbers the rows: the checked mark goes first (a mark
    // naming a row by its number must never outlive the numbering).
    if (r.env->exists(mark_path(r)))
        if (Status m = r.env->remove(mark_path(r)); !m) return m;
    for (const Lead& l : lead) {
        if (l.deleted) continue;
        if (Status g = live.go_to(l.recno); !g) return g;
        if (Status d = live.set_deleted(true); !d) return d;
    }
    if (Status p = live.pack(); !p) return p;
    return moved;
}

}  // namespace est
