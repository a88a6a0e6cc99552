#include "reports/relfoest.h"

#include <string>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "reports/pagina.h"
#include "reports/perguntas.h"
#include "reports/relatorio.h"
#include "run/tables.h"
#include "telas/telas.h"
#include "xbase/index_file.h"
#include "xbase/reindex.h"

namespace est {

namespace {

using base::Decimal;
using base::Status;

// The rows of tempforn_binding().
constexpr int kXforn = 0;
constexpr int kXquan = 1;

// One item more for `name`: its row gets 1 added, or is added with 1.
Status count_supplier(xbase::Table& t, const std::string& name) {
    auto found = seek_text(t, name);
    if (!found) return found.status();
    if (*found) {
        if (Status s = t.set_decimal(kXquan, t.get_decimal(kXquan) + Decimal::of(1)); !s) return s;
        return t.write();
    }
    t.new_record();
    if (Status s = t.set_text(kXforn, name); !s) return s;
    if (Status s = t.set_decimal(kXquan, Decimal::of(1)); !s) return s;
    return t.write();
}

}  // namespace

// The suppliers tally: one row a supplier, the items counted.
const bind::Binding& tempforn_binding() {
    static const bind::Binding k(kTempforn, {{"XFORN", 'C', 18}, {"XQUAN", 'N', 6}});
    return k;
}

const xbase::Fields& tempforn_fields() {
    return tempforn_binding().fields();
}

std::unique_ptr<xbase::Table> TEMPFORN_tally(Run& r, int64_t first, int64_t last) {
    // Working folders made before the list existed have no tally: it is made
    // on first use. Two workstations may both find it missing; the one that
    // loses the race finds the table there, which is as good.
    const std::string path = r.file(kTempforn).string();
    if (!r.env->exists(path) && !r.attempt(std::string("CREATE ") + kTempforn, [&]() -> Status {
            auto made = xbase::Table::create(*r.env, path, tempforn_fields(), table_options(r));
            if (!made && made.status().code() != base::Code::InvalidArgument) return made.status();
            return Status::ok();
        }))
        return nullptr;
    auto tally = open_table(r, kTempforn, {}, OpenSpec{xbase::OpenMode::Exclusive, true});
    if (!tally) return nullptr;
    if (!r.attempt(std::string("ZAP ") + kTempforn, [&] { return tally->zap(); })) return nullptr;
    // Built anew on the empty table, so a damaged or missing INDXFORN is no obstacle.
    const std::string index = index_path(r, kIndxforn);
    const std::string op = std::string("INDEX ON ") + kIndxfornKey + " TO " + kIndxforn;
    if (!r.attempt(op, [&]() -> Status {
            if (Status s = xbase::reindex(*tally, index, kIndxfornKey, r.functions); !s) return s;
            auto ix = xbase::IndexFile::open(*r.env, index, tally->fields(), r.functions);
            if (!ix) return ix.status();
            return tally->set_order(tally->attach_index(std::move(ix).value()));
        }))
        return nullptr;

    auto stock = open_table(r, kEstoque, {"INDECODI"});
    if (!stock) return nullptr;
    bool ok = r.attempt("COUNT " + std::string(kEstoque), [&]() -> Status {
        // Walked again from the top after a failure: the rows counted so far go first.
        if (Status s = tally->zap(); !s) return s;
        if (Status s = stock->go_top(); !s) return s;
        while (!stock->eof()) {
            int64_t code = stock->get_decimal(kEcodi).rounded(0).whole();
            if (code > last) break;
            if (code >= first)
                if (Status s = count_supplier(*tally, stock->get_text(kEforn)); !s) return s;
            if (Status s = stock->skip(); !s) return s;
        }
        return Status::ok();
    });
    if (!ok) return nullptr;
    if (!r.attempt(std::string("GO TOP ") + kTempforn, [&] { return tally->go_top(); }))
        return nullptr;
    return tally;
}

}  // namespace est

namespace est {

namespace {

// The supplier's name at column 26 with a dot leader through column 46: an
// 18-character name ends at column 43 and gets two dots, on 45 and 46.
std::vector<Column> supplier_columns() {
    return {{26, "FORNECEDOR", Form::Leader, 21,
             [](const Run&, const xbase::Table& t) { return t.get_text(kXforn); }},
            {48, "ITENS ", Form::Whole, 4,
             [](const Run&, const xbase::Table& t) { return t.get_decimal(kXquan); }, "QUANT."}};
}

struct Range {
    int64_t first = 0, last = 0;
    base::Date issued;
};

void heading(ReportPrinter& pr, const Range& range) {
    pr.page_top();
    pr.say_at(7, 10, "Cod. ");
    pr.say_at(7, 15, fmt_whole(Decimal::of(range.first), 6));
    pr.say_at(7, 22, "ao Cod. ");
    pr.say_at(7, 30, fmt_whole(Decimal::of(range.last), 6));
    pr.say_at(7, 62, "Data de emissao: ");
    pr.say_at(7, 79, range.issued.dmy());
    pr.column_titles();
    pr.set_row(pr.page().first_item_row);
}

// The list from the tally, in INDXFORN order. The blank name is not listed:
// its count is the number of items without supplier.
void print_suppliers(Run& r, xbase::Table& tally, const Range& range, ReportPrinter& pr) {
    int64_t suppliers = 0, without = 0;
    while (!tally.eof()) {
        if (base::rtrim(tally.get_text(kXforn)).empty()) {
            without = tally.get_decimal(kXquan).whole();
        } else {
            if (pr.page_due()) heading(pr, range);
            pr.item_line(tally);
            ++suppliers;
            pr.next_row();
        }
        if (!r.attempt(std::string("SKIP ") + kTempforn, [&] { return tally.skip(); })) break;
    }
    if (!pr.printed()) return;
    pr.set_row(pr.row() + 2);
    pr.summary_line({{10, std::string("Quantidade de fornecedores: "), Form::Text, 0, 0},
                     {38, Decimal::of(suppliers), Form::Whole, 4, 1}});
    pr.set_row(pr.row() + 1);
    if (without > 0) {
        pr.set_row(pr.row() + 1);
        pr.summary_line(
            {{10, std::string("Quantidade de produtos com fornecedores nao cadastrados: "),
              Form::Text, 0, 0},
             {67, Decimal::of(without), Form::Whole, 4, 1}});
    }
}

// A code question: 0 (or Esc) gives nullopt, back to the menu.
std::optional<int64_t> ask_code(screen::Screen& s, int row, const char* question) {
    int64_t code = 0;
    if (s.get(screen::whole_get(row, 1, code, 6).says(question)).escaped() || code <= 0)
        return std::nullopt;
    return code;
}

}  // namespace

void relfoest(Run& r) {
    screen::Screen& s = r.tela();
    s.activate(r.janelas.telapadrao);
    s.clear();
    const std::string title = "* EMISSAO DE RELACAO DE FORNECEDORES NO ESTOQUE *";
    s.say(1, POSITEL14(title), title, screen::Tone::Highlight);
    Range range;
    auto first = ask_code(s, kQuestionRow, "Primeiro Codigo de item desejado ");
    auto last =
        first ? ask_code(s, kQuestionRow + 1, " Ultimo  Codigo de item desejado ") : std::nullopt;
    if (!first || !last || *first > *last) return leave_report(r);
    range.first = *first;
    range.last = *last;
    s.get(screen::date_get(kQuestionRow + 3, 1, range.issued).says("Data de emissao"));
    auto printer = confirm_and_choose_printer(r, kConfirmRow);
    if (!printer) return leave_report(r);
    if (auto tally = TEMPFORN_tally(r, range.first, range.last)) {
        ReportPrinter pr(r, "* RELACAO DE FORNECEDORES NO ESTOQUE *",
                         PageSpec{.body_font = 10,
                                  .base_rows = 63,
                                  .a4_addition = 6,
                                  .title_row = 11,
                                  .first_item_row = 13},
                         supplier_columns(), *printer);
        pr.set_sheet_heading(
            "Cod. " + std::to_string(range.first) + " ao Cod. " + std::to_string(range.last),
            range.issued);
        pr.begin_copy();
        print_suppliers(r, *tally, range, pr);
        pr.end_copy();
        announce_jobs(r, printer->name, pr.jobs(), kProgressRow);
    }
    leave_report(r);
}

}  // namespace est
