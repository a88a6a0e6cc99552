/*
 * Asks for a report's selection, shows it as summary lines and tests item records against it. All
 * of these steps communicate through r.selection: the form's buttons write it, selection_loop
 * reads the outcome word from it, and EXPOSELECOES and passes_selection read the choices. The
 * title must be stored there before the form is built, because both the heading and the price
 * field depend on it. Several choices are stored as the words shown in the drop-downs and later
 * compared literally, so those words must stay the same in every place.
 */
#include "reports/selecao.h"

#include "base/cp1252.h"
#include "items/estoque.h"
#include "telas/telas.h"

namespace est {

namespace {

using base::W;
using screen::Attr;
using screen::Color;
using screen::Control;
using screen::Form;
using screen::FormContext;

// The range warning colours of the two code fields.
const Attr kWarning{Color::Black, Color::LightRed};
const Attr kInOrder{Color::Black, Color::White};

// Characters other than digits are skipped and an empty field gives 0, so "000120" becomes 120.
// There is no overflow check; the callers pass the six-digit code fields.
int64_t code_of(const Control& c) {
    int64_t v = 0;
    for (char ch : c.text)
        if (ch >= '0' && ch <= '9') v = v * 10 + (ch - '0');
    return v;
}

// Leaving either code field: both turn light red when the range is out of
// order, white again when it is in order.
void range_warning(FormContext& ctx) {
    // Both fields are recoloured on each exit, so correcting either one clears the warning on
    // both. Equal codes count as in order. The colour only warns: the check that rejects a range
    // is in the Executar handler.
    Control& first = *ctx.form().find("pricod");
    Control& last = *ctx.form().find("ultcod");
    const Attr a = code_of(first) > code_of(last) ? kWarning : kInOrder;
    first.colors = a;
    last.colors = a;
}

// Choice 1 is "de Fornecedor" by its place in the drop-down list, so reordering that list breaks
// this test. The supplier text is not cleared here; under "Geral" passes_selection ignores it.
void listing_changed(FormContext& ctx) {
    const bool supplier = ctx.form().find("listagem")->choice == 1;
    ctx.form().find("forn")->enabled = supplier;
    ctx.form().find("forn_label")->enabled = supplier;
}

// Gives a label an id, so that a handler can find it in the form as listing_changed does with
// "forn_label".
Control labelled(Control c, std::string id) {
    c.id = std::move(id);
    return c;
}

}  // namespace

// Leaves descoper and the six summary switches alone, which lets selection_loop set the title
// first and call this before every new attempt.
void VARSELE0EST(Run& r) {
    r.selection.xqualordem = " ";
    r.selection.xquallistagem = " ";
    r.selection.xqualforne = std::string(18, ' ');
    r.selection.xqualpricod = 0;
    r.selection.xqualultcod = 0;
    r.selection.xqualpreco = " ";
    r.selection.xqualgrupo = std::string(5, ' ');
    r.selection.xqualdatahoje = base::Date();
    r.selection.executaoucancela = " ";
}

// The button handlers keep a reference to r, so the Run must outlive the returned form.
Form sele0est_form(Run& r) {
    Form f;
    f.title = "sele0est";
    f.rows = 22;
    f.cols = 76;
    auto& c = f.controls;
    c.push_back(labelled(Control::label(1, 2, r.selection.descoper, 72), "descoper"));
    c.push_back(Control::label(3, 2, W("Ordem desejada - selecione:")));
    c.push_back(Control::drop_down("ordem", 3, 41, 12, {W("Código"), "Nome"}));
    c.push_back(Control::label(5, 2, W("Listagem desejada - selecione:")));
    Control listing = Control::drop_down("listagem", 5, 41, 17, {"Geral", "de Fornecedor"});
    listing.on_press = listing_changed;
    c.push_back(listing);
    // Label and field start disabled together and are switched together by listing_changed.
    Control forn_label =
        labelled(Control::label(7, 2, W("Escreva o nome do Fornecedor desejado ")), "forn_label");
    forn_label.enabled = false;
    c.push_back(forn_label);
    Control forn = Control::text_field("forn", 7, 41, 18, true);
    forn.enabled = false;
    c.push_back(forn);
    c.push_back(Control::label(9, 2, W("Primeiro código desejado  (1-999999)")));
    Control first = Control::text_field("pricod", 9, 41, 6);
    first.digits = 6;
    first.text = "1";
    first.on_exit = range_warning;
    c.push_back(first);
    c.push_back(Control::label(10, 2, W("  Último  código  desejado (1-999999)")));
    Control last = Control::text_field("ultcod", 10, 41, 6);
    last.digits = 6;
    last.text = "999999";
    last.on_exit = range_warning;
    c.push_back(last);
    Control price_label =
        labelled(Control::label(12, 2, W("Preço desejado - selecione: ")), "preco_label");
    Control price = Control::drop_down("preco", 12, 41, 12, {"Compra", "Venda"});
    if (r.receitas_mode()) {
        // Recipe installations show purchase prices only.
        price.choice = 0;
        // Executar reads the choice even from a disabled field, so the purchase price has to be
        // selected above as well as locked.
        price.enabled = false;
        price_label.enabled = false;
    }
    // Hiding the field does not stop Executar from storing its choice in xqualpreco.
    if (r.selection.descoper == kDescoperNcm) {
        price.visible = false;
        price_label.visible = false;
    }
    c.push_back(price_label);
    c.push_back(price);
    c.push_back(Control::label(14, 2, "OPCIONAL:"));
    c.push_back(Control::label(14, 14, "Grupo"));
    c.push_back(Control::text_field("grupo", 14, 41, 5, true));
    c.push_back(Control::label(16, 2, "Data de hoje:"));
    Control hoje = Control::date_field("hoje", 16, 41);
    hoje.date = r.clock->today();
    c.push_back(hoje);

    Control exec = Control::button("executar", 19, 14, 1, 14, "Executar");
    exec.on_press = [&r](FormContext& ctx) {
        Form& form = ctx.form();
        r.selection.executaoucancela = "Executa";
        r.selection.xqualordem = form.find("ordem")->choice == 0 ? "C" : "N";
        const Control& listagem = *form.find("listagem");
        // The drop-down text itself is stored. passes_selection looks for "de Fornecedor" and
        // EXPOSELECOES for "Geral", so a reworded choice would no longer be recognised there.
        r.selection.xquallistagem = listagem.choices[static_cast<size_t>(listagem.choice)];
        // Padding before cutting gives exactly 18 characters whatever was typed: "acme" becomes
        // "ACME" and 14 blanks.
        r.selection.xqualforne =
            base::pad_right(base::upper_1252(form.find("forn")->text), 18).substr(0, 18);
        r.selection.xqualpricod = code_of(*form.find("pricod"));
        r.selection.xqualultcod = code_of(*form.find("ultcod"));
        const Control& preco = *form.find("preco");
        r.selection.xqualpreco = preco.choices[static_cast<size_t>(preco.choice)];
        r.selection.xqualgrupo =
            base::pad_right(base::upper_1252(form.find("grupo")->text), 5).substr(0, 5);
        r.selection.xqualdatahoje = form.find("hoje")->date;
        // Tested last, so it overrides the "Executa" set above. A range of 200 to 100 or an empty
        // code field gives "Anula"; 100 to 100 is accepted. The form closes either way, and
        // selection_loop then opens a new one.
        if (r.selection.xqualpricod <= 0 || r.selection.xqualultcod <= 0 ||
            r.selection.xqualpricod > r.selection.xqualultcod)
            r.selection.executaoucancela = "Anula";
        ctx.close(1);
    };
    c.push_back(exec);
    Control cancel = Control::button("cancelar", 19, 46, 1, 14, "Cancelar");
    cancel.on_press = [&r](FormContext& ctx) {
        r.selection.executaoucancela = "Cancela";
        ctx.close(2);
    };
    c.push_back(cancel);
    return f;
}

// The outcome is left in executaoucancela; the result of run_form is not used.
void sele0est(Run& r) {
    Form f = sele0est_form(r);
    r.tela().run_form(f);
}

// The title goes in first because sele0est_form reads it. Each pass builds a new form, so entries
// from a rejected attempt are not kept. After a cancel the nine variables are blank except
// executaoucancela, since that button writes nothing else.
bool selection_loop(Run& r, const std::string& descoper) {
    r.selection.descoper = descoper;
    VARSELE0EST(r);
    for (;;) {
        sele0est(r);
        if (r.selection.executaoucancela == "Executa") return true;
        if (r.selection.executaoucancela == "Cancela") return false;
        // "Anula" or closed without a button: the form again, from its
        // starting values.
        VARSELE0EST(r);
    }
}

void EXPOSELECOES(Run& r) {
    screen::Screen& s = r.tela();
    // Each part has a fixed row and column, so one that is switched off leaves a gap and the
    // others do not move. Code range and price share a row, as do group and date. A switch counts
    // as on only when it is exactly "Sim".
    const int row = kSummaryFirstRow;
    if (r.selection.expordem == "Sim")
        s.say(row, 1,
              std::string("Ordem desejada: ") +
                  (r.selection.xqualordem == "C" ? "Codigo" : "Nome do item"));
    if (r.selection.explistagem == "Sim") {
        std::string line = "Listagem desejada: " + r.selection.xquallistagem;
        if (r.selection.xquallistagem == "Geral")
            line += "(todos os fornecedores)";
        else
            line += ": " + r.selection.xqualforne;
        s.say(row + 1, 1, line);
    }
    if (r.selection.expcodigo == "Sim")
        s.say(row + 2, 1,
              "Cod. " + std::to_string(r.selection.xqualpricod) + " a " +
                  std::to_string(r.selection.xqualultcod));
    if (r.selection.exppreco == "Sim")
        s.say(row + 2, 40, "Preco desejado: " + r.selection.xqualpreco);
    if (r.selection.expgrupo == "Sim") {
        // The view points into xqualgrupo, which must not change before the line is written.
        const std::string_view g = base::rtrim(r.selection.xqualgrupo);
        s.say(row + 3, 1, "Grupo: " + (g.empty() ? std::string("todos") : std::string(g)));
    }
    if (r.selection.expdataemissao == "Sim")
        s.say(row + 3, 63, "Data de emissao: " + r.selection.xqualdatahoje.dmy());
}

void report_screen(Run& r, bool show_price) {
    screen::Screen& s = r.tela();
    s.activate(r.janelas.telapadrao);
    s.clear();
    const std::string title = "* " + r.selection.descoper + " *";
    s.say(1, POSITEL14(title), title, screen::Tone::Highlight);
    // The switches must be set before EXPOSELECOES reads them. They stay on afterwards until
    // release_switches is called.
    r.selection.expordem = r.selection.explistagem = r.selection.expcodigo = r.selection.expgrupo =
        r.selection.expdataemissao = "Sim";
    r.selection.exppreco = show_price ? "Sim" : "Nao";
    EXPOSELECOES(r);
}

void release_switches(Run& r) {
    r.selection.expordem = r.selection.explistagem = r.selection.expcodigo = r.selection.exppreco =
        r.selection.expgrupo = r.selection.expdataemissao = "Nao";
}

// Reads the table record and not r.item, so a caller can test a record before loading it.
bool passes_selection(const Run& r, const xbase::Table& t) {
    if (r.selection.xquallistagem == "de Fornecedor") {
        // Both names are brought to 18 upper-case characters and compared whole: "ACME" matches
        // "Acme" but not "ACME LTDA". A blank supplier in the selection therefore picks the items
        // that have none.
        const std::string forn = base::pad_right(base::upper_1252(t.get_text(kEforn)), 18);
        if (forn.compare(0, 18, base::pad_right(base::upper_1252(r.selection.xqualforne), 18), 0,
                         18) != 0)
            return false;
    }
    // Both ends of the range are included.
    const int64_t code = t.get_decimal(kEcodi).whole();
    if (code < r.selection.xqualpricod || code > r.selection.xqualultcod) return false;
    // A blank group means no group test. Otherwise all five characters must agree, so "AB" does
    // not match "ABC".
    if (!base::rtrim(r.selection.xqualgrupo).empty()) {
        const std::string grupo = base::pad_right(base::upper_1252(t.get_text(kEgrup)), 5);
        if (grupo.compare(0, 5, base::pad_right(base::upper_1252(r.selection.xqualgrupo), 5), 0,
                          5) != 0)
            return false;
    }
    return true;
}

}  // namespace est
