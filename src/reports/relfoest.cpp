#include "reports/relfoest.h"

#include <string>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "output/output.h"
#include "print/printout.h"
#include "run/tables.h"
#include "screen/kit.h"
#include "xbase/index_file.h"
#include "xbase/reindex.h"

namespace est {

namespace {

using base::Decimal;
using base::Status;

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

const xbase::Fields& tempforn_fields() {
    static const xbase::Fields k = {xbase::field("XFORN", 'C', 18), xbase::field("XQUAN", 'N', 6)};
    return k;
}

std::unique_ptr<xbase::Table> TEMPFORN_tally(Run& r, int64_t first, int64_t last) {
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

std::string whole(int64_t n, size_t width) {
    return base::pad_left(std::to_string(n), width);
}

struct Range {
    int64_t first = 0, last = 0;
    base::Date issued;
};

// The list from the tally onto `out`; false when nothing was printed (no
// item of the range has a supplier).
bool print_suppliers(Run& r, xbase::Table& tally, const Range& range, print::Printout& out,
                     int page_rows) {
    int row = 0, page = 0, suppliers = 0;
    int64_t without = 0;
    const std::string title = "* RELACAO DE FORNECEDORES NO ESTOQUE *";
    for (; !tally.eof();) {
        const std::string name = tally.get_text(kXforn);
        const int64_t count = tally.get_decimal(kXquan).rounded(0).whole();
        if (base::rtrim(name).empty()) {
            without = count;
        } else {
            if (row < 4) {
                if (page > 0) out.eject();
                ++page;
                out.say(2, screen::POSITIT10(r.empresa), r.empresa);
                out.say(4, 83, "Pag. ");
                out.say(4, 88, whole(page, 3));
                out.say(5, screen::POSITIT10(title), title);
                out.say(7, 10, "Cod. ");
                out.say(7, 15, whole(range.first, 6));
                out.say(7, 22, "ao Cod. ");
                out.say(7, 30, whole(range.last, 6));
                out.say(7, 62, "Data de emissao: ");
                out.say(7, 79, range.issued.dmy());
                out.say(10, 48, "QUANT.");
                out.say(11, 26, "FORNECEDOR");
                out.say(11, 48, "ITENS ");
                row = 13;
            }
            // The name without its trailing blanks, then the dot leader from
            // the second column after its last character through column 46.
            const std::string_view shown = base::rtrim(name);
            out.say(row, 26, shown);
            const int from = 26 + static_cast<int>(shown.size()) + 1;
            if (from <= 46) out.say(row, from, std::string(46 - from + 1, '.'));
            out.say(row, 48, whole(count, 4));
            ++suppliers;
            if (++row >= page_rows) row = 3;
        }
        if (!r.attempt(std::string("SKIP ") + kTempforn, [&] { return tally.skip(); })) break;
    }
    if (page == 0) return false;
    row += 2;
    out.say(row, 10, "Quantidade de fornecedores: ");
    out.say(row, 38, whole(suppliers, 4));
    row += 1;
    if (without > 0) {
        row += 1;
        out.say(row, 10, "Quantidade de produtos com fornecedores nao cadastrados: ");
        out.say(row, 67, whole(without, 4));
    }
    return true;
}

// A code question: 0 gives nullopt (back to the menu); asked until 1..999999.
std::optional<int64_t> ask_code(screen::Screen& s, int row, const char* question) {
    int64_t code = 0;
    auto answer =
        s.get(screen::whole_get(row, 10, code, 6).says(question).check([&] { return code >= 0; }));
    if (answer.escaped() || code == 0) return std::nullopt;
    return code;
}

}  // namespace

void relfoest(Run& r) {
    screen::Screen& s = r.tela();
    s.activate(r.janelas.telapadrao);
    s.clear();
    const std::string title = "* EMISSAO DE RELACAO DE FORNECEDORES NO ESTOQUE *";
    s.say(1, screen::POSITEL14(title), title, screen::Tone::Highlight);
    Range range;
    auto first = ask_code(s, 4, "Primeiro Codigo de item desejado ");
    auto last = first ? ask_code(s, 6, " Ultimo  Codigo de item desejado ") : std::nullopt;
    if (first && last && *first <= *last) {
        range.first = *first;
        range.last = *last;
        s.get(screen::date_get(8, 10, range.issued).says("Data de emissao"));
        if (s.ask_repeat(10, 10, "Tecle I para imprimir, C para cancelar ", "IC") == "I") {
            if (auto chosen = output::choose_printer(s, *r.printers)) {
                if (auto tally = TEMPFORN_tally(r, range.first, range.last)) {
                    print::Printout out(chosen->paper);
                    out.set_size(10);
                    const int rows = chosen->paper.same_size(print::a4()) ? 69 : 63;
                    if (print_suppliers(r, *tally, range, out, rows))
                        r.print_document(out.document(), chosen->name);
                }
            }
        }
    }
    s.deactivate(r.janelas.telapadrao);
}

}  // namespace est
