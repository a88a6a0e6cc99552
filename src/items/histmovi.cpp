#include "items/histmovi.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "run/tables.h"
#include "xbase/dbf_format.h"

namespace est {

namespace {

using base::Code;
using base::Decimal;
using base::Status;

// Field positions, in record order.
enum : int {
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
    kFieldCount
};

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
        auto made = xbase::Table::create(env, path, histmovi_fields(), table_options(r));
        if (!made && made.status().code() != Code::InvalidArgument) return made.status();
    }
    auto opened = xbase::Table::open(env, path, table_options(r, {mode, false}));
    if (!opened) return opened.status();
    if (!is_journal(**opened))
        return Status::error(Code::Corruption, "open", path, 0, "not a movement journal");
    return opened;
}

// A field of a whole record's bytes, as stored.
std::string_view raw_of(const xbase::Table& t, std::string_view rec, int i) {
    const xbase::Field& f = t.fields()[static_cast<size_t>(i)];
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

struct Evidence {
    uint32_t regi = 0;
    Decimal codi;
    ItemState before, after;
    bool is_register = false;
};
Evidence evidence_of(const xbase::Table& t, std::string_view rec) {
    Evidence e;
    e.regi = static_cast<uint32_t>(std::max<int64_t>(0, number_of(t, rec, kMregi).whole()));
    e.codi = number_of(t, rec, kMcodi);
    e.before = {number_of(t, rec, kMqant), number_of(t, rec, kMprca), number_of(t, rec, kMprva),
                raw_of(t, rec, kMexca) == "S"};
    e.after = {number_of(t, rec, kMqdep), number_of(t, rec, kMprco), number_of(t, rec, kMprve),
               raw_of(t, rec, kMexcl) == "S"};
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
        if (Status s = estoque.go_to(p.regi); !s) {
            *failed = s;
            return kPending;
        }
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
    if (!s) return s;  // no row: the item is not touched
    Status w = write_item();
    // A failed write may still have reached the file when putting the old
    // record back failed too: the row stays pending and the next start
    // decides it from what is stored, like a crash here.
    if (w) (void)(j.set_text(kMsitu, std::string(1, kDone)) ? j.write() : Status::ok());
    return w;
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

int recover_journal(Run& r) {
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
    std::vector<std::pair<uint32_t, Evidence>> pending;
    if (!r.attempt(std::string("LOCATE ") + kHistmovi, [&] {
            pending.clear();
            return j->for_each_record([&](uint32_t n, std::string_view rec) {
                if (!rec.empty() && rec[0] != xbase::kDeletedMark &&
                    situation_of(*j, rec) == kPending)
                    pending.emplace_back(n, evidence_of(*j, rec));
                return Status::ok();
            });
        }))
        return 0;
    if (pending.empty()) return 0;
    auto estoque = open_table(r, kEstoque, {}, {xbase::OpenMode::Shared, false});
    if (!estoque) return 0;
    estoque->set_retry_ms(0);  // a lock held now is a writer still at work: leave its row
    int resolved = 0;
    for (const auto& row : pending) {
        // Named copies, not structured bindings: the lambdas below capture them.
        const uint32_t jrecno = row.first;
        const Evidence& p = row.second;
        if (p.regi == 0) continue;
        // A new item's writer holds the append lock; its record may not
        // exist (the append never happened), and then has no lock of its own.
        bool append_held = false, record_held = false;
        if (p.is_register) {
            if (!estoque->lock_append()) continue;
            append_held = true;
        }
        auto count = estoque->record_count();
        if (count && p.regi <= *count) {
            record_held = estoque->lock_record(p.regi).is_ok();
            if (!record_held) {
                if (append_held) (void)estoque->unlock_append();
                continue;
            }
        }
        r.attempt(std::string("REPLACE ") + kHistmovi, [&]() -> Status {
            Status s = j->go_to(jrecno);
            if (!s || j->deleted() || situation_of(*j, j->record()) != kPending) return s;
            char verdict = decide(*j, jrecno, p, *estoque, &s);
            if (!s) return s;
            if (Status g = j->go_to(jrecno); !g) return g;
            if (Status t = j->set_text(kMsitu, std::string(1, verdict)); !t) return t;
            s = j->write();
            if (s) ++resolved;
            return s;
        });
        if (record_held) (void)estoque->unlock_record(p.regi);
        if (append_held) (void)estoque->unlock_append();
    }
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
    std::vector<uint32_t> rows;
    Status s = j.for_each_record([&](uint32_t n, std::string_view rec) {
        if (rec.empty() || rec[0] == xbase::kDeletedMark || situation_of(j, rec) != kDone)
            return Status::ok();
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
    if (j.deleted()) return true;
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
    for (const Lead& l : lead) {
        if (l.deleted) continue;
        if (Status g = live.go_to(l.recno); !g) return g;
        if (Status d = live.set_deleted(true); !d) return d;
    }
    if (Status p = live.pack(); !p) return p;
    return moved;
}

}  // namespace est
