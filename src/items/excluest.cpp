// excluest: marks items as deleted and, where the installation allows it
// (`usarestauritem` "S"), brings deleted items back. Deleting keeps every
// field; only the record's deleted mark changes.
//
// The item's record lock is taken before the item is shown and held until
// the user has answered, with a red "X" beside the title while it is held:
// meanwhile no other workstation can delete, restore or write the item.
// When another workstation holds it, the user is told so for 4 seconds and
// asked for a code again.
#include "base/cp1252.h"
#include "items/estoque.h"
#include "items/fichaestoq.h"
#include "items/lookup.h"
#include "items/manutencao.h"
#include "run/tables.h"

namespace est {

namespace {

using base::Status;
using screen::Tone;

constexpr const char* kTitle = "* EXCLUSAO DE ITEM DE ESTOQUE *";
constexpr int kRowLockMark = 1, kColLockMark = 78;
constexpr int kRowMessage = 8, kRowQuestion = 10;
constexpr int kCol = card::kLabel1;

// The record lock of the item on screen, let go on every way out.
class HeldRecord {
  public:
    HeldRecord(xbase::Table& t, uint32_t recno) : t_(t), recno_(recno) {}
    ~HeldRecord() { release(); }
    HeldRecord(const HeldRecord&) = delete;
    HeldRecord& operator=(const HeldRecord&) = delete;
    enum class Got { Held, InUse, Abandoned };
    Got take(Run& r) {
        bool in_use = false;
        bool ok = r.attempt("RLOCK ESTOQUE", [&]() -> Status {
            in_use = false;
            Status s = t_.lock_record(recno_);
            if (s.code() == base::Code::Locked) {
                in_use = true;
                return Status::ok();
            }
            if (s) locked_ = true;
            if (s) s = t_.go_to(recno_);
            if (s) s = t_.reread();  // what is stored now, under the lock
            return s;
        });
        if (ok && !in_use) return Got::Held;
        release();
        return ok ? Got::InUse : Got::Abandoned;
    }
    void release() {
        if (locked_) (void)t_.unlock_record(recno_);
        locked_ = false;
    }

  private:
    xbase::Table& t_;
    uint32_t recno_;
    bool locked_ = false;
};

// The deleted mark of the held record, set or cleared with its movement
// journal row.
Status journaled_mark(Run& r, xbase::Table& t, bool deleted) {
    const ItemState before = item_state(t);
    ItemState after = before;
    after.excluido = deleted;
    return journaled_write(
        r, t.recno(), t.get_decimal(kEcodi),
        deleted ? JournalFunction::Delete : JournalFunction::Restore, before, after,
        [&] { return item_write_through(r, t, [&] { return t.set_deleted(deleted); }); });
}

// A deleted item: offered for restoring.
void deleted_item(Run& r, xbase::Table& t) {
    screen::Screen& s = r.tela();
    show_item_summary(r, t, Tone::Red);
    s.say(kRowMessage, kCol, "ITEM ESTA EXCLUIDO DO ESTOQUE", Tone::Red);
    std::string a;
    do {
        a = " ";
        s.get(screen::char_get(kRowQuestion, kCol, a)
                  .says("Tecle <R> se deseja restaurar o item no Estoque "));
        a = std::string(base::alltrim(a));
    } while (a != "R" && !a.empty());
    if (a != "R") return;
    if (!r.attempt("RECALL ESTOQUE", [&] { return journaled_mark(r, t, false); })) return;
    show_item_summary(r, t, Tone::Green);
    s.say(kRowMessage, kCol, "ITEM RESTAURADO NO ESTOQUE   ", Tone::Green);
    s.clear_line(kRowQuestion);
    s.say(kRowQuestion, kCol, "Faca a atualizacao de dados deste item (quantidades,");
    s.say(kRowQuestion + 1, kCol, "precos, etc) ");
    s.pause(kRowQuestion + 3, kCol, "                                      Tecle <enter> ");
}

// A live item: shown on the card and offered for deleting.
void live_item(Run& r, xbase::Table& t, uint32_t recno) {
    r.item.mododados = "Mostra";
    FICHAESTOQ(r, t);
    if (r.tela().ask_refuse(kRowTudoOk, kCol, "EXCLUI (S/N)  ") != "S") return;
    bool done = r.attempt("DELETE ESTOQUE", [&]() -> Status {
        // the card's seek may have moved; the mark goes on the held record
        Status s = t.recno() == recno ? Status::ok() : t.go_to(recno);
        return s ? journaled_mark(r, t, true) : s;
    });
    if (done) r.state.haatualizacao = "Sim";
}

}  // namespace

void excluest(Run& r) {
    screen::Screen& s = r.tela();
    s.activate(r.janelas.telapadrao);
    s.clear();
    {
        OpenSpec spec;
        spec.hide_deleted = r.profile.usarestauritem != "S";
        const auto& set = index_set_maintenance();
        auto t = open_table(r, kEstoque, std::vector<std::string>(set.begin(), set.end()), spec);
        while (t) {
            s.clear();
            maintenance_title(r, kTitle);
            LookupResult found = lookup_code(r, *t);
            if (found == LookupResult::End) break;
            if (found == LookupResult::NotFound) continue;
            HeldRecord held(*t, t->recno());
            HeldRecord::Got got = held.take(r);
            if (got == HeldRecord::Got::Abandoned) continue;
            if (got == HeldRecord::Got::InUse) {
                s.timed_notice(5, kCol, "Registro em uso. Tente mais tarde.", 4000);
                continue;
            }
            s.say(kRowLockMark, kColLockMark, "X", Tone::Red);
            if (t->deleted() && r.profile.usarestauritem != "S") {
                // deleted by another workstation after the lookup found it
                s.say(5, kCol, "Codigo nao encontrado", Tone::Highlight);
                s.pause(6, kCol);
                continue;
            }
            LEREGESTOQ(r, *t);
            if (t->deleted())
                deleted_item(r, *t);
            else
                live_item(r, *t, t->recno());
        }
    }
    s.clear();
    s.deactivate(r.janelas.telapadrao);
}

}  // namespace est
