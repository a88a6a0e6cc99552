// cadasest: registers new items. The user types a code not yet in use,
// fills in the item card, confirms, and may queue one price label for each
// whole unit registered; the labels queued in the run print together at the
// end (outside the Receitas mode).
//
// Two workstations may type the same new code at the same moment: both find
// it free when it is typed. The code is therefore looked up again while the
// table's append lock is held, and the record is appended (and its index
// entries made) before the lock is let go; the second workstation finds the
// first one's item there and is told "CODIGO JA EXISTENTE", its card is not
// stored.
#include <memory>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "items/fichaestoq.h"
#include "items/manutencao.h"
#include "items/remanejo.h"
#include "labels/etiquetas.h"
#include "run/tables.h"

namespace est {

namespace {

using base::Decimal;
using base::Status;
using screen::Tone;

constexpr const char* kTitle = "* CADASTRAMENTO DE ESTOQUE *";
constexpr int kRowExists = 8;     // "CODIGO JA EXISTENTE"
constexpr int kRowExplains = 10;  // the deleted-item explanation
constexpr int kColExcluido = 25;  // "* EXCLUIDO *" beside the message

// Looks `code` up on INDECODI among the items the table shows; false when
// the handler said continue.
bool code_in_use(Run& r, xbase::Table& t, const Decimal& code, bool* in_use) {
    return r.attempt("SEEK ESTOQUE", [&]() -> Status {
        auto f = seek_number(t, code);
        if (!f) return f.status();
        *in_use = *f;
        return Status::ok();
    });
}

// The item that holds the code (the current record), refused.
void show_existing(Run& r, const xbase::Table& t) {
    screen::Screen& s = r.tela();
    show_item_summary(r, t, Tone::Normal);
    s.say(kRowExists, card::kLabel1, "CODIGO JA EXISTENTE", Tone::Highlight);
    if (r.profile.usarestauritem == "S" && t.deleted()) {
        s.say(kRowExists, kColExcluido, "* EXCLUIDO *", Tone::Red);
        static constexpr const char* kLines[] = {
            "A sua versao deste programa nao permite cadastrar itens ",
            "no lugar de itens ja excluidos, pois estes podem ser    ",
            "restaurados no arquivo Estoque.",
            "Se desejar restaurar itens excluidos escolha a opcao    ",
            "EXCLUIR/RESTAURAR ITEM DE ESTOQUE no menu de manipulacao",
            "de arquivos.  ",
        };
        int row = kRowExplains;
        for (const char* line : kLines) s.say(row++, card::kLabel1, line);
    }
    s.pause(kRowExplains + 7, card::kLabel1);
}

// Holds the append lock for a scope; let go on every way out.
class AppendLock {
  public:
    explicit AppendLock(xbase::Table& t) : t_(t) {}
    ~AppendLock() {
        if (held_) (void)t_.unlock_append();
    }
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;
    bool take(Run& r) {
        held_ = r.attempt("APPEND BLANK ESTOQUE", [&] { return t_.lock_append(); });
        return held_;
    }

  private:
    xbase::Table& t_;
    bool held_ = false;
};

enum class Stored { Yes, Taken, BarcodeTaken, Failed };

// Appends the item in the work variables under the append lock, unless its
// code was registered meanwhile (then that item is current) or its bar code
// (then the card's message names the item that has it).
Stored store_new_item(Run& r, xbase::Table& t) {
    AppendLock lock(t);
    if (!lock.take(r)) return Stored::Failed;
    bool taken = false;
    if (!code_in_use(r, t, r.item.yecodi, &taken)) return Stored::Failed;
    if (taken) return Stored::Taken;
    if (barcode_refused(r, t)) return Stored::BarcodeTaken;
    t.new_record();
    r.item.yestat = "1";
    r.item.yeforc = Decimal();
    return GRREGESTOQ(r, t) ? Stored::Yes : Stored::Failed;
}

// One pass of the repetition; false when it ends.
bool register_one(Run& r, xbase::Table& t, LabelQueue* fila) {
    screen::Screen& s = r.tela();
    LIMPAVARESTOQ(r);
    s.clear();
    maintenance_title(r, kTitle);
    Decimal code;
    s.get(screen::number_get(card::kRowCode, card::kLabel1, code, 6, 0).says("Codigo ........ "));
    if (code.is_zero()) return false;
    bool in_use = false;
    if (!code_in_use(r, t, code, &in_use)) return true;
    if (in_use) {
        show_existing(r, t);
        return true;
    }
    r.item.yecodi = code;
    r.item.mododados = "Cadastra";
    FICHAESTOQ(r, t);
    if (base::alltrim(r.item.yenome).empty()) return false;
    if (!tudo_ok(r)) return true;
    switch (store_new_item(r, t)) {
        case Stored::Failed:
        case Stored::BarcodeTaken:
            return true;
        case Stored::Taken:
            s.clear();
            maintenance_title(r, kTitle);
            show_existing(r, t);
            return true;
        case Stored::Yes:
            break;
    }
    r.state.haatualizacao = "Sim";
    if (r.receitas_mode()) return true;
    std::string a = s.ask_repeat(kRowEtiquetas, card::kLabel1,
                                 "Confirme:  Imprime todas as etiquetas deste produto (S/N) ");
    if (a == "S" && fila) fila->append(r, labels_for(r.item.yeqtde), LabelBars::Ean13);
    return true;
}

}  // namespace

bool cadastra_preenchido(Run& r, const char* title) {
    screen::Screen& s = r.tela();
    OpenSpec spec;
    spec.hide_deleted = r.profile.usarestauritem != "S";
    const auto& set = index_set_maintenance();
    auto t = open_table(r, kEstoque, std::vector<std::string>(set.begin(), set.end()), spec);
    if (!t) return false;
    Run::Item filled = r.item;
    for (;;) {
        r.item = filled;
        s.clear();
        maintenance_title(r, title);
        Decimal code;
        s.get(
            screen::number_get(card::kRowCode, card::kLabel1, code, 6, 0).says("Codigo ........ "));
        if (code.is_zero()) return false;
        bool in_use = false;
        if (!code_in_use(r, *t, code, &in_use)) return false;
        if (in_use) {
            show_existing(r, *t);
            continue;
        }
        r.item.yecodi = code;
        r.item.mododados = "Cadastra";
        FICHAESTOQ(r, *t);
        if (base::alltrim(r.item.yenome).empty()) return false;
        if (!tudo_ok(r)) return false;
        switch (store_new_item(r, *t)) {
            case Stored::Failed:
            case Stored::BarcodeTaken:
                return false;
            case Stored::Taken:
                continue;
            case Stored::Yes:
                r.state.haatualizacao = "Sim";
                return true;
        }
    }
}

void cadasest(Run& r) {
    screen::Screen& s = r.tela();
    s.activate(r.janelas.telapadrao);
    s.clear();
    CONFPONTUACAO(r);
    if (!refused_for_rollover(r, "cadastrar itens")) {
        OpenSpec spec;
        spec.hide_deleted = r.profile.usarestauritem != "S";
        const auto& set = index_set_maintenance();
        auto t = open_table(r, kEstoque, std::vector<std::string>(set.begin(), set.end()), spec);
        // Without a queue (the handler said continue) items are still
        // registered; no labels are collected.
        std::unique_ptr<LabelQueue> fila = t ? LabelQueue::create(r) : nullptr;
        if (t)
            while (register_one(r, *t, fila.get())) {
            }
        print_queued_labels(r, fila.get(), !r.receitas_mode());
    }
    s.set_entry_decimal(',');
    s.clear();
    s.deactivate(r.janelas.telapadrao);
}

}  // namespace est
