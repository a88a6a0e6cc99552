#include "movements/remanest.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "items/histmovi.h"
#include "items/remanejo.h"
#include "run/tables.h"

namespace est {

namespace {
using base::Status;
using screen::Tone;

constexpr int kCol = 3;
constexpr int kPromptRow = 20, kWaitRow = 22;
constexpr size_t kLeftShown = 14;  // rows 5..18 of the screen; then "... e mais N itens"

std::string when_text(const base::DateTime& dt) {
    return dt.empty() ? std::string() : dt.date.dmy() + " " + dt.hhmm();
}

std::string control_file(const Run& r) {
    return r.state.esarquivo + ".DBF";
}

// `remanejou` of the month's control file; false when the file could not be
// read and the handler said continue (nothing can be stamped then either).
bool read_stamp(Run& r, base::DateTime* when) {
    auto t = open_table(r, control_file(r));
    if (!t) return false;
    if (!r.attempt("GO TOP " + control_file(r), [&] { return t->go_top(); })) return false;
    if (!t->eof()) *when = t->get_datetime("REMANEJOU");
    return true;
}

// The rollover screen until E (true) or nothing (false) is typed.
bool ask_to_run(Run& r, const base::DateTime& last,
                const std::optional<base::DateTime>& interrupted) {
    screen::Screen& t = r.tela();
    const std::string title = "* ROTINA P/ REMANEJAMENTO DE ENTRADAS/SAIDAS (rotina mensal) *";
    const std::string prompt = " Tecle E p/ executar, <enter> p/ retornar";
    for (;;) {
        t.clear();
        t.say(1, POSITIT(title), title, Tone::Highlight);
        t.say(3, kCol, "Este programa faz o remanejamento das ENTRADAS  e SAIDAS registradas no");
        t.say(4, kCol, "arquivo Estoque para os meses anteriores, e as entradas e saidas do mes");
        t.say(5, kCol, "atual ficam zeradas.");
        t.say(7, kCol, "Portanto: meses 0 --> -1,  -1 --> -2,  -2 --> -3");
        t.say(9, kCol, "As Entradas e Saidas atuais (mes 0), que voce ve na ficha de item serao");
        t.say(10, kCol, " transportadas para o mes-1.");
        t.say(11, kCol,
              "As Entradas e Saidas do mes anterior (mes -1) serao transportadas para o mes -2.");
        t.say(12, kCol, "As Entradas e Saidas do mes -2 serao transportadas para o mes -3.");
        t.say(14, kCol,
              "Obs.: as Entradas e Saidas dos meses -1, -2 e -3 podem ser verificados nas telas");
        t.say(15, kCol, "      e no Relatorio de Entradas e Saidas.");
        const std::string date_label = base::W("Data do último remanejamento neste mes: ");
        t.say(17, kCol, date_label);
        t.say(17, kCol + static_cast<int>(date_label.size()), when_text(last), Tone::Highlight);
        if (interrupted) {
            std::string since = interrupted->empty() ? "" : " em " + when_text(*interrupted);
            t.say(18, kCol, "Remanejamento interrompido" + since + ": tecle E p/ completa-lo.",
                  Tone::Red);
        }
        t.say(kPromptRow, kCol, prompt);
        t.say(kPromptRow, kCol + static_cast<int>(prompt.find('E')), "E", Tone::Green);
        t.say(kPromptRow, kCol + static_cast<int>(prompt.find("<enter>")), "<enter>", Tone::Orange);
        std::string a;
        t.get(screen::char_get(kPromptRow, kCol + static_cast<int>(prompt.size()), a));
        a = std::string(base::alltrim(a));
        if (a.empty()) return false;
        if (a == "E") return true;
    }
}

// One run of the shift over the stock table, journaled batch by batch.
class Rollover {
  public:
    Rollover(Run& r, const RolloverProbe& probe, xbase::Table& est, xbase::Table& journal,
             JournalState state)
        : r_(r), probe_(probe), est_(est), j_(journal), st_(std::move(state)) {}
    ~Rollover() { release(); }

    // Every live item in code order; false when the run had to stop (the
    // journal keeps what was done for the next run to complete).
    bool shift_all() {
        std::vector<uint32_t> order;
        if (!r_.attempt("GO TOP ESTOQUE.DBF", [&] { return est_.go_top(); })) return false;
        while (!est_.eof()) {
            order.push_back(est_.recno());
            if (!r_.attempt("SKIP ESTOQUE.DBF", [&] { return est_.skip(); })) return false;
        }
        for (uint32_t recno : order) {
            if (!stage(recno)) return false;
            if (static_cast<int>(batch_.size()) >= kRolloverBatch && !flush()) return false;
        }
        if (!flush()) return false;
        return r_.attempt("COMMIT ESTOQUE.DBF", [&] { return est_.sync(); });
    }

    int written() const { return written_; }
    // Code and name of each item left as it was because another workstation
    // held it.
    const std::vector<std::string>& left() const { return left_; }

  private:
    struct Staged {
        uint32_t recno;
        base::Decimal code;
        MonthTotals before;
        std::string record;  // the shifted record's bytes
        bool journal;        // needs its journal row (a completion may have it already)
    };

    void probe(RolloverPoint p) {
        if (probe_) probe_(p, written_);
    }

    // Locks, reads and shifts one item into the batch; false when the run
    // must stop. An item that cannot be locked is reported and, when the
    // user goes on, left as it is.
    bool stage(uint32_t recno) {
        const std::string op = "RLOCK ESTOQUE.DBF " + std::to_string(recno);
        Status s = est_.lock_record(recno);
        while (!s) {
            if (!flush()) return false;  // no record stays locked while the user answers
            if (r_.report(s, op) == Outcome::Continue) {
                left_behind(recno);
                return true;
            }
            s = est_.lock_record(recno);
        }
        auto skip = [&] {
            (void)est_.unlock_record(recno);
            return true;
        };
        if (!r_.attempt("GOTO ESTOQUE.DBF " + std::to_string(recno),
                        [&] { return est_.go_to(recno); }))
            return skip();
        if (est_.deleted()) return skip();  // deleted since the list was made
        LEREGESTOQ(r_, est_);
        const MonthTotals before = work_totals(r_);
        MonthTotals from = before;  // what moves: the totals as they are now
        bool journal = true;
        if (auto it = st_.items.find(recno); it != st_.items.end()) {
            journal = false;
            switch (found_as(recno, before, it->second)) {
                case Found::Shifted:
                    return skip();
                case Found::Torn:
                    from = it->second;  // set right from the journaled totals
                    break;
                case Found::Unshifted:
                    break;
            }
        }
        const MonthTotals after = shifted(from);
        if (after == before) return skip();  // nothing to move: the record would not change
        set_work_totals(r_, after);
        // GRREGESTOQ's write without its locking: the record is ours until
        // the batch is written.
        if (!r_.attempt("REPLACE ESTOQUE.DBF", [&] { return merge_work_variables(r_, est_); }))
            return skip();
        batch_.push_back({recno, r_.item.yecodi, before, std::string(est_.record()), journal});
        return true;
    }

    enum class Found { Unshifted, Shifted, Torn };

    // What the interrupted run left of an item journaled with totals `was`
    // (the current record is in the buffer, its totals `now`). A movement or
    // a count recorded since (a workstation that was already in its
    // function when the run stopped) changes month 0 only, so months -1 to
    // -3 tell: still the journaled ones, the item was not shifted yet and
    // is shifted from its totals now, the movement included. A power cut
    // may have torn the shifted record's write at a disk sector: months
    // that are, sector by sector, partly the old record's bytes and partly
    // the shifted one's are a torn write, shifted again from the journal.
    Found found_as(uint32_t recno, const MonthTotals& now, const MonthTotals& was) {
        if (now == was) return Found::Unshifted;
        if (now == shifted(was)) return Found::Shifted;
        if (torn_between(recno, was)) return Found::Torn;
        if (std::equal(now.begin() + 2, now.end(), was.begin() + 2)) return Found::Unshifted;
        return Found::Shifted;
    }

    // True when the current record's bytes are, in each 512-byte sector of
    // the file, either those of the record with totals `was` or those of the
    // record with them shifted.
    bool torn_between(uint32_t recno, const MonthTotals& was) {
        const std::string now(est_.record());
        auto with = [&](const MonthTotals& t) {
            std::string out;
            bool ok = true;
            for (int i = 0; i < 8 && ok; ++i) ok = est_.set_decimal(kMonthFields[i], t[i]).is_ok();
            if (ok) out = std::string(est_.record());
            (void)est_.set_record(now);
            return out;
        };
        const std::string old_rec = with(was), new_rec = with(shifted(was));
        return !old_rec.empty() && !new_rec.empty() &&
               xbase::sector_mix(now, old_rec, new_rec, est_.header().record_offset(recno));
    }

    static constexpr const char* kMonthFields[8] = {"EENT0", "ESAI0", "EENT1", "ESAI1",
                                                    "EENT2", "ESAI2", "EENT3", "ESAI3"};

    // Journal rows of the batch onto the disk, then the shifted records.
    bool flush() {
        if (batch_.empty()) return true;
        bool rows = false;
        for (const Staged& p : batch_) {
            if (!p.journal) continue;
            rows = true;
            if (!r_.attempt(std::string("APPEND ") + kRemanejo, [&] { return append_row(p); })) {
                release();
                return false;
            }
        }
        if (rows && !r_.attempt(std::string("COMMIT ") + kRemanejo, [&] { return j_.sync(); })) {
            release();
            return false;
        }
        probe(RolloverPoint::Journaled);
        for (size_t i = 0; i < batch_.size(); ++i) {
            const Staged& p = batch_[i];
            bool ok = r_.attempt("REPLACE ESTOQUE.DBF", [&] {
                Status s = est_.go_to(p.recno);
                if (s) s = est_.set_record(p.record);
                if (s) s = est_.write();
                return s;
            });
            (void)est_.unlock_record(p.recno);
            if (ok) {
                ++written_;
                probe(RolloverPoint::ItemWritten);
            } else if (est_.refuses_writes()) {
                batch_.erase(batch_.begin(), batch_.begin() + static_cast<long>(i) + 1);
                release();
                return false;
            }
        }
        batch_.clear();
        return true;
    }

    Status append_row(const Staged& p) {
        j_.new_record();
        Status s = j_.set_int("RREGI", p.recno);
        if (s) s = j_.set_decimal("RCODI", p.code);
        static constexpr const char* kFields[8] = {"RENT0", "RSAI0", "RENT1", "RSAI1",
                                                   "RENT2", "RSAI2", "RENT3", "RSAI3"};
        for (int i = 0; i < 8 && s; ++i) s = j_.set_decimal(kFields[i], p.before[i]);
        if (s) s = j_.write();
        return s;
    }

    // Notes an item the user chose to leave (held elsewhere); it is read
    // without its lock, for its code and name only.
    void left_behind(uint32_t recno) {
        std::string line = "item no. " + std::to_string(recno);
        if (est_.go_to(recno))
            line = base::pad_left(std::to_string(est_.get_decimal("ECODI").rounded(0).whole()), 6) +
                   " " + std::string(base::rtrim(est_.get_text("ENOME")));
        left_.push_back(std::move(line));
    }

    // Unlocks what the batch still holds; nothing of it was written.
    void release() {
        for (const Staged& p : batch_) (void)est_.unlock_record(p.recno);
        batch_.clear();
    }

    Run& r_;
    const RolloverProbe& probe_;
    xbase::Table& est_;
    xbase::Table& j_;
    JournalState st_;
    std::vector<Staged> batch_;
    std::vector<std::string> left_;
    int written_ = 0;
};

Status stamp(Run& r, xbase::Table& c) {
    Status s = c.go_top();
    if (s && c.eof()) s = c.append_blank();  // the template's one record is missing
    if (s) s = c.set_datetime("REMANEJOU", r.clock->now());
    if (s) s = c.write();
    if (s) s = c.sync();
    return s;
}

// The shift, the stamp and the emptied journal; false when the run stopped.
// `left` gets the items left unshifted because another workstation held them.
bool run_rollover(Run& r, const RolloverProbe& probe, std::vector<std::string>& left) {
    auto journal = open_journal(r);
    if (!journal) return false;
    JournalState st;
    if (!r.attempt(std::string("USE ") + kRemanejo, [&]() -> Status {
            auto got = read_journal(*journal);
            if (!got) return got.status();
            st = std::move(got).value();
            return Status::ok();
        }))
        return false;
    if (!st.interrupted && !r.attempt(std::string("APPEND ") + kRemanejo, [&] {
            journal->new_record();
            Status s = journal->set_int("RREGI", 0);
            if (s) s = journal->set_datetime("RINIC", r.clock->now());
            if (s) s = journal->write();
            return s;
        }))
        return false;
    int written = 0;
    {
        std::vector<std::string> idx(index_set_movements().begin(), index_set_movements().end());
        auto est = open_table(r, kEstoque, idx);
        if (!est) return false;
        Rollover roll(r, probe, *est, *journal, std::move(st));
        bool done = roll.shift_all();
        left = roll.left();
        if (!done) return false;
        written = roll.written();
    }
    if (probe) probe(RolloverPoint::ItemsShifted, written);
    {
        // A stamp that fails keeps the journal: the next run finds every item
        // shifted and only stamps.
        auto c = open_table(r, control_file(r));
        if (!c) return false;
        if (!r.attempt("REPLACE " + control_file(r), [&] { return stamp(r, *c); })) return false;
    }
    if (probe) probe(RolloverPoint::Stamped, written);
    // Once the month is stamped every item is shifted: the run is done even
    // when the journal cannot be emptied. Saying otherwise would send the user
    // to run it again, which, with the journal already emptied, is a second
    // rollover of the month. Rows left in the journal only make the next run
    // a completion, which finds every item shifted and just empties it.
    (void)r.attempt(std::string("ZAP ") + kRemanejo, [&] { return journal->zap(); });
    journal.reset();
    // The month is closed: movement journal rows older than the profile's
    // months go to their years' archives. Abandoning this step loses
    // nothing; the next month's run moves them.
    (void)r.attempt(std::string("ARQUIVA ") + kHistmovi, [&]() -> Status {
        auto moved = archive_journal(r, months_before(r.clock->today(), r.profile.meses_historico));
        return moved ? Status::ok() : moved.status();
    });
    return true;
}
}  // namespace

void remanest(Run& r) {
    remanest(r, {});
}

void remanest(Run& r, const RolloverProbe& probe) {
    screen::Screen& t = r.tela();
    t.activate(r.janelas.telapadrao);
    base::DateTime last;
    if (read_stamp(r, &last) && ask_to_run(r, last, interrupted_since(r))) {
        t.clear_rows(kPromptRow, kWaitRow + 1);
        t.say(kWaitRow, kCol, "Aguarde ... remanejando dados               ");
        t.show();
        std::vector<std::string> left;
        if (run_rollover(r, probe, left)) {
            t.say(kWaitRow, kCol, "Entradas e saidas remanejadas.               ");
        } else {
            t.say(kWaitRow, kCol, "Remanejamento nao terminado: execute esta rotina novamente.",
                  Tone::Red);
        }
        int row = kWaitRow + 1;
        if (!left.empty()) {
            // The items another workstation held were left as they were: the
            // user needs to know which, to shift them by hand or later.
            t.clear_rows(3, kWaitRow - 1);
            t.say(3, kCol, "Itens nao remanejados (estavam em uso em outra estacao):", Tone::Red);
            const size_t shown = std::min<size_t>(left.size(), kLeftShown);
            for (size_t i = 0; i < shown; ++i) t.say(5 + static_cast<int>(i), kCol + 2, left[i]);
            if (left.size() > shown)
                t.say(5 + static_cast<int>(shown), kCol + 2,
                      "... e mais " + std::to_string(left.size() - shown) + " itens");
        }
        t.pause(row, kCol);
    }
    t.deactivate(r.janelas.telapadrao);
}

}  // namespace est
