/*
 * Turns the bytes of an NF-e XML into an invoice or into a reason for refusing it, in Windows-1252
 * Portuguese. read_nfe works inwards: root and protocol, layout and model, access key, environment
 * and date, the parties, then totals and lines. A failed check returns at once through refuse,
 * while bad amounts are gathered by Numbers and judged after the last line. Doubts that do not
 * stop the reading go to avisos. The invoice is handed over only at the very end, so a refusal
 * never carries a half-read one.
 */
#include "nfe/xml/nfe_reader.h"

#include <libxml/tree.h>

#include "base/cp1252.h"
#include "nfe/xml/xml_doc.h"

namespace est {

namespace {

using base::Decimal;
using base::W;
using xmldoc::child;
using xmldoc::name_of;
using xmldoc::text_of;

// Strips the four characters XML counts as white space. Text made only of them gives "", because
// the first loop stops at b and the second then has nothing to do.
std::string trimmed(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\n')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n'))
        --b;
    return std::string(s.substr(a, b - a));
}

// Text of `parent/name` in Windows-1252, trimmed.
std::string text(const xmlNode* parent, std::string_view name) {
    return trimmed(base::from_utf8(text_of(child(parent, name))));
}

// Empty text is not a number here, so callers need no separate test for a missing value before
// converting.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A number of the layout: digits, optionally a point and decimals; at most
// 15 integer digits and 10 decimals.
std::optional<Decimal> number(std::string_view s) {
    // Without a point, find returns npos and the whole text becomes the integer part. "12.50"
    // passes; "12.", ".5", "1,5" and "-3" are refused, so no negative amount gets through.
    const size_t dot = s.find('.');
    std::string_view whole = s.substr(0, dot);
    std::string_view frac = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    if (!all_digits(whole) || whole.size() > 15) return std::nullopt;
    if (dot != std::string_view::npos && (!all_digits(frac) || frac.size() > 10))
        return std::nullopt;
    return Decimal::parse(s, '.');
}

// A reader of one document's numbers that remembers the first bad one.
struct Numbers {
    std::string bad;  // Windows-1252: the element's name and its text
    // Returns 0 for a missing or malformed number so that reading can go on; the caller must look
    // at bad before using the values. An absent optional element is a plain 0, but one that is
    // present and malformed is an error. nitem 0 means the number belongs to the totals, and the
    // message then names no item.
    Decimal get(const xmlNode* parent, std::string_view name, bool required, int nitem = 0) {
        const xmlNode* n = child(parent, name);
        if (!n) {
            if (required && bad.empty())
                bad = "falta " + std::string(name) +
                      (nitem ? " no item " + std::to_string(nitem) : std::string());
            return Decimal::of(0);
        }
        std::string t = trimmed(text_of(n));
        auto v = number(t);
        if (!v) {
            if (bad.empty())
                bad = std::string(name) + " \"" + base::from_utf8(t.substr(0, 30)) +
                      W("\" não é um número") +
                      (nitem ? " (item " + std::to_string(nitem) + ")" : std::string());
            return Decimal::of(0);
        }
        return *v;
    }
};

// The one element of `parent/name/<any>/leaf` (ICMS/ICMS10/vICMSST), or null.
const xmlNode* grandchild_leaf(const xmlNode* parent, std::string_view name,
                               std::string_view leaf) {
    // The element between the group and the leaf changes its name with the kind of taxation
    // (ICMS10, ICMS70...), so the children are searched for the leaf instead of being named. The
    // first one that has it wins.
    const xmlNode* g = child(parent, name);
    if (!g) return nullptr;
    for (const xmlNode* c = g->children; c; c = c->next)
        if (xmldoc::in_ns(c, xmldoc::kNfeNs))
            if (const xmlNode* l = child(c, leaf)) return l;
    return nullptr;
}

NfeRead refuse(std::string why) {
    NfeRead r;
    r.recusa = std::move(why);
    return r;
}

// What the root element says the document is, when it is not an NF-e.
std::string not_an_nfe(const xmlNode* root) {
    // read_nfe comes here only after its own namespace tests failed, so an nfeProc or NFe seen
    // here has the right name in the wrong namespace.
    std::string_view n = name_of(root);
    if (n == "Envelope") return W("não é uma NF-e: é uma mensagem SOAP a um serviço do fisco");
    if (n == "enviNFe") return W("não é uma NF-e recebida: é um lote de envio ao fisco (enviNFe)");
    if (n == "procEventoNFe" || n == "evento" || n == "envEvento" || n == "retEnvEvento")
        return W("não é uma NF-e: é um evento (cancelamento, carta de correção...)");
    if (n == "nfeProc" || n == "NFe")
        return W("não é uma NF-e: o elemento ") + std::string(n) +
               W(" não está no espaço de nomes da NF-e");
    return W("não é uma NF-e (elemento raiz ") + base::from_utf8(std::string(n).substr(0, 40)) +
           ")";
}

}  // namespace

// Drops punctuation and keeps the order of the digits: "12.3/4-5" gives "12345". Text without
// digits gives "".
std::string only_digits(std::string_view t) {
    std::string d;
    for (char c : t)
        if (c >= '0' && c <= '9') d += c;
    return d;
}

// Modulo 11 over the first 43 digits, with weights 2 to 9 repeating from the right. For 42 zeros
// and a final 1 the sum is 2, the remainder 2 and the digit 9. Input of another length or with
// other characters gives -1, which equals no digit.
int nfe_key_check_digit(std::string_view k) {
    if (k.size() != 43 || !all_digits(k)) return -1;
    int sum = 0, weight = 2;
    for (size_t i = k.size(); i-- > 0;) {
        sum += (k[i] - '0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int r = sum % 11;
    // Remainders 0 and 1 would give 11 and 10, which are not single digits; both become 0.
    return r < 2 ? 0 : 11 - r;
}

// Gives back the trimmed code when its length and check digit are right, otherwise "", so a text
// such as "SEM GTIN" counts as no code. For "12345670" the weighted sum is 3+2+9+4+15+6+21 = 60,
// and the check digit is 0.
std::string nfe_gtin(std::string_view text) {
    std::string t = trimmed(text);
    if (!all_digits(t)) return "";
    if (t.size() != 8 && t.size() != 12 && t.size() != 13 && t.size() != 14) return "";
    // GS1: weights 3 and 1 alternating from the digit before the check digit.
    int sum = 0;
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        const size_t from_right = t.size() - 1 - i;  // 1 for the digit next to the check digit
        sum += (t[i] - '0') * (from_right % 2 == 1 ? 3 : 1);
    }
    // The outer remainder turns 10 into 0 when the sum is a multiple of ten.
    if ((10 - sum % 10) % 10 != t.back() - '0') return "";
    return t;
}

NfeRead read_nfe(std::string_view bytes, const NfeOptions& opt) {
    xmldoc::Parsed p = xmldoc::parse(bytes);
    if (!p.doc) return refuse(p.recusa);
    const xmlNode* root = xmlDocGetRootElement(p.doc.get());
    NfeRead out;
    const xmlNode* nfe = nullptr;
    const xmlNode* prot = nullptr;
    if (xmldoc::in_ns(root, xmldoc::kNfeNs) && name_of(root) == "nfeProc") {
        // With two invoices inside it would be unclear which one the protocol covers, so the count
        // is tested before the child is taken.
        if (xmldoc::count_children(root, "NFe") != 1)
            return refuse(W("nfeProc sem exatamente uma NFe"));
        nfe = child(root, "NFe");
        prot = child(root, "protNFe");
        if (!prot) return refuse(W("nfeProc sem o protocolo de autorização (protNFe)"));
    } else if (xmldoc::in_ns(root, xmldoc::kNfeNs) && name_of(root) == "NFe") {
        // A bare NFe is accepted with a notice. prot stays null, so the protocol block below is
        // skipped and autorizada is not set.
        nfe = root;
        out.avisos.push_back(
            W("NF-e sem protocolo de autorização: nada mostra que o fisco a autorizou"));
    } else {
        return refuse(not_an_nfe(root));
    }
    if (xmldoc::count_children(nfe, "infNFe") != 1)
        return refuse(W("NFe sem exatamente um infNFe"));
    const xmlNode* inf = child(nfe, "infNFe");
    NfeInvoice inv;
    inv.versao = xmldoc::attr(inf, "versao");
    if (inv.versao != "3.10" && inv.versao != "4.00")
        return refuse(W("leiaute da NF-e \"") + base::from_utf8(inv.versao.substr(0, 10)) +
                      W("\" não aceito (aceitos: 3.10 e 4.00)"));
    const xmlNode* ide = child(inf, "ide");
    if (!ide) return refuse(W("NF-e sem o grupo ide"));
    const std::string mod = text(ide, "mod");
    // Model 65 would also fail the next test; it is caught first to give the user a clearer
    // reason.
    if (mod == "65")
        return refuse(W("é uma NFC-e (modelo 65), cupom de consumidor: não é nota de compra"));
    if (mod != "55")
        return refuse(W("modelo de documento \"") + mod.substr(0, 10) + W("\" não é NF-e (55)"));

    const std::string id = xmldoc::attr(inf, "Id");
    // "NFe" plus 44 digits makes 47 characters. This test is what lets the code below index
    // position 43 of the key and subtract '0' from it.
    if (id.size() != 47 || id.compare(0, 3, "NFe") != 0 ||
        !all_digits(std::string_view(id).substr(3)))
        return refuse(W("atributo Id do infNFe não é \"NFe\" seguido da chave de 44 dígitos"));
    inv.chave = id.substr(3);
    if (nfe_key_check_digit(std::string_view(inv.chave).substr(0, 43)) != inv.chave[43] - '0')
        return refuse(
            W("chave de acesso ") + inv.chave + W(" com dígito verificador errado (") +
            std::string(1, inv.chave[43]) + W("; o cálculo dá ") +
            std::to_string(nfe_key_check_digit(std::string_view(inv.chave).substr(0, 43))) + ")");

    if (prot) {
        const xmlNode* ip = child(prot, "infProt");
        const std::string ch = text(ip, "chNFe");
        inv.cstat = text(ip, "cStat");
        inv.nprot = text(ip, "nProt");
        // Protocol and invoice are separate elements; the key is what ties them together. Without
        // this comparison the authorisation of one invoice could be read as that of another.
        if (ch != inv.chave)
            return refuse(W("o protocolo é de outra chave (") + ch.substr(0, 44) +
                          W(") que a da NF-e (") + inv.chave + ")");
        // Only these two codes count as an authorisation of use. For others the message quotes the
        // protocol's own reason, xMotivo.
        if (inv.cstat != "100" && inv.cstat != "150")
            return refuse(W("protocolo com situação ") + inv.cstat.substr(0, 5) + " (" +
                          text(ip, "xMotivo").substr(0, 60) + W("): não é uma autorização de uso"));
        inv.autorizada = true;
    }

    const std::string amb = text(ide, "tpAmb");
    // 0 stands for a missing or unknown environment and is refused on the next line.
    inv.tpamb = amb == "1" ? 1 : amb == "2" ? 2 : 0;
    if (inv.tpamb == 0) return refuse(W("tpAmb \"") + amb.substr(0, 5) + W("\" não é 1 nem 2"));
    if (inv.tpamb == 2) {
        if (!opt.aceita_homologacao)
            return refuse(
                W("NF-e do ambiente de homologação (teste), sem valor fiscal; o perfil "
                  "não permite importá-la"));
        out.avisos.push_back(W("NF-e do ambiente de homologação (teste), sem valor fiscal"));
    }
    inv.serie = text(ide, "serie");
    inv.nnf = text(ide, "nNF");
    // dhEmi carries date, time and zone, dEmi the date alone. Both begin with the date in ISO
    // form, so the first ten characters serve for either; the day is kept as the issuer wrote it,
    // with no zone conversion.
    std::string emi = text(ide, "dhEmi");
    if (emi.empty()) emi = text(ide, "dEmi");
    auto d = base::Date::parse_iso(emi.substr(0, 10));
    if (!d) return refuse(W("data de emissão \"") + emi.substr(0, 30) + W("\" inválida"));
    inv.emissao = *d;

    const xmlNode* emit = child(inf, "emit");
    const xmlNode* dest = child(inf, "dest");
    if (!emit) return refuse(W("NF-e sem emitente"));
    inv.emit_cnpj = text(emit, "CNPJ");
    inv.emit_cpf = text(emit, "CPF");
    inv.emit_nome = text(emit, "xNome");
    // The identifier must be bare digits: one with punctuation is refused, not cleaned.
    if (inv.emitente().empty() || !all_digits(inv.emitente()))
        return refuse(W("emitente sem CNPJ nem CPF"));
    inv.dest_cnpj = text(dest, "CNPJ");
    inv.dest_cpf = text(dest, "CPF");
    inv.dest_nome = text(dest, "xNome");
    // Compared as text, so the option has to be written as in the XML. When it is set, an invoice
    // to a CPF is refused too, since its dest_cnpj is empty.
    if (!opt.cnpj_loja.empty() && inv.dest_cnpj != opt.cnpj_loja)
        return refuse(W("o destinatário não é esta loja: ") +
                      (inv.dest_cnpj.empty() ? "CPF " + inv.dest_cpf.substr(0, 14)
                                             : "CNPJ " + inv.dest_cnpj.substr(0, 14)) +
                      " " + inv.dest_nome.substr(0, 40) + W(" (esta loja: CNPJ ") + opt.cnpj_loja +
                      ")");

    // One reader serves totals and lines, so the message kept is that of the first bad number in
    // reading order.
    Numbers num;
    const xmlNode* tot = child(child(inf, "total"), "ICMSTot");
    inv.vprod = num.get(tot, "vProd", true);
    inv.vnf = num.get(tot, "vNF", true);
    for (const xmlNode* c = inf->children; c; c = c->next) {
        if (name_of(c) != "det" || !xmldoc::in_ns(c, xmldoc::kNfeNs)) continue;
        // Tested before the line is added: the list may reach kNfeMaxLines, and one det more
        // refuses the invoice.
        if (inv.lines.size() == kNfeMaxLines)
            return refuse(W("mais de 990 itens: o leiaute não permite"));
        NfeLine l;
        const std::string n = xmldoc::attr(c, "nItem");
        // The order matters: digits and length are checked first, so std::stoi gets neither empty
        // text nor a number too large for it. "0" is refused.
        if (!all_digits(n) || n.size() > 3 || std::stoi(n) < 1)
            return refuse(W("item sem número nItem válido"));
        l.nitem = std::stoi(n);
        // Numbers must rise strictly, which also rules out repeats without a search. Gaps pass: 1,
        // 2, 5 is accepted, 1, 2, 2 is not.
        if (!inv.lines.empty() && l.nitem <= inv.lines.back().nitem)
            return refuse(W("itens fora de ordem ou repetidos (nItem ") + n + ")");
        const xmlNode* prod = child(c, "prod");
        if (!prod) return refuse(W("item ") + n + W(" sem o grupo prod"));
        l.cprod = text(prod, "cProd");
        l.cean = text(prod, "cEAN");
        l.xprod = text(prod, "xProd");
        l.ncm = text(prod, "NCM");
        l.cfop = text(prod, "CFOP");
        l.ucom = text(prod, "uCom");
        l.ceantrib = text(prod, "cEANTrib");
        l.utrib = text(prod, "uTrib");
        // Quantity, unit price and line value are required; the tax unit's figures and the extra
        // charges below may be absent and then count as 0.
        l.qcom = num.get(prod, "qCom", true, l.nitem);
        l.vuncom = num.get(prod, "vUnCom", true, l.nitem);
        l.vprod = num.get(prod, "vProd", true, l.nitem);
        l.qtrib = num.get(prod, "qTrib", false, l.nitem);
        l.vuntrib = num.get(prod, "vUnTrib", false, l.nitem);
        l.vfrete = num.get(prod, "vFrete", false, l.nitem);
        l.vseg = num.get(prod, "vSeg", false, l.nitem);
        l.vdesc = num.get(prod, "vDesc", false, l.nitem);
        l.voutro = num.get(prod, "vOutro", false, l.nitem);
        const xmlNode* imp = child(c, "imposto");
        if (const xmlNode* ipi = child(child(imp, "IPI"), "IPITrib"))
            l.vipi = num.get(ipi, "vIPI", false, l.nitem);
        // The parent's name varies, so Numbers cannot fetch this one by name. A malformed value
        // refuses the invoice at once instead of waiting for the check after the loop.
        if (const xmlNode* st = grandchild_leaf(imp, "ICMS", "vICMSST")) {
            auto v = number(trimmed(text_of(st)));
            if (!v) return refuse(W("vICMSST não é um número (item ") + n + ")");
            l.vicmsst = *v;
        }
        // The supplier's code is half of the key under which NFEPROD remembers a choice, so a line
        // without it could not be matched.
        if (l.cprod.empty()) return refuse(W("item ") + n + W(" sem código do produto (cProd)"));
        inv.lines.push_back(std::move(l));
    }
    // Has to come before the invoice is handed over: until here a missing or malformed amount has
    // been standing as 0 in it.
    if (!num.bad.empty()) return refuse(num.bad);
    if (inv.lines.empty()) return refuse(W("NF-e sem itens"));
    // Without the shop's CNPJ in the profile the recipient was not compared above, so the user is
    // asked to do it.
    if (opt.cnpj_loja.empty() && !inv.dest_cnpj.empty())
        out.avisos.push_back(W("o perfil não tem o CNPJ da loja: confira o destinatário, ") +
                             inv.dest_nome.substr(0, 40) + " CNPJ " + inv.dest_cnpj);
    out.invoice = std::move(inv);
    return out;
}

}  // namespace est
