// Run: the program-wide variables of one run of the system, and the platform
// services it uses.
//
// Every variable the system shares between its functions is a member here,
// named as the system names it; there are no mutable globals, so a test can
// hold several runs (several workstations) in one process. `main` builds one
// Run and passes it by reference to every module function.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/date.h"
#include "base/decimal.h"
#include "print/printer.h"
#include "run/errors.h"
#include "screen/screen.h"
#include "telas/telas.h"
#include "xbase/expr.h"
#include "xbase/io.h"

namespace est {

class ItemNames;  // items/lookup.h

struct Run {
    Run(std::filesystem::path working_folder, std::unique_ptr<base::Clock> clock_service);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // ---- platform services -------------------------------------------------
    std::filesystem::path dir;           // the shared working folder
    std::unique_ptr<base::Clock> clock;  // today and now; waits
    // The machine's files on `clock`, so that lock retries and the tables'
    // date stamps follow the run's one clock.
    std::unique_ptr<xbase::Env> files_env;
    // Every file of the working folder is opened, renamed and removed through
    // this Env (files_env unless a test puts another in front of it), so a
    // fault-injecting one reaches every system function.
    xbase::Env* env = nullptr;
    // A file in the working folder.
    std::filesystem::path file(const std::string& name) const { return dir / name; }
    // The terminal and the screen on it (set once by attach_terminal).
    std::unique_ptr<screen::Terminal> terminal;
    std::unique_ptr<screen::Screen> screen_;
    SystemWindows janelas;
    void attach_terminal(std::unique_ptr<screen::Terminal> t);
    screen::Screen& tela() { return *screen_; }
    // The printers: CUPS destinations and the profile's file printers.
    std::unique_ptr<print::Printers> printers;
    // Prints `doc` on `printer` through the error handler (a printer that is
    // not ready is retried as the user says); false when abandoned. `copies`
    // as the printer choice gave them.
    // `sheet`: the same content as a table, for a spreadsheet printer.
    // `title` (Windows-1252) names the job, with today's date for a file
    // printer's file; `job` receives what the job is called where it went
    // (the file's name, "trabalho <n>").
    bool print_document(const print::Document& doc, const std::string& printer, int copies = 1,
                        const print::SheetData* sheet = nullptr, const std::string& title = "",
                        std::string* job = nullptr);
    // Text functions index expressions may call (the modules' name folding).
    xbase::FunctionRegistry functions;
    // Lock retry time of the tables (2 s by default).
    int64_t retry_ms = 2000;

    // ---- the error handler -----------------------------------------------------
    // ERROS while installed; with none installed every error ends the program.
    ErrorHandler erros;
    // Hands a failed status to the handler; End throws ProgramEnd.
    Outcome report(const base::Status& s, std::string_view operation);
    // Runs `op` until it succeeds (true) or the handler says continue (false).
    template <class F>
    bool attempt(std::string_view operation, F&& op) {
        for (;;) {
            base::Status s = op();
            if (s.is_ok()) return true;
            if (report(s, operation) == Outcome::Continue) return false;
        }
    }

    // ---- the system's variables, by what they describe ------------------------
    // Each section keeps the system's own names, so `run.item.yecodi` shows at
    // the call what a function touches.

    // The installation profile.
    struct Profile {
        std::string empresa, siglaemp, razaosocial, cnpjuridica, enderemp;
        std::string usoprincipal = "Padrao";  // "Padrao", "Receitas" or "Salao"
        std::string usaprvenda = "V";
        std::string usavendaatacado = "N";
        base::Decimal percmaxcom;
        std::string usarestauritem = "N";
        std::string usaproditem = "P";
        std::string usasenha1 = "N", usasenha2 = "N", usasenha3 = "N", usasenha4 = "N",
                    usasenha5 = "S";
        // Months a row stays in the movement journal before the monthly
        // rollover moves it to its year's archive.
        int meses_historico = 24;
        // Goods received from the NF-e: the XML folder, the price booked
        // ("aquisicao" or "unitario"), test-environment invoices ("S"/"N").
        std::string nfe_pasta = "NFE", nfe_custo = "aquisicao", nfe_homologacao = "N";
        // Every change of an item and its journal row synced to the disk
        // before the function says it is done (see the README on power cuts).
        bool gravacao_sincronizada = false;
    } profile;
    bool receitas_mode() const { return profile.usoprincipal == "Receitas"; }

    // Support contacts (the same in every installation).
    struct Support {
        std::string emailsuporte, whatsappsuporte, fonessuporte, celularsuporte, faxsuporte,
            sitesuporte;
    } support;

    // Fixed identity and title columns.
    struct Ident {
        std::string sistema, siglsis;
        int posicao = 0, posica2 = 0;
    } ident;

    // Passwords.
    struct Passwords {
        std::array<std::string, 5> defsen;
        std::string novasen1, novasen2, novasen3, novasen4, novasen5;
        std::string nsenha, qsenha, informe, acesso;
        // Standard passwords (Argon2id hashes from the installation profile)
        // and the factor base of the old coded alternative passwords.
        std::array<std::string, 5> senha_padrao;
        int fator_base = 0;
    } passwords;

    // Run state.
    struct State {
        std::string haatualizacao = "Nao";
        std::string esarquivo;
        std::string qualpriorcalculo;
        // This workstation's name in the movement journal (the host name).
        std::string estacao;
        int contaerro = 0;
        int posititx = 0;
    } state;

    // The settings record (CONFIEST) and values derived from it.
    struct Settings {
        std::string impressora = "H", papel = "A", separadeci = ",";
        std::string usaefatd = "N", usaepeso = "N", usaevolu = "N", usaecomp = "N", usaearea = "N";
        base::Decimal alertalucro;
        int qtcasasdec = 0;
        std::string opprveneti = " ", itermnorrev = "N", etiqfigura, recalcreceita = "N",
                    usatributacao = "N", alertaremanej = "S";
        std::string querconfig = "Nao";
        // Edit mask of quantity fields: six integer digits and `qtcasasdec` decimals.
        struct NumberMask {
            int int_digits = 6;
            int decimals = 0;
        } picnumero;
    } settings;

    // Item work variables (one stock item being shown or edited).
    struct Item {
        std::string yestat, yecodb, yenome, yeunid, yegrup, yeforn, yereff, yenomr, yecncm, yestri,
            yeobse;
        base::Decimal yecodi, yefatd, yepeso, yevolu, yecomp, yearea, yeforc, yeprco, yepclu,
            yeprve, yepcmd, yepcvd, yeatri, yertri, yeqtde, yeemin, yeent0, yesai0, yeent1, yesai1,
            yeent2, yesai2, yeent3, yesai3;
        base::Date yedtco, yedtve;
        // The work variables as LEREGESTOQ left them and the record they came
        // from: GRREGESTOQ writes back only what this workstation changed since.
        std::vector<std::variant<std::string, base::Decimal, base::Date>> estoque_lido;
        uint32_t estoque_lido_recno = 0;
        // What the item card does: "Cadastra", "Atualiza", "Mostra", "Entrada", "Contagem".
        std::string mododados;
        // The item name lookup's copy of the stock table's names, kept
        // between lookups (items/lookup.h); made on the first lookup by name.
        std::shared_ptr<ItemNames> nomes_itens;
    } item;

    // Recipe work variables (one recipe of the recipes program). Fields the
    // recipes program owns and this system only carries keep their stored
    // bytes: yrstat, yrclas, yrcalo, yrvali, yrarma, yrfoto.
    struct Recipe {
        std::string yrstat, yrnome, yrclas, yrcalo, yrvali, yrarma, yrunid, yrfoto;
        base::Decimal yrcodi, yrcust, yrrend, yrpper, yrcuni, yrfmul, yrprve;
        base::DateTime yrdata;
        std::array<std::string, 20> yror, yrno, yrun;
        std::array<base::Decimal, 20> yrco, yrqt, yrvr;
    } recipe;

    // The report selection (sele0est): what the selection form chose;
    // VARSELE0EST blanks it, the next caller's form sets it, and it outlives
    // the function that set it.
    struct Selection {
        std::string xqualordem = " ";     // "C" by code, "N" by name
        std::string xquallistagem = " ";  // "Geral" or "de Fornecedor"
        std::string xqualforne = std::string(18, ' ');
        int64_t xqualpricod = 0, xqualultcod = 0;
        std::string xqualpreco = " ";  // "Compra" or "Venda"
        std::string xqualgrupo = std::string(5, ' ');
        base::Date xqualdatahoje;
        std::string executaoucancela = " ";  // "Executa", "Cancela" or "Anula"
        // The title of the running function, shown by the selection form.
        std::string descoper;
        // The selection summary's switches ("Sim" or "Nao"), set by the
        // caller before EXPOSELECOES.
        std::string expordem = "Nao", explistagem = "Nao", expcodigo = "Nao", exppreco = "Nao",
                    expgrupo = "Nao", expdataemissao = "Nao";
    } selection;

    // Labels.
    struct Labels {
        std::string codigbar;
        std::string qualetiq, etiqext, querbarras = "Sim", imprprven = "N", arquivo17;
        int posprimetiq = 1;
    } labels;
};

// This machine's name as the movement journal records the workstation (its
// host name; "" when the system does not tell it).
std::string workstation_name();

// CONFPONTUACAO: the decimal separator of data entry (`separadeci`) for the
// data-entry function that starts; the menu puts the comma back after it.
void CONFPONTUACAO(Run& run);

}  // namespace est
