/*
 * Builds a complete working folder: tables, indexes, label layouts, profile, standard passwords
 * and pictures. init_working_folder refuses a folder already in use, then runs the make_ functions
 * one after another through a shared Maker, whose status holds the first failure and turns later
 * table creations into no-ops. That status is read once, after the last table. The profile with
 * the password hashes is saved next, then missing pictures are drawn, and the plain passwords are
 * printed only when everything before has succeeded.
 */
#include "shell/init.h"

#include <filesystem>
#include <functional>

#include "base/cp1252.h"
#include "items/composcb.h"
#include "items/demo_items.h"
#include "items/estoque.h"
#include "items/histmovi.h"
#include "labels/label_tables.h"
#include "nfe/tabelas/nfe_tables.h"
#include "print/layouts.h"
#include "print/name_picture.h"
#include "recipes/recipes.h"
#include "reports/relfoest.h"
#include "run/files.h"
#include "run/mensagens.h"
#include "run/tables.h"
#include "shell/confiest.h"
#include "shell/password_hash.h"
#include "shell/password_table.h"
#include "shell/profile.h"
#include "shell/senhas.h"
#include "shell/zoze1vod.h"
#include "tax/imposto.h"
#include "tax/reltxest.h"
#include "xbase/reindex.h"
#include "xbase/table.h"

namespace est {

namespace fs = std::filesystem;
using base::Decimal;
using base::Status;

namespace {

// Shared by the make_ functions. Once status holds an error, create returns nullptr and index does
// nothing, so callers test the table pointer and need no error path of their own.
struct Maker {
    xbase::Env& env;  // the Run's: tables are created through it
    std::string dir;
    base::Date today;
    Status status;

    std::string path(const std::string& name) const { return (fs::path(dir) / name).string(); }
    xbase::TableOptions options() const {
        // Exclusive use keeps other programs out while a table is being filled and indexed.
        xbase::TableOptions o;
        o.mode = xbase::OpenMode::Exclusive;
        return o;
    }
    // The caller owns the table, and dropping the pointer closes it. That is why some callers
    // ignore the result when an empty table is all they want.
    std::unique_ptr<xbase::Table> create(const std::string& name, const xbase::Fields& fields) {
        if (!status) return nullptr;
        auto t = xbase::Table::create(env, path(name), fields, options());
        if (!t) {
            status = t.status();
            return nullptr;
        }
        return std::move(t).value();
    }
    // Keeps the first failure only: an error arriving after another is dropped, so the message
    // shown at the end names the original cause.
    void check(Status s) {
        if (status && !s) status = s;
    }
    // Builds an index over every record of `table` (deleted ones included).
    void index(xbase::Table& table, const std::string& name, const std::string& expression) {
        if (!status) return;
        check(xbase::reindex(table, path(name + kIndexExt), expression, {}));
    }
};

// `demo` decides between an invented company and fill-in texts, and `receitas` picks the bakery or
// the shop within the demo. usoprincipal follows `receitas` alone, so a bakery folder without demo
// data still gets "Receitas" beside the fill-in texts.
Profile placeholder_profile(bool demo, bool receitas) {
    Profile p;
    if (demo) {
        p.empresa = receitas ? base::W("P A D A R I A    P Ã O    D O U R A D O")
                             : base::W("M E R C A D I N H O    B O A    V I S T A");
        p.siglaemp = receitas ? "PPD" : "MBV";
        p.razaosocial =
            receitas ? base::W("Padaria Pão Dourado Ltda") : "Mercadinho Boa Vista Ltda";
        p.cnpjuridica = receitas ? "CNPJ 12.345.678/0001-90" : "CNPJ 98.765.432/0001-10";
        p.enderemp = receitas ? base::W("Rua das Padarias, 120 - Centro - Belo Horizonte - MG")
                              : base::W("Av. São João, 1500 - Centro - São Paulo - SP");
        p.usavendaatacado = receitas ? "N" : "S";
        p.percmaxcom = Decimal::of(10);
        p.usarestauritem = "S";
    } else {
        p.empresa = "NOME DA EMPRESA";
        p.siglaemp = "EMP";
        p.razaosocial = base::W("Razão social da empresa");
        p.cnpjuridica = " ";
        p.enderemp = base::W("Endereço da empresa");
        p.percmaxcom = Decimal::of(10);
    }
    p.usoprincipal = receitas ? "Receitas" : "Padrao";
    p.support.emailsuporte = "suporte@exemplo.com.br";
    p.support.whatsappsuporte = "(11) 90000-0000";
    p.support.fonessuporte = "(11) 3000-0000, (11) 3000-0001";
    p.support.celularsuporte = "(11) 98000-0000";
    p.support.faxsuporte = "(11) 3000-0002";
    p.support.sitesuporte = "https://www.exemplo.com.br";
    // The profile starts with one printer, which writes PDF files into the folder "impressos";
    // init_working_folder creates a folder of the same name, so the two must change together.
    PrinterSetting pdf;
    pdf.name = "Arquivo PDF";
    pdf.folder = "impressos";
    pdf.format = "pdf";
    pdf.paper = "A4";
    p.printers.push_back(pdf);
    return p;
}

// Fills the settings variables of a temporary Run and lets confiest_binding() copy them into the
// single record, so the pairing of fields and variables stays in one place. A new setting needs
// its first value here too.
void make_settings(Maker& m, bool demo, bool receitas) {
    auto t = m.create(kConfiest, confiest_fields());
    if (!t) return;
    // The first settings, from the settings variables (every one set here).
    Run r(m.dir, nullptr);
    r.settings.impressora = "H";
    r.settings.papel = "A";
    r.settings.separadeci = ",";
    r.settings.usaefatd = "S";
    r.settings.usaepeso = r.settings.usaevolu = receitas ? "S" : "N";
    r.settings.usaecomp = r.settings.usaearea = "N";
    r.settings.alertalucro = Decimal::of(demo ? 20 : 0);
    // The demo recipes use quantities of up to three decimals, such as 0,035.
    r.settings.qtcasasdec = receitas ? 3 : 0;
    r.settings.opprveneti = " ";
    r.settings.itermnorrev = "N";
    // Given without extension; the file itself is kLogo, drawn at the end of init_working_folder.
    // Its 8 letters are the longest name safe_picture_name accepts.
    r.settings.etiqfigura = "LOGOEMPR";
    r.settings.recalcreceita = "P";
    r.settings.usatributacao = demo ? "S" : "N";
    r.settings.alertaremanej = "S";
    m.check(confiest_binding().append(r, *t));
}

// Creates five records of ten numeric fields, addressed by position 0 to 9 and not by name. Each
// record is opened by new_record and stored by write.
void make_passwords(Maker& m) {
    auto t = m.create(kPasswordTable, password_table_fields());
    if (!t) return;
    for (int i = 0; i < 5; ++i) {
        t->new_record();
        for (int k = 0; k < 10; ++k) m.check(t->set_int(k, 0));
        m.check(t->write());
    }
}

void make_control_template(Maker& m) {
    auto t = m.create(kControlTemplate, control_binding().fields());
    if (!t) return;
    m.check(t->append_blank());
}

// Works in three steps whose order matters: append the demo items, build the indexes over the
// finished rows, then walk the table to write one journal row for each record. Without demo data
// the same steps leave an empty table, its indexes and an empty journal.
void make_stock(Maker& m, bool demo, bool receitas) {
    auto t = m.create(kEstoque, estoque_fields());
    if (!t) return;
    if (demo) {
        // Each item from the item work variables; the fields a demo item
        // does not fill stay blank.
        Run r(m.dir, nullptr);
        for (const DemoItem& it : demo_items(receitas, m.today)) {
            // Clears the item variables before each item, so that nothing set for the previous one
            // is carried into the next row.
            LIMPAVARESTOQ(r);
            r.item.yestat = "1";
            r.item.yecodi = Decimal::of(it.code);
            r.item.yecodb = it.barcode;
            // Items without a barcode get a composed one when their code is a multiple of 3: code
            // 6 gets one, code 7 stays blank. The demo thus shows both cases.
            if (r.item.yecodb.empty() && it.code % 3 == 0)
                r.item.yecodb = *COMPOSCB(Decimal::of(it.code));
            r.item.yenome = it.name;
            r.item.yeunid = it.unit;
            r.item.yegrup = it.group;
            r.item.yefatd = Decimal::of(it.factor);
            r.item.yepeso = it.weight_kg;
            r.item.yevolu = it.volume_l;
            r.item.yeforn = it.supplier;
            r.item.yereff = it.supplier_ref;
            r.item.yeprco = it.purchase;
            r.item.yedtco = it.purchase_date;
            r.item.yepclu = it.profit_pct;
            r.item.yeprve = it.sale;
            r.item.yedtve = it.sale_date;
            r.item.yenomr = it.short_name;
            r.item.yecncm = it.ncm;
            r.item.yeqtde = it.quantity;
            r.item.yeemin = it.minimum;
            r.item.yeent0 = it.entries0;
            r.item.yesai0 = it.exits0;
            r.item.yeent1 = it.entries1;
            r.item.yesai1 = it.exits1;
            // Only the fields listed here are written. A further demo value needs both an
            // assignment above and its field in this list.
            m.check(estoque_binding().append(
                r, *t, {kEstat, kEcodi, kEcodb, kEnome, kEunid, kEgrup, kEfatd, kEpeso,
                        kEvolu, kEforn, kEreff, kEprco, kEdtco, kEpclu, kEprve, kEdtve,
                        kEnomr, kEcncm, kEqtde, kEemin, kEent0, kEsai0, kEent1, kEsai1}));
        }
    }
    for (const IndexDef& d : estoque_indexes()) m.index(*t, d.file, d.expression);
    // The movement journal, with the demo items' registrations in it.
    auto j = m.create(kHistmovi, histmovi_fields());
    if (!j || !m.status) return;
    auto count = t->record_count();
    if (!count) {
        m.check(count.status());
        return;
    }
    // Read once, so all the registrations carry the same moment.
    const base::DateTime when = m.env.clock().now();
    const std::string estacao = workstation_name();
    // Record numbers start at 1, and n is also passed to the journal row: the fifth item is
    // journalled as record 5. The loop ends at the first failure.
    for (uint32_t n = 1; n <= *count && m.status; ++n) {
        const Status at = t->go_to(n);
        m.check(at);
        // The fields are read from the current record, so a failed go_to must not reach this call;
        // it would journal the wrong item under number n.
        if (at)
            m.check(append_done_row(*j, when, estacao, n, t->get_decimal(kEcodi),
                                    JournalFunction::Register, no_item(), item_state(*t)));
    }
}

void make_labels(Maker& m) {
    for (const char* name : {kTempetiq, kTempetcb, kTempnulo}) m.create(name, label_row_fields());
    m.check(print::write_standard_layouts(m.dir));
}

// Goods received from the NF-e: invoices booked, their plans, the
// suppliers' product codes paired with items; all empty.
void make_nfe_tables(Maker& m) {
    // Table name and fields both come from the binding, so the files created here match what the
    // code reading through those bindings expects.
    for (const bind::Binding* b : {&nfenota_binding(), &nfelinha_binding(), &nfeprod_binding()})
        m.create(b->table(), b->fields());
}

void make_supplier_tally(Maker& m) {
    auto t = m.create(kTempforn, tempforn_fields());
    if (t) m.index(*t, kIndxforn, kIndxfornKey);
}

// The tables and the recipe index are created in every case. Recipes are written only when both
// flags are set, since their ingredients exist only among the bakery's demo items.
void make_recipes(Maker& m, bool demo, bool receitas) {
    auto conf = m.create(kConfirec, confirec_fields());
    if (conf) {
        Run r(m.dir, nullptr);
        r.state.qualpriorcalculo = "F";
        m.check(confirec_binding().append(r, *conf));
    }
    auto rec = m.create(kReceitas, receitas_fields());
    if (rec && demo && receitas) {
        // A few recipes over the demo ingredients (codes as the demo makes them),
        // in the ingredients' measures: kg, litres, eggs by the dozen.
        std::vector<DemoItem> items = demo_items(true, m.today);
        // Finds an ingredient's item code by name. demo_items is called with the same arguments as
        // in make_stock, so the codes agree with the stock table. The name must match exactly
        // after conversion by base::W; without a match the code is 0.
        auto code_of = [&](const char* name) {
            std::string want = base::W(name);
            for (const DemoItem& it : items)
                if (it.name == want) return it.code;
            return 0;
        };
        struct Slot {
            const char* item;
            const char* qty;
        };
        struct Recipe {
            int code;
            const char* name;
            const char* unit;
            const char* yield;
            const char* factor;
            std::vector<Slot> slots;
        } recipes[] = {
            {1,
             "Pão Francês",
             "UN",
             "120",
             "3,00",
             {{"Farinha de Trigo Especial", "3,5"},
              {"Fermento Biológico Seco", "0,035"},
              {"Sal Refinado", "0,07"}}},
            {2,
             "Bolo de Chocolate",
             "FATIA",
             "16",
             "2,50",
             {{"Farinha de Trigo Especial", "0,3"},
              {"Açúcar Refinado", "0,3"},
              {"Chocolate em Pó 50%", "0,1"},
              {"Ovos Brancos Grandes", "0,33"}}},
            {3,
             "Pão de Queijo",
             "UN",
             "60",
             "3,50",
             {{"Amido de Milho", "1"},
              {"Queijo Parmesão Ralado", "0,3"},
              {"Leite Integral", "0,5"}}},
        };
        for (const Recipe& r : recipes) {
            rec->new_record();
            m.check(rec->set_decimal("RCODI", Decimal::of(r.code)));
            m.check(rec->set_text("RNOME", base::W(r.name)));
            m.check(rec->set_text("RUNID", r.unit));
            // The figures are written with a decimal comma. Each must parse, because the result is
            // used directly.
            m.check(rec->set_decimal("RREND", *Decimal::parse(r.yield)));
            m.check(rec->set_decimal("RFMUL", *Decimal::parse(r.factor)));
            for (size_t i = 0; i < r.slots.size(); ++i) {
                // Field names end in a two-digit slot number counted from 1: i = 0 gives "01", i =
                // 8 gives "09" and i = 9 gives "10". The first ingredient therefore goes to ROR01,
                // RCO01 and RQT01.
                std::string nn = (i < 9 ? "0" : "") + std::to_string(i + 1);
                m.check(rec->set_text("ROR" + nn, "E"));
                m.check(rec->set_decimal("RCO" + nn, Decimal::of(code_of(r.slots[i].item))));
                m.check(rec->set_decimal("RQT" + nn, *Decimal::parse(r.slots[i].qty)));
            }
            m.check(rec->write());
        }
    }
    // Built after the recipes are written, so the index covers them.
    if (rec) m.index(*rec, "INDRCODI", "RCODI");
    m.create(kHistprec, histprec_fields());
    for (const char* name : {kTempiten, kItensest}) m.create(name, ingredient_fields());
}

void make_tax(Maker& m) {
    auto t = m.create(kImposto, imposto_fields());
    // This index has its own builder instead of Maker::index, so the path and extension are put
    // together here.
    if (t) m.check(build_indgcncm(*t, m.path(std::string(kIndgcncm) + kIndexExt)));
    m.create(kTempimpo, tempimpo_fields());
}

}  // namespace

std::string init_working_folder(xbase::Env& env, const std::string& dir, const InitOptions& o,
                                std::ostream& out) {
    std::error_code ec;
    // Either file alone marks the folder as in use, and the refusal comes before anything is
    // written. Passing `ec` makes exists report trouble without throwing.
    if (fs::exists(fs::path(dir) / kProfileFile, ec) || fs::exists(fs::path(dir) / kEstoque, ec))
        return msg::pasta_ja_existe(dir);
    fs::create_directories(dir, ec);
    if (ec) return msg::falha_sistema(ec.value(), "create", dir);
    // The date is taken once, so every table and demo item agrees on it even if midnight passes
    // meanwhile.
    Maker m{env, dir, env.clock().today(), Status::ok()};
    make_settings(m, o.demo, o.receitas);
    make_passwords(m);
    make_control_template(m);
    make_stock(m, o.demo, o.receitas);
    make_labels(m);
    make_supplier_tally(m);
    make_nfe_tables(m);
    make_recipes(m, o.demo, o.receitas);
    make_tax(m);
    // The one place where table errors surface. Stopping here keeps a profile from being saved
    // beside incomplete tables.
    if (!m.status) return msg::falha(m.status);
    fs::create_directories(fs::path(dir) / "impressos", ec);

    Profile p = placeholder_profile(o.demo, o.receitas);
    // The plain passwords live only in this array until they are printed; the profile receives
    // their hashes.
    std::array<std::string, 5> plain;
    for (int i = 0; i < 5; ++i) {
        plain[i] = random_standard_password();
        p.senha_padrao[i] = hash_password(plain[i]);
        // An empty hash means hashing failed, and going on would save a profile with an unusable
        // password.
        if (p.senha_padrao[i].empty()) return msg::hash_impossivel();
    }
    p.fator_base = 0;
    std::string err = save_profile((fs::path(dir) / kProfileFile).string(), p);
    if (!err.empty()) return err;
    // The settings name LOGOEMPR as the labels' picture: a plain picture of
    // the company's name until the owner chooses one (600 x 200 pixels, as
    // the settings ask).
    // The main menu shows the program's icon and its maker's picture: plain
    // ones of the program's own initials and name until the installation
    // brings its own.
    const Run names(dir, nullptr);
    // Pairs a file name with a function that draws it, so a picture is drawn only if it is needed.
    // The functions refer to `p` and `names` and must be called before this function returns.
    struct Picture {
        const char* file;
        std::function<base::Result<std::string>()> make;
    } pictures[] = {
        {kLogo,
         [&] {
             return print::name_picture_jpeg(base::to_utf8(base::alltrim(p.empresa)), 600, 200);
         }},
        {"ESTOQUEG.ICO", [&] { return print::name_icon(base::to_utf8(names.ident.siglsis), 64); }},
        {"LOGOFABR.JPG",
         [&] { return print::name_picture_jpeg(base::to_utf8(names.ident.sistema), 600, 100); }},
    };
    for (const Picture& pic : pictures) {
        const std::string path = (fs::path(dir) / pic.file).string();
        // A picture already in the folder is kept, so a logo put there beforehand is not
        // overwritten.
        if (fs::exists(path)) continue;
        auto bytes = pic.make();
        if (!bytes) return msg::falha(bytes.status());
        if (auto s = replace_file(env, path, *bytes); !s) return msg::falha(s);
    }
    out << msg::pasta_criada(dir) << msg::senhas_geradas();
    // Passwords are numbered from 1 for the reader: plain[0] is shown as number 1.
    for (int i = 0; i < 5; ++i) out << msg::senha_gerada(i + 1, plain[i]);
    if (!o.demo) out << msg::preencha_empresa((fs::path(dir) / kProfileFile).string());
    return "";
}

}  // namespace est
