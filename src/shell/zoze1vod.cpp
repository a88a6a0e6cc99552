#include "shell/zoze1vod.h"

#include <ctime>
#include <filesystem>

#include "base/cp1252.h"
#include "items/histmovi.h"
#include "items/remanejo.h"
#include "nfe/nfe_lancamento.h"
#include "recipes/recipes.h"
#include "run/folder.h"
#include "run/tables.h"
#include "shell/confiest.h"
#include "shell/erros.h"
#include "shell/menu.h"
#include "shell/senhas.h"
#include "telas/telas.h"
#include "xbase/swap.h"

namespace est {

namespace {

using screen::Tone;

// A text of 20 characters gives 59 / 2 + 1 = 30 and fills columns 30 to 49. Up to 80 characters
// the result is at least 1; longer texts fall to 0 or below.
int centre80(const std::string& s) {
    return (79 - static_cast<int>(s.size())) / 2 + 1;
}

void show_support(Run& r) {
    // The values are matched to the fields by position, so their order must follow the
    // declarations of SupportContact and OwnerCompany.
    SupportContact c{r.support.emailsuporte,   r.support.whatsappsuporte, r.support.fonessuporte,
                     r.support.celularsuporte, r.support.faxsuporte,      r.support.sitesuporte};
    OwnerCompany o{r.profile.razaosocial, r.profile.cnpjuridica, r.profile.enderemp};
    SUPORTE(r.tela(), r.janelas.janelasup, c, o);
}

// Borrows the password pop-up's window and waits for a key. The callers decide from alertaremanej
// whether to show it.
void rollover_alert(Run& r, const std::string& title) {
    screen::Screen& t = r.tela();
    t.activate(r.janelas.janelasenha);
    t.clear();
    int row = 1;
    t.say(row++, 1, title, Tone::Highlight);
    ++row;
    for (const char* line :
         {"Ainda não foi feito o remanejamento", "das Entradas e Saidas do mês passado!",
          "Se não há mais lançamentos a serem", "feitos do mês anterior, então execute a",
          "rotina de remanejamento, através do menú."})
        t.say(row++, 1, base::W(line));
    ++row;
    t.pause(row, 1);
    t.deactivate(r.janelas.janelasenha);
}

// What the start set right after a power cut, on the standard screen, so the
// user knows which movements to type again.
void show_power_cut_repairs(Run& r, const std::vector<std::string>& lines) {
    screen::Screen& t = r.tela();
    t.activate(r.janelas.telapadrao);
    t.clear();
    t.say(1, 3, base::W("O sistema foi interrompido (queda de energia?) e corrigiu:"),
          Tone::Highlight);
    const size_t shown = std::min<size_t>(lines.size(), 20);
    for (size_t i = 0; i < shown; ++i) t.say(3 + static_cast<int>(i), 3, lines[i]);
    if (lines.size() > shown)
        t.say(3 + static_cast<int>(shown), 3,
              "... e mais " + std::to_string(lines.size() - shown) + base::W(" correções"));
    t.pause(25, 3);
    t.deactivate(r.janelas.telapadrao);
}

// The entry screen; returns the answer: "" (Enter or Esc) or "S".
// `lock_warning`: the kind of file system of a working folder whose client
// keeps record locks to itself (empty for none).
std::string entry_screen(Run& r, const std::string& lock_warning) {
    screen::Screen& t = r.tela();
    t.set_title("Sistema Voravora do Ridudiv");
    t.activate(r.janelas.telapadrao);
    for (;;) {
        t.clear();
        t.say(2, r.ident.posicao, r.profile.empresa);
        t.say(4, r.ident.posica2, r.ident.sistema);
        t.say(6, 66, "versao: 12.50");
        const std::string prompt = " Tecle <enter> p/ entrar no programa, S p/ sair ";
        t.say(12, 10, prompt);
        // The highlighted words are drawn over the prompt at offsets 7 and 38, where "<enter>" and
        // "S" stand in it. Changing the prompt's text means recounting both.
        t.say(12, 10 + 7, "<enter>", Tone::Highlight);
        t.say(12, 10 + 38, "S", Tone::Highlight);
        t.say(14, 10, "");
        t.say(16, 10, r.profile.razaosocial + "   " + r.profile.cnpjuridica, Tone::Highlight);
        t.say(17, 10, "no endereco: ");
        t.say(17, 23, r.profile.enderemp, Tone::Highlight);
        t.say(20, 10, "Tecle <F9> para suporte tecnico");
        if (!lock_warning.empty()) {
            // Two PCs through two such clients do not see each other's
            // locks: movements of one are lost under the other's.
            t.say(23, 10,
                  base::W("ATENÇÃO: a pasta de trabalho está num sistema de arquivos ") +
                      lock_warning +
                      base::W(" que não leva os bloqueios de registros ao servidor."),
                  Tone::Highlight);
            t.say(24, 10,
                  base::W("Várias estações NÃO devem usar esta pasta por este cliente de rede: "
                          "lançamentos podem se perder."),
                  Tone::Highlight);
        }
        std::string a;
        t.get(screen::char_get(12, 10 + static_cast<int>(prompt.size()), a));
        // Trimmed so that a blank counts as Enter. Any answer other than empty or "S" draws the
        // screen again. On return telapadrao is still active.
        a = std::string(base::alltrim(a));
        if (a.empty() || a == "S") return a;
    }
}

}  // namespace

void apply_profile(Run& r, const Profile& p) {
    r.profile.empresa = p.empresa;
    r.profile.siglaemp = p.siglaemp;
    r.profile.razaosocial = p.razaosocial;
    r.profile.cnpjuridica = p.cnpjuridica;
    r.profile.enderemp = p.enderemp;
    r.profile.usoprincipal = p.usoprincipal;
    r.profile.usaprvenda = p.usaprvenda;
    r.profile.usavendaatacado = p.usavendaatacado;
    r.profile.percmaxcom = p.percmaxcom;
    r.profile.usarestauritem = p.usarestauritem;
    r.profile.usaproditem = p.usaproditem;
    r.profile.usasenha1 = r.profile.usasenha2 = r.profile.usasenha3 = r.profile.usasenha4 = "N";
    r.profile.usasenha5 = "S";
    r.support.emailsuporte = p.support.emailsuporte;
    r.support.whatsappsuporte = p.support.whatsappsuporte;
    r.support.fonessuporte = p.support.fonessuporte;
    r.support.celularsuporte = p.support.celularsuporte;
    r.support.faxsuporte = p.support.faxsuporte;
    r.support.sitesuporte = p.support.sitesuporte;
    r.passwords.senha_padrao = p.senha_padrao;
    r.passwords.fator_base = p.fator_base;
    r.profile.meses_historico = p.meses_historico;
    r.profile.nfe_pasta = p.nfe_pasta;
    r.profile.nfe_custo = p.nfe_custo;
    r.profile.nfe_homologacao = p.nfe_homologacao;
    r.profile.gravacao_sincronizada = p.gravacao_sincronizada;
    r.ident.posicao = centre80(r.profile.empresa);
    r.ident.posica2 = centre80(r.ident.sistema);
}

// Month in two digits, then year in four: March 2024 gives "ES032024", eight characters before the
// extension.
std::string control_file_name(const base::Date& d) {
    char b[16];
    std::snprintf(b, sizeof b, "ES%02d%04d", d.month(), d.year());
    return b;
}

void monthly_control_check(Run& r) {
    r.state.esarquivo = control_file_name(r.clock->today());
    std::string name = r.state.esarquivo + ".DBF";
    if (!r.env->exists(r.file(name).string())) {
        auto tpl = open_table(r, kControlTemplate);
        if (!tpl) return;
        // Workstations starting together in a new month all find it
        // missing: each copies the template under a name of its own and
        // puts it in place only if none is there yet. One made meanwhile by
        // another workstation is the month's file (it may be stamped
        // already: never replace it).
        const std::string dest = r.file(name).string();
        r.attempt("COPY TO " + name, [&] {
            // The store's name for a new file beside `dest`, reserved by an
            // exclusive create: no other workstation writes it.
            auto made = xbase::create_beside(*r.env, dest);
            if (!made) return made.status();
            const std::string tmp = made->path;
            made->file.reset();
            base::Status s = tpl->copy_to(tmp);
            if (s) s = r.env->rename_new(tmp, dest);
            if (s.code() == base::Code::Busy && r.env->exists(dest)) s = base::Status::ok();
            (void)r.env->remove(tmp);
            return s;
        });
        tpl.reset();
        if (r.settings.alertaremanej == "S") rollover_alert(r, "            A V I S O            ");
        return;
    }
    auto t = open_table(r, name);
    if (!t) return;
    base::DateTime when;
    if (r.attempt("GO TOP " + name, [&] { return t->go_top(); }) && !t->eof())
        when = t->get_datetime("REMANEJOU");
    t.reset();
    if (when.empty() && r.settings.alertaremanej == "S")
        rollover_alert(r, "            A V I S O    X       ");
}

// Built at the first call and shared by later ones. It describes the same REMANEJOU field that
// monthly_control_check reads by name.
const bind::Binding& control_binding() {
    static const bind::Binding k(kControlTemplate, {{"REMANEJOU", 'T', 8}});
    return k;
}

void exit_step(Run& r) {
    if (!r.receitas_mode()) return;
    screen::Screen& t = r.tela();
    // Read ahead of the tests below, so that they work with the current CONFIREC record. If the
    // table cannot be opened or is empty, the values already in the run are used.
    if (auto c = open_table(r, kConfirec)) {
        if (r.attempt("GO TOP CONFIREC", [&] { return c->go_top(); }) && !c->eof())
            confirec_binding().read(r, *c, confirec_binding().locate(*c));
    }
    if (r.state.haatualizacao != "Sim") return;
    // "E" recalculates without asking, "P" asks first, and any other value skips the
    // recalculation.
    bool recalc = r.settings.recalcreceita == "E";
    if (r.settings.recalcreceita == "P") {
        t.activate(r.janelas.telapadrao);
        t.clear();
        t.say(0, r.ident.posica2, r.ident.sistema);
        t.say(10, 5, "O arquivo Estoque teve um ou mais itens atualizados.");
        recalc =
            t.ask_repeat(12, 5, "Deseja executar agora o recalculo das Receitas (S/N) ") == "S";
    }
    if (recalc) {
        t.activate(r.janelas.telapadrao);
        t.clear();
        t.say(0, r.ident.posica2, r.ident.sistema);
        t.say(27, 60, "Aguarde ... recalculando receitas");
        RECALRECEST(r);
        // The blanks around the text make it cover the longer waiting message completely.
        t.say(27, 60, "     Receitas recalculadas       ");
        t.pause(29, 60);
    }
    // Runs after every session with updated items, even when the recalculation was declined or is
    // switched off.
    RECRIAINSUMOS(r);
}

void zoze1vod(Run& r, const std::string& run_function) {
    screen::Screen& t = r.tela();
    r.state.contaerro = 0;
    t.bind(screen::KeyKind::F9, [&r] { show_support(r); });
    r.erros = [&r](const ErrorReport& e) { return ERROS(r, e); };
    r.state.haatualizacao = "Nao";
    // Entry 1: the program password.
    if (!password_gate(r, 1)) {
        t.clear();
        return;
    }
    r.settings.separadeci = ",";
    r.settings.querconfig = "Nao";
    // What killed runs left in the folder: sets of files swapped part way
    // are finished, per-run files no run holds go (run/folder.h).
    xbase::finish_swaps_in(*r.env, r.dir.string(), r.retry_ms);
    (void)folder::sweep_per_run(*r.env, r.dir.string(), static_cast<int64_t>(std::time(nullptr)));
    confiest(r);
    // Movement journal rows a workstation left pending when it stopped
    // between its row and its item write.
    std::vector<std::string> repairs;
    recover_journal(r, &repairs);
    repair_rollover_journal(r);
    if (!repairs.empty()) show_power_cut_repairs(r, repairs);
    // Then the invoice bookings a workstation left half done (their plan
    // rows whose item the journal shows reached are not booked again).
    recover_invoices(r);
    std::string pending = run_function;
    const std::string lock_warning = xbase::local_lock_filesystem(r.dir.string());
    for (;;) {
        std::string a = pending.empty() ? entry_screen(r, lock_warning) : "";
        if (a == "S") break;
        monthly_control_check(r);
        t.clear();
        t.deactivate(r.janelas.telapadrao);
        r.settings.querconfig = "Nao";
        confiest(r);
        if (!pending.empty()) {
            if (const MenuEntry* e = find_menu_entry(pending)) run_menu_entry(r, *e);
            pending.clear();
        }
        main_menu(r);
    }
    // The recipes' recalculation is the heaviest arithmetic of a run.
    run_system_function(r, exit_step, "recalcreceita");
    t.clear();
    t.unbind(screen::KeyKind::F9);
    r.erros = nullptr;
}

}  // namespace est
