/*
 * Lays out the receipt of a booked invoice as fixed-width text and sends it to the printer the
 * user picks. The heading comes from the invoice and the booking, the table from the lines with
 * their matches and prices, and the closing count from the plan. nfe_receipt builds the document
 * without printing it; print_nfe_receipt supplies the paper, printer name and copies.
 */
#include "nfe/nfe_recibo.h"

#include "base/cp1252.h"
#include "output/output.h"
#include "print/printout.h"

namespace est {

using base::Decimal;
using base::W;

namespace {
// Cuts before padding, so a long text cannot push the columns to its right out of line.
std::string fit(const std::string& s, size_t n) {
    return base::pad_right(s.substr(0, n), n);
}
constexpr int kRowsPerPage = 60;
}  // namespace

print::Document nfe_receipt(const Run& r, const print::Paper& paper, const NfeInvoice& inv,
                            const std::vector<NfeMatch>& ms, const std::vector<NfePreco>& ps,
                            const NfePlan& plan, const NfeLancamento& l) {
    print::Printout out(paper);
    out.set_size(8);
    int row = 0;
    auto line = [&](const std::string& text) {
        // The page breaks before the 61st row is written, so a receipt of exactly 60 rows ends
        // without a blank page.
        if (row >= kRowsPerPage) {
            out.eject();
            row = 0;
        }
        out.say(row++, 0, text);
    };
    line(r.profile.empresa);
    line(W("COMPROVANTE DE ENTRADA DE MERCADORIAS POR NF-E"));
    line("");
    line("NF-e " + inv.nnf + W(" série ") + inv.serie + W(" emitida em ") + inv.emissao.dmy() +
         "   Valor total " + "R$ " + inv.vnf.format(2));
    line("Chave de acesso " + inv.chave);
    line("Fornecedor " + inv.emit_nome.substr(0, 60) + " " +
         (inv.emit_cnpj.empty() ? "CPF " + inv.emit_cpf : "CNPJ " + inv.emit_cnpj));
    line("Registrada em " + l.quando.date.dmy() + " " + l.quando.hhmm() + W(" na estação ") +
         l.onde + " (registro " + std::to_string(l.nota) + ")");
    line("");
    line(
        "Lin Cod.forn.    Produto na nota              Codigo Item                         Entrada"
        "  Custo unit.");
    // The three vectors run in step by index; the shortest sets the end.
    for (size_t i = 0; i < inv.lines.size() && i < ms.size() && i < ps.size(); ++i) {
        const NfeLine& n = inv.lines[i];
        std::string t = base::pad_left(std::to_string(n.nitem), 3) + " " + fit(n.cprod, 14) + " " +
                        fit(n.xprod, 28) + " ";
        // The preview marks a line as bookable by this same test. A matched line with a price
        // problem booked nothing and prints that problem, ahead of any match text.
        if (ms[i].booked() && ps[i].problema.empty())
            t += base::pad_left(ms[i].codigo.format(0, ',', 0), 6) + " " + fit(ms[i].nome, 28) +
                 " " + base::pad_left(ps[i].qtde.format(3), 11) + " " +
                 base::pad_left(ps[i].custo.format(2), 12);
        else if (ms[i].como == NfeComo::Ignorar)
            t += W("ignorada");
        else
            t += W("não registrada: ") + (ps[i].problema.empty() ? ms[i].problema : ps[i].problema);
        line(t);
    }
    line("");
    line("Itens com entrada: " + std::to_string(plan.itens.size()));
    return out.take();
}

void print_nfe_receipt(Run& r, const NfeInvoice& inv, const std::vector<NfeMatch>& ms,
                       const std::vector<NfePreco>& ps, const NfePlan& plan,
                       const NfeLancamento& l) {
    auto chosen = output::choose_printer(r.tela(), *r.printers);
    if (!chosen) return;
    r.print_document(nfe_receipt(r, chosen->paper, inv, ms, ps, plan, l), chosen->name,
                     chosen->copies);
}

}  // namespace est
