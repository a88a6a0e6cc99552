/*
 * Turns an invoice's lines into stock items, quantities and prices, and keeps what the user chose
 * for the supplier's next invoice. Pairings are loaded into a map, match_lines combines them with
 * the bar codes to fill one NfeMatch per line, and nfe_price works out the amounts from the line
 * and that match's factor. save_pairings writes the lines marked to be remembered back to NFEPROD.
 * Results keep the order of inv.lines, so the same index reaches a line, its match and its price.
 * The lookups move the stock table's record and order, so callers cannot count on its position
 * afterwards.
 */
#include "nfe/nfe_linhas.h"

#include "base/cp1252.h"
#include "items/estoque.h"
#include "nfe/tabelas/nfe_tables.h"
#include "run/tables.h"

namespace est {

using base::Decimal;
using base::W;

// The box code must be a full GTIN-14 with a non-zero first digit, since a leading 0 only pads a
// GTIN-13. Without a second, different GTIN the line stays in its commercial unit.
bool nfe_box_case(const NfeLine& l) {
    const std::string box = nfe_gtin(l.cean), unit = nfe_gtin(l.ceantrib);
    return box.size() == 14 && box[0] != '0' && !unit.empty() && unit != box;
}

NfePreco nfe_price(const NfeLine& l, const Decimal& fator, int decimals) {
    NfePreco p;
    p.usa_trib = nfe_box_case(l);
    const Decimal q = p.usa_trib ? l.qtrib : l.qcom;
    p.qtde_exata = q * fator;
    p.qtde = p.qtde_exata.rounded(decimals);
    p.total = l.vprod - l.vdesc + l.vfrete + l.vseg + l.voutro + l.vipi + l.vicmsst;
    // Both quantity checks come before the divisions, which need a divisor above zero. With 2
    // decimals, 0.004 is positive but rounds to 0.00 and is turned down by the second check.
    if (p.qtde_exata.sign() <= 0) {
        p.problema = W("quantidade zero");
        return p;
    }
    if (p.qtde.is_zero()) {
        p.problema = W("quantidade arredondada dá zero");
        return p;
    }
    // Dividing by the unrounded quantity keeps the rounding out of the price: 10.00 over 0.3125
    // gives 32.00, while the booked 0.313 would give about 31.95.
    p.custo = *Decimal::divide(p.total, p.qtde_exata, 2);
    p.unitario = *Decimal::divide(l.vprod, p.qtde_exata, 2);
    const Decimal max_price = Decimal::units(99999999, 2);
    if (p.custo > max_price || p.unitario > max_price)
        p.problema = W("preço por unidade do item maior que 999.999,99");
    else if (p.qtde > Decimal::units(999999999, 3))
        p.problema = W("quantidade maior que 999.999,999");
    return p;
}

bool load_pairings(Run& r, const std::string& emitente, NfePares& out) {
    auto t = open_nfe_table(r, nfeprod_binding());
    if (!t) return false;
    out.clear();
    return r.attempt("LOCATE NFEPROD", [&]() -> base::Status {
        // Cleared again inside the attempt, so that if the block runs more than once no rows of a
        // broken scan stay in the map.
        out.clear();
        return t->scan(
            [&](const xbase::Table& x) {
                return std::string(base::rtrim(x.get_text(nfeprod::kPemit))) == emitente;
            },
            [&](xbase::Table& x) {
                out[std::string(base::rtrim(x.get_text(nfeprod::kPcpro)))] = {
                    x.get_decimal(nfeprod::kPcodi), x.get_decimal(nfeprod::kPfatr)};
                return base::Status::ok();
            });
    });
}

bool save_pairings(Run& r, const NfeInvoice& inv, const std::vector<NfeMatch>& ms) {
    bool any = false;
    for (const NfeMatch& m : ms) any |= m.remember;
    if (!any) return true;
    auto t = open_nfe_table(r, nfeprod_binding());
    if (!t) return false;
    // Under the append lock, so two workstations never add the same pairing twice.
    return r.attempt("REPLACE NFEPROD", [&]() -> base::Status {
        if (base::Status s = t->lock_append(); !s) return s;
        // The rows are looked up after the lock is held, so a pairing another workstation has just
        // added is rewritten instead of duplicated.
        std::map<std::string, uint32_t> rows;
        base::Status s = t->scan(
            [&](const xbase::Table& x) {
                return std::string(base::rtrim(x.get_text(nfeprod::kPemit))) == inv.emitente();
            },
            [&](xbase::Table& x) {
                rows[std::string(base::rtrim(x.get_text(nfeprod::kPcpro)))] = x.recno();
                return base::Status::ok();
            });
        for (size_t i = 0; s && i < ms.size() && i < inv.lines.size(); ++i) {
            const NfeMatch& m = ms[i];
            if (!m.remember) continue;
            // Cut to PCPRO's 60 characters and trimmed like the scanned keys, or a long code would
            // miss its own row and be added again.
            const std::string cprod(base::rtrim(inv.lines[i].cprod.substr(0, 60)));
            auto at = rows.find(cprod);
            if (at != rows.end())
                s = t->go_to(at->second);
            else
                t->new_record();
            if (s) s = t->set_text(nfeprod::kPemit, inv.emitente());
            if (s) s = t->set_text(nfeprod::kPcpro, cprod);
            // Code 0 stands for an ignored line; match_lines reads it back as Ignorar.
            if (s)
                s = t->set_decimal(nfeprod::kPcodi,
                                   m.como == NfeComo::Ignorar ? Decimal::of(0) : m.codigo);
            if (s) s = t->set_decimal(nfeprod::kPfatr, m.fator.rounded(4));
            if (s) s = t->set_datetime(nfeprod::kPdata, r.clock->now());
            if (s) s = t->write();
            // Noted at once, so a product code repeated on the invoice rewrites this row and the
            // last line's choice is kept.
            if (s && at == rows.end()) rows[cprod] = t->recno();
        }
        (void)t->unlock_append();
        return s;
    });
}

bool fill_item(xbase::Table& t, const Decimal& codigo, NfeMatch& m) {
    // Order 1 is set on each call because by_barcode leaves the table on order 2.
    base::Result<bool> found = t.set_order(1) ? seek_number(t, codigo) : base::Result<bool>(false);
    if (found && *found) {
        if (t.deleted()) {
            m.problema = W("o item ") + codigo.format(0, ',', 0) + W(" está excluído");
            return false;
        }
        m.recno = t.recno();
        m.codigo = t.get_decimal(kEcodi);
        m.nome = std::string(base::rtrim(t.get_text(kEnome)));
        m.unid = std::string(base::rtrim(t.get_text(kEunid)));
        m.qtde_atual = t.get_decimal(kEqtde);
        m.prco_atual = t.get_decimal(kEprco);
        m.pclu = t.get_decimal(kEpclu);
        return true;
    }
    m.problema = W("o item ") + codigo.format(0, ',', 0) + W(" não existe");
    return false;
}

namespace {

// The live item whose bar code is `gtin` (a GTIN-14 led by 0 is the
// GTIN-13 after it); its code, or nullopt. `deleted` is set when only a
// deleted item has it.
std::optional<Decimal> by_barcode(xbase::Table& t, std::string gtin, bool& deleted) {
    // A 14-digit code without the leading 0 is longer than the 13 characters of the key and finds
    // nothing.
    if (gtin.size() == 14 && gtin[0] == '0') gtin = gtin.substr(1);
    if (gtin.empty() || gtin.size() > 13) return std::nullopt;
    if (!t.set_order(2)) return std::nullopt;
    const std::string key = base::pad_right(gtin, 13);
    auto found = seek_text(t, key);
    if (!found || !*found) return std::nullopt;
    // Several items may share a bar code; deleted ones are stepped over until a live one turns up
    // or the key changes.
    while (!t.eof() && t.get_text(kEcodb) == key) {
        if (!t.deleted()) return t.get_decimal(kEcodi);
        deleted = true;
        if (!t.skip(1)) break;
    }
    return std::nullopt;
}

}  // namespace

std::vector<NfeMatch> match_lines(Run&, xbase::Table& t, const NfeInvoice& inv,
                                  const NfePares& pares) {
    std::vector<NfeMatch> out(inv.lines.size());
    for (size_t i = 0; i < inv.lines.size(); ++i) {
        const NfeLine& l = inv.lines[i];
        NfeMatch& m = out[i];
        bool deleted = false;
        std::optional<Decimal> code;
        // In the box case cEAN is passed over, because the line is booked in the unit that
        // cEANTrib identifies.
        if (!nfe_box_case(l)) code = by_barcode(t, nfe_gtin(l.cean), deleted);
        if (!code) code = by_barcode(t, nfe_gtin(l.ceantrib), deleted);
        if (code && fill_item(t, *code, m)) {
            m.como = NfeComo::Gtin;
            continue;
        }
        auto p = pares.find(l.cprod.substr(0, 60));
        if (p != pares.end()) {
            if (p->second.codigo.is_zero()) {
                m.como = NfeComo::Ignorar;
                continue;
            }
            // Filled apart from `m`, so that success also drops a problem text left by the bar
            // code step.
            NfeMatch paired;
            if (fill_item(t, p->second.codigo, paired)) {
                paired.como = NfeComo::Par;
                // A stored factor of zero or less counts as 1.
                paired.fator = p->second.fator.sign() > 0 ? p->second.fator : Decimal::of(1);
                m = paired;
                continue;
            }
            m.problema = paired.problema;
        } else if (deleted) {
            m.problema = W("o código de barras é de um item excluído");
        }
        m.como = NfeComo::Nenhum;
    }
    return out;
}

}  // namespace est
