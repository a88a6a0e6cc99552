// ETIQUETAS: the label print of a producing function's queue.
//
// TEMPETCB (the rows of one print) and TEMPNULO (blank rows for the used
// positions of a sheet) are single files of the shared folder. They are
// opened for exclusive use to be emptied (in place: a share may refuse to
// replace an open file), so while one workstation prints labels another
// finds them in use and goes to the error handler's file-in-use path.
// TEMPETCB is held from its emptying to the end of the preview: exclusive
// while it is filled, then shared (the lock converted, never let go), so a
// second print can neither empty it under the first nor slip in between.
#include "labels/etiquetas.h"

#include "base/cp1252.h"
#include "labels/label_stocks.h"
#include "labels/label_tables.h"
#include "labels/pickers.h"
#include "output/output.h"
#include "print/barras.h"
#include "print/label_engine.h"
#include "print/layout.h"
#include "run/tables.h"

namespace est {

namespace {

using base::Code;
using base::Status;

constexpr const char* kLogo = "LOGOEMPR.JPG";

bool sheet_type(const std::string& t) {
    const LabelStock* s = find_label_stock(t);
    return s && s->sheet();
}

// Opens a fixed label table for exclusive use and removes all its rows
// (zap cuts the file to its header, so it is compacted too). nullptr when
// the handler said continue.
std::unique_ptr<xbase::Table> open_emptied(Run& run, const char* file) {
    auto t = open_table(run, file, {}, OpenSpec{xbase::OpenMode::Exclusive, true});
    if (!t) return nullptr;
    if (!run.attempt(std::string("ZAP ") + file, [&] { return t->zap(); })) return nullptr;
    return t;
}

// Step 2 and 3: TEMPETCB emptied, with one blank row ahead for each used
// position of a sheet. Returns TEMPETCB, open for exclusive use.
std::unique_ptr<xbase::Table> prepare_print_table(Run& run) {
    if (!sheet_type(run.labels.qualetiq)) return open_emptied(run, kTempetcb);

    run.labels.posprimetiq = 1;
    switch (find_label_stock(run.labels.qualetiq)->picker) {
        case PositionPicker::Etijtset:
            etijtset(run);
            break;
        case PositionPicker::Etiptset:
            etiptset(run);
            break;
        case PositionPicker::Etif5160:
            etif5160(run);
            break;
        case PositionPicker::None:
            break;
    }

    auto nulo = open_emptied(run, kTempnulo);
    if (!nulo) return nullptr;
    for (int i = 1; i < run.labels.posprimetiq; ++i)
        if (!run.attempt(std::string("APPEND BLANK ") + kTempnulo,
                         [&] { return nulo->append_blank(); }))
            return nullptr;
    auto cb = open_emptied(run, kTempetcb);
    if (!cb) return nullptr;
    if (!run.attempt(std::string("APPEND FROM ") + kTempnulo,
                     [&] { return cb->append_from(*nulo); }))
        return nullptr;
    if (!run.attempt(std::string("ZAP ") + kTempnulo, [&] { return nulo->zap(); })) return nullptr;
    return cb;
}

// Step 5: imprprven from the setting, or asked in JanelaEtiq until S or N.
void ask_price(Run& run) {
    if (run.settings.opprveneti == "S" || run.settings.opprveneti == "N") {
        run.labels.imprprven = run.settings.opprveneti;
        return;
    }
    screen::Screen& t = run.tela();
    t.activate(run.janelas.JanelaEtiq);
    t.clear();
    t.say(2, 20, "Opcao para impressao de etiquetas", screen::Tone::Highlight);
    std::string question = run.receitas_mode()
                               ? "Deseja imprimir Preco de Compra nas etiquetas (S/N) "
                               : "Deseja imprimir Preco de Venda nas etiquetas (S/N) ";
    run.labels.imprprven = t.ask_repeat(6, 8, question, "SN");
    t.deactivate(run.janelas.JanelaEtiq);
}

print::Encoders system_encoders() {
    print::Encoders e;
    e["barraean13"] = [](std::string_view s) { return print::BarraEAN13(s); };
    e["barraean8"] = [](std::string_view s) { return print::BarraEAN8(s); };
    e["barra39"] = [](std::string_view s) { return print::Barra39(s); };
    e["barra128b"] = [](std::string_view s) { return print::Barra128B(s); };
    e["barra25"] = [](std::string_view s) { return print::Barra25(s); };
    e["barra25i"] = [](std::string_view s) { return print::Barra25i(s); };
    return e;
}

// The company picture for the sheet stocks; none when the file is missing
// (a damaged one goes to the handler, and on "continue" prints without).
std::shared_ptr<const print::Jpeg> company_picture(Run& run) {
    std::shared_ptr<const print::Jpeg> pic;
    std::string path = run.file(kLogo).string();
    run.attempt(std::string("USE ") + kLogo, [&]() -> Status {
        auto j = print::load_jpeg(path);
        if (j) {
            pic = *j;
            return Status::ok();
        }
        if (j.status().code() == Code::NotFound) return Status::ok();
        return j.status();
    });
    return pic;
}

// Step 6: the layout of the type over TEMPETCB (held shared by the caller),
// into the preview.
void run_labels(Run& run, xbase::Table& print_table) {
    const std::string name = layout_of_type(run.labels.qualetiq);
    print::Layout layout;
    if (!run.attempt("REPORT FORM " + name, [&]() -> Status {
            auto l = print::load_layout(run.dir.string(), name);
            if (!l) return l.status();
            layout = std::move(l).value();
            return Status::ok();
        }))
        return;

    print::LabelValues values;
    values.querbarras = run.labels.querbarras;
    values.imprprven = run.labels.imprprven;
    values.etiqext = run.labels.etiqext;
    values.encoders = system_encoders();
    if (sheet_type(run.labels.qualetiq)) values.picture = company_picture(run);

    xbase::Table* cb = &print_table;
    print::Document doc;
    if (!run.attempt("REPORT FORM " + name, [&]() -> Status {
            Status s = cb->go_top();
            if (!s) return s;
            print::RowSource rows = [&](print::LabelRow& row) -> base::Result<bool> {
                if (cb->eof()) return false;
                row.fields.clear();
                for (const xbase::Field& f : cb->fields())
                    row.fields.emplace_back(f.name, cb->get_text(f.name));
                Status st = cb->skip();
                if (!st) return st;
                return true;
            };
            auto d = print::run_layout(layout, rows, values);
            if (!d) return d.status();
            doc = std::move(d).value();
            return Status::ok();
        }))
        return;

    screen::Screen& t = run.tela();
    t.activate(run.janelas.telapadrao);
    output::preview(t, doc, *run.printers, [&](const print::PrinterInfo& printer) {
        return run.print_document(doc, printer.name, printer.copies, nullptr, "Etiquetas");
    });
    t.clear();
}

}  // namespace

namespace {
// The symbol of each row's code where the queue gave none (a stock count
// queues its labels without patterns), and a word before printing about the
// rows whose code has no symbol (not an EAN-13, UPC-A or EAN-8 code, or a
// wrong check digit: see label_bar_pattern): they print without bars,
// rather than the user finding labels no scanner reads. The code decides,
// not the empty pattern. Only the print table is written; the queue keeps
// its rows as queued.
void fill_patterns(Run& run, xbase::Table& cb) {
    int64_t without = 0;
    std::string first;
    if (!run.attempt("GO TOP " + std::string(kTempetcb), [&] { return cb.go_top(); })) return;
    while (!cb.eof()) {
        std::string code(base::alltrim(cb.get_text("XCODBR")));
        if (!code.empty() && base::alltrim(cb.get_text("WWBARRAS")).empty()) {
            const std::string pattern = print::label_bar_pattern(code);
            if (pattern.empty()) {
                if (first.empty()) first = code;
                ++without;
            } else if (!run.attempt("REPLACE WWBARRAS " + std::string(kTempetcb), [&]() -> Status {
                           Status s = cb.set_text("WWBARRAS", pattern);
                           return s ? cb.write() : s;
                       })) {
                return;
            }
        }
        if (!run.attempt("SKIP " + std::string(kTempetcb), [&] { return cb.skip(); })) return;
    }
    if (without == 0) return;
    run.tela().message_box("Aviso",
                           "Codigo de barras invalido (digito verificador ou tamanho) em " +
                               std::to_string(without) + " etiqueta(s), o primeiro " + first +
                               ": essas etiquetas serao impressas sem as barras.");
}
}  // namespace

void ETIQUETAS(Run& run) {
    opcetiq4(run);
    if (layout_of_type(run.labels.qualetiq).empty()) {
        run.labels.qualetiq = "0";
        return;
    }
    auto cb = prepare_print_table(run);
    if (!cb) return;
    {
        auto fila = open_table(run, run.labels.arquivo17 + ".DBF", {},
                               OpenSpec{xbase::OpenMode::ReadOnly, true});
        if (!fila) return;
        if (!run.attempt("APPEND FROM " + run.labels.arquivo17,
                         [&] { return cb->append_from(*fila); }))
            return;
        bool has_rows = false;
        run.attempt("COUNT " + std::string(kTempetcb), [&]() -> Status {
            auto n = cb->record_count();
            if (!n) return n.status();
            has_rows = *n > 0;
            return Status::ok();
        });
        if (has_rows && run.labels.qualetiq != "S") fill_patterns(run, *cb);
        if (has_rows) ask_price(run);
    }  // the queue is closed here
    // Other workstations may read the rows now, but not empty them.
    if (!run.attempt(std::string("USE ") + kTempetcb + " SHARED", [&] { return cb->share(); }))
        return;
    run.labels.querbarras = run.labels.qualetiq == "S" ? "Nao" : "Sim";
    // The continuous forms need no page length of their own: each row of two
    // labels is one page of the layout (see doc/label-layout.md).
    run_labels(run, *cb);
}

}  // namespace est
