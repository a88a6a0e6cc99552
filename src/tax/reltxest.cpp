#include "tax/reltxest.h"

#include "base/cp1252.h"
#include "items/estoque.h"
#include "output/output.h"
#include "reports/pagina.h"
#include "reports/relatorio.h"
#include "reports/selecao.h"
#include "run/tables.h"
#include "tax/imposto.h"

namespace est {

namespace {

using base::Decimal;
using base::Status;

// The rows of tempimpo_binding(), in record order.
enum TempimpoField : int { kXcodi, kXnome, kXcncm, kXexis, kXanac, kXaimp };

constexpr const char* kTitle = "* RELACAO DE ITENS C/ CODIGOS NCM/NBS *";
constexpr const char* kNotFoundNote = "* codigo nao encontrado na tabela do IBPT (IMPOSTO)";

// The list's page: 10-point body, the report module's standard heading.
const PageSpec kPage = {
    .body_font = 10, .base_rows = 60, .a4_addition = 6, .title_row = 9, .first_item_row = 11};

std::vector<Column> columns() {
    auto text = [](int f) {
        return [f](const Run&, const xbase::Table& t) -> CellValue { return t.get_text(f); };
    };
    auto number = [](int f) {
        return [f](const Run&, const xbase::Table& t) -> CellValue { return t.get_decimal(f); };
    };
    return {
        {5, "CODIGO", Form::Code, 6, number(kXcodi)},
        {13, "NOME", Form::Text, 40, text(kXnome)},
        {55, "NCM/NBS", Form::Text, 9, text(kXcncm)},
        {65, "", Form::Text, 1, text(kXexis)},
        {68, "% NAC.", Form::Percent, 0, number(kXanac)},
        {76, "% IMP.", Form::Percent, 0, number(kXaimp)},
    };
}

// Step 3: a TEMPIMPO row for each item of the selection with a code.
bool gather(Run& r, xbase::Table& items, xbase::Table& temp) {
    bool ok = r.attempt("GO TOP ESTOQUE.DBF", [&] { return items.go_top(); });
    while (ok && !items.eof()) {
        if (!base::rtrim(items.get_text(kEcncm)).empty() && passes_selection(r, items)) {
            LEREGESTOQ(r, items);
            if (!r.attempt(std::string("APPEND ") + kTempimpo, [&]() -> Status {
                    temp.new_record();
                    Status s = temp.set_decimal(kXcodi, r.item.yecodi);
                    if (s) s = temp.set_text(kXnome, r.item.yenome);
                    if (s) s = temp.set_text(kXcncm, r.item.yecncm);
                    if (s) s = temp.set_text(kXexis, "*");
                    if (s) s = temp.set_decimal(kXanac, Decimal());
                    if (s) s = temp.set_decimal(kXaimp, Decimal());
                    if (s) s = temp.write();
                    return s;
                }))
                return false;
        }
        ok = r.attempt("SKIP ESTOQUE.DBF", [&] { return items.skip(); });
    }
    return ok;
}

// Step 4: each row's code looked up in the tax table by INDGCNCM; the first
// line of a code in the file is its first entry (equal keys keep record order).
bool match(Run& r, xbase::Table& temp, xbase::Table& imposto) {
    bool ok = r.attempt(std::string("GO TOP ") + kTempimpo, [&] { return temp.go_top(); });
    while (ok && !temp.eof()) {
        const std::string code = temp.get_text(kXcncm);  // 9 characters, blanks included
        bool found = false;
        if (!r.attempt(std::string("SEEK ") + kImposto, [&]() -> Status {
                auto f = seek_text(imposto, code);
                if (!f) return f.status();
                found = *f;
                return Status::ok();
            }))
            return false;
        if (found && !r.attempt(std::string("REPLACE ") + kTempimpo, [&]() -> Status {
                Status s = temp.set_text(kXexis, " ");
                if (s) s = temp.set_decimal(kXanac, imposto.get_decimal(kGaliqnac));
                if (s) s = temp.set_decimal(kXaimp, imposto.get_decimal(kGaliqimp));
                if (s) s = temp.write();
                return s;
            }))
            return false;
        ok = r.attempt(std::string("SKIP ") + kTempimpo, [&] { return temp.skip(); });
    }
    return ok;
}

// Steps 1 to 4: TEMPIMPO emptied and filled, then left open for shared use
// (nullptr when the handler said continue on the way). It goes from
// exclusive to shared use without being let go, and stays open while the
// list is shown and printed, so another workstation cannot empty it under
// this one's list; ESTOQUE and IMPOSTO are closed.
std::unique_ptr<xbase::Table> fill_tempimpo(Run& r) {
    auto items = open_items(r, ItemSource::Estoque, false, nullptr);
    if (!items) return nullptr;
    auto temp = open_table(r, kTempimpo, {}, OpenSpec{xbase::OpenMode::Exclusive, true});
    if (!temp) return nullptr;
    if (!r.attempt(std::string("ZAP ") + kTempimpo, [&] { return temp->zap(); })) return nullptr;
    if (!r.attempt(std::string("USE ") + kTempimpo + " SHARED", [&] { return temp->share(); }))
        return nullptr;
    if (!gather(r, *items, *temp)) return nullptr;
    items.reset();
    auto imposto = open_table(r, kImposto, {kIndgcncm});
    if (!imposto || !match(r, *temp, *imposto)) return nullptr;
    return temp;
}

std::optional<print::PrinterInfo> default_printer(const print::Printers& printers) {
    std::vector<print::PrinterInfo> list = printers.list();
    for (const print::PrinterInfo& p : list)
        if (p.is_default) return p;
    if (!list.empty()) return list.front();
    return std::nullopt;
}

}  // namespace

// The list's work table: one row an item, its code's rates filled in.
const bind::Binding& tempimpo_binding() {
    static const bind::Binding k(kTempimpo, {
                                                {"XCODI", 'N', 6},
                                                {"XNOME", 'C', 40},
                                                {"XCNCM", 'C', 9},
                                                {"XEXIS", 'C', 1},
                                                {"XANAC", 'N', 6, 2},
                                                {"XAIMP", 'N', 6, 2},
                                            });
    return k;
}

const xbase::Fields& tempimpo_fields() {
    return tempimpo_binding().fields();
}

bool RELTXEST(Run& r, xbase::Table& temp, const print::PrinterInfo& printer,
              print::PageSpool* pages) {
    ReportPrinter pr(r, kTitle, kPage, columns(), printer, pages != nullptr);
    pr.send_pages_to(pages);
    pr.begin_copy();
    if (!pr.ready()) return false;
    if (pages != nullptr) pages->set_header(pr.out().document());
    pr.heading();
    bool missing = false;
    bool ok = r.attempt(std::string("GO TOP ") + kTempimpo, [&] { return temp.go_top(); });
    while (ok && !temp.eof()) {
        if (pr.page_due()) pr.heading();
        pr.item_line(temp);
        missing = missing || temp.get_text(kXexis) == "*";
        pr.next_row();
        ok = r.attempt(std::string("SKIP ") + kTempimpo, [&] { return temp.skip(); });
    }
    if (!ok) return false;
    if (missing) {
        if (pr.page_due()) pr.heading();
        pr.next_row();
        if (pr.page_due()) pr.heading();
        pr.summary_line({{5, std::string(kNotFoundNote), Form::Text, 0, 1}});
    }
    return pr.end_copy();
}

void reltxest(Run& r) {
    if (!start_report(r, kDescoperNcm, false)) return;
    screen::Screen& t = r.tela();
    const std::string a =
        t.ask_repeat(kConfirmRow, 1, "Tecle I para imprimir, C para cancelar ", "IC");
    if (a != "I") return leave_report(r);
    t.say(kProgressRow, 1, "Aguarde ... verificando os codigos NCM/NBS");
    t.show();
    auto temp = fill_tempimpo(r);
    t.clear_line(kProgressRow);
    std::optional<print::PrinterInfo> paper = default_printer(*r.printers);
    // The pages shown are read back from a spool one at a time.
    std::unique_ptr<print::PageSpool> pages;
    if (temp && paper)
        (void)r.attempt("VISUALIZAR", [&]() -> base::Status {
            auto spool = print::PageSpool::open({});
            if (!spool) return spool.status();
            pages = std::move(spool).value();
            return base::Status::ok();
        });
    bool shown = pages && RELTXEST(r, *temp, *paper, pages.get());
    if (shown && !pages->status()) {
        (void)r.report(pages->status(), "VISUALIZAR");  // the pages are gone: nothing to retry
        shown = false;
    }
    if (shown) {
        output::preview(t, *pages, *r.printers, [&](const print::PrinterInfo& chosen) {
            // laid out again for the chosen printer, page by page
            return RELTXEST(r, *temp, chosen, nullptr);
        });
    }
    leave_report(r);
}

}  // namespace est
