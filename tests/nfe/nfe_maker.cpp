/*
 * Builds the XML text of a made-up invoice from a MakerNfe, for tests that need one to read.
 * make_nfe first gets the access key from maker_key and uses it in the Id, the check digit, the
 * signature reference and the protocol, so that these agree. It then writes the lines while
 * summing their totals, signs the tree if asked, adds the protocol and turns the tree into text.
 * Signing uses the key pair of test_key, made with the openssl command at first use and shared for
 * the rest of the process.
 */
#include "nfe_maker.h"

#include <libxml/tree.h>
#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmltree.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "base/decimal.h"
#include "nfe/xml/nfe_reader.h"
#include "nfe/xml/nfe_signature.h"

namespace est::testing {

namespace {

using base::Decimal;

// The pointer is good only while the string lives; a temporary such as "NFe" + key lasts until the
// end of the call, and libxml2 keeps its own copy.
const xmlChar* X(const std::string& s) {
    return reinterpret_cast<const xmlChar*>(s.c_str());
}
const xmlChar* X(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}

// xmlNewTextChild escapes characters such as & in the text, which xmlNewChild would take as the
// start of an entity. The null namespace makes the child inherit its parent's.
xmlNode* add(xmlNode* parent, const char* name, const std::string& text) {
    return xmlNewTextChild(parent, nullptr, X(name), X(text));
}
xmlNode* group(xmlNode* parent, const char* name) {
    return xmlNewChild(parent, nullptr, X(name), nullptr);
}

// An amount left empty counts as zero in the sums; other text must be a number with a point as its
// decimal mark.
Decimal num(const std::string& s) {
    return s.empty() ? Decimal::of(0) : *Decimal::parse(s, '.');
}

// pad("1", 3) gives "001"; text already longer than n comes back whole, not cut.
std::string pad(const std::string& s, size_t n) {
    return std::string(n > s.size() ? n - s.size() : 0, '0') + s;
}

// Runs before signing, because blanks inside the signed part count in the signature and could not
// be taken out afterwards.
void strip_blank_text(xmlNode* n) {
    for (xmlNode* c = n->children; c;) {
        // Read before c may be freed below.
        xmlNode* next = c->next;
        if (c->type == XML_ELEMENT_NODE) {
            strip_blank_text(c);
        } else if (c->type == XML_TEXT_NODE && xmlIsBlankNode(c)) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        }
        c = next;
    }
}

struct KeyDir {
    TestKey key;
    ~KeyDir() {
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!key.dir.empty()) std::filesystem::remove_all(key.dir, ec);
    }
};

}  // namespace

const TestKey& test_key() {
    static KeyDir k = [] {
        KeyDir d;
        std::string tmpl = (std::filesystem::temp_directory_path() / "nfekey-XXXXXX").string();
        // mkdtemp writes the real name over the X's in tmpl itself, so the paths below must be
        // built after it.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
        d.key.dir = tmpl;
        d.key.key_file = tmpl + "/chave.pem";
        d.key.cert_file = tmpl + "/certificado.pem";
        // With -nodes the private key is not encrypted, so make_nfe can load it without a
        // password.
        const std::string cmd =
            "openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "
            "'/CN=FORNECEDOR DE TESTE LTDA:11222333000181' -keyout '" +
            d.key.key_file + "' -out '" + d.key.cert_file + "' 2>/dev/null";
        // The throw destroys d, which removes the folder; the next call then tries again.
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl req failed");
        return d;
    }();
    return k.key;
}

// An issue date starting 2026-12 gives "2612". The fields are 2 + 4 + 14 + 2 + 3 + 9 + 1 + 8 = 43
// digits, and the check digit makes 44, provided no value is wider than its field.
std::string maker_key(const MakerNfe& n) {
    // cUF AAMM CNPJ mod serie nNF tpEmis cNF
    const std::string aamm = n.dhemi.substr(2, 2) + n.dhemi.substr(5, 2);
    std::string k = "35" + aamm + pad(n.emit_cnpj, 14) + pad(n.mod, 2) + pad(n.serie, 3) +
                    pad(n.nnf, 9) + "1" + pad(n.cnf, 8);
    return k + std::to_string(nfe_key_check_digit(k));
}

std::string make_nfe(const MakerNfe& n) {
    const std::string key = maker_key(n);
    xmlDoc* doc = xmlNewDoc(X("1.0"));
    xmlNode* root = xmlNewNode(nullptr, X(n.proc ? "nfeProc" : "NFe"));
    xmlDocSetRootElement(doc, root);
    xmlNs* ns = xmlNewNs(root, X("http://www.portalfiscal.inf.br/nfe"), nullptr);
    // Set before any child is added, since the children inherit it.
    xmlSetNs(root, ns);
    xmlNode* nfe = root;
    if (n.proc) {
        xmlNewProp(root, X("versao"), X(n.versao));
        nfe = group(root, "NFe");
    }
    xmlNode* inf = group(nfe, "infNFe");
    xmlNewProp(inf, X("Id"), X("NFe" + key));
    xmlNewProp(inf, X("versao"), X(n.versao));
    xmlNode* ide = group(inf, "ide");
    add(ide, "cUF", "35");
    add(ide, "cNF", n.cnf);
    add(ide, "natOp", "VENDA");
    add(ide, "mod", n.mod);
    add(ide, "serie", n.serie);
    add(ide, "nNF", n.nnf);
    add(ide, "dhEmi", n.dhemi);
    add(ide, "tpNF", "1");
    add(ide, "tpEmis", "1");
    // The 44th digit, at index 43, is the check digit.
    add(ide, "cDV", key.substr(43));
    add(ide, "tpAmb", n.tpamb);
    xmlNode* emit = group(inf, "emit");
    add(emit, "CNPJ", n.emit_cnpj);
    add(emit, "xNome", n.emit_nome);
    xmlNode* dest = group(inf, "dest");
    add(dest, "CNPJ", n.dest_cnpj);
    add(dest, "xNome", n.dest_nome);
    Decimal vprod_tot = Decimal::of(0), extra = Decimal::of(0);
    int i = 0;
    for (const MakerLine& l : n.lines) {
        xmlNode* det = group(inf, "det");
        xmlNewProp(det, X("nItem"), X(std::to_string(++i)));
        xmlNode* prod = group(det, "prod");
        // Rounded per line before summing, so the total equals the sum of the printed values:
        // 3.0000 x 36.00 gives 108.00.
        const Decimal vprod = (num(l.qcom) * num(l.vuncom)).rounded(2);
        vprod_tot = vprod_tot + vprod;
        add(prod, "cProd", l.cprod);
        add(prod, "cEAN", l.cean);
        add(prod, "xProd", l.xprod);
        add(prod, "NCM", l.ncm);
        add(prod, "CFOP", "5102");
        add(prod, "uCom", l.ucom);
        add(prod, "qCom", l.qcom);
        add(prod, "vUnCom", l.vuncom);
        add(prod, "vProd", vprod.str());
        add(prod, "cEANTrib", l.ceantrib);
        add(prod, "uTrib", l.utrib.empty() ? l.ucom : l.utrib);
        add(prod, "qTrib", l.qtrib.empty() ? l.qcom : l.qtrib);
        add(prod, "vUnTrib", l.vuntrib.empty() ? l.vuncom : l.vuntrib);
        if (!l.vfrete.empty()) add(prod, "vFrete", l.vfrete);
        if (!l.vseg.empty()) add(prod, "vSeg", l.vseg);
        if (!l.vdesc.empty()) add(prod, "vDesc", l.vdesc);
        if (!l.voutro.empty()) add(prod, "vOutro", l.voutro);
        add(prod, "indTot", "1");
        // What the total adds to the goods: freight 1.50, discount 0.75 and IPI 2.25 give 3.00.
        extra = extra + num(l.vfrete) + num(l.vseg) - num(l.vdesc) + num(l.voutro) + num(l.vipi) +
                num(l.vicmsst);
        xmlNode* imp = group(det, "imposto");
        xmlNode* icms = group(group(imp, "ICMS"), l.vicmsst.empty() ? "ICMS00" : "ICMS10");
        add(icms, "orig", "0");
        add(icms, "CST", l.vicmsst.empty() ? "00" : "10");
        if (!l.vicmsst.empty()) add(icms, "vICMSST", l.vicmsst);
        if (!l.vipi.empty()) {
            xmlNode* ipi = group(imp, "IPI");
            add(ipi, "cEnq", "999");
            xmlNode* t = group(ipi, "IPITrib");
            add(t, "CST", "50");
            add(t, "vIPI", l.vipi);
        }
    }
    xmlNode* tot = group(group(inf, "total"), "ICMSTot");
    add(tot, "vProd", vprod_tot.str());
    // A given vnf replaces the computed total, even when the two differ.
    add(tot, "vNF", n.vnf.empty() ? (vprod_tot + extra).rounded(2).str() : n.vnf);

    if (n.sign) {
        if (!nfe_crypto_ready()) throw std::runtime_error("xmlsec");
        xmlAttr* id = xmlHasProp(inf, X("Id"));
        // Without a DTD libxml2 does not know that Id is an identifier; unregistered, the
        // "#NFe..." reference would find nothing to sign.
        xmlAddID(nullptr, doc, X("NFe" + key), id);
        xmlNode* sig = xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId,
                                                 xmlSecTransformRsaSha1Id, nullptr);
        xmlAddChild(nfe, sig);
        xmlNode* ref = xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha1Id, nullptr,
                                                       X("#NFe" + key), nullptr);
        xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId);
        xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId);
        xmlNode* ki = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
        xmlNode* x509 = xmlSecTmplKeyInfoAddX509Data(ki);
        // Only an empty place for the certificate; signing fills it from the one loaded with the
        // key.
        xmlSecTmplX509DataAddCertificate(x509);
        // The NF-e signers write the signature without line breaks between
        // its elements (the templates put some in).
        strip_blank_text(sig);
        xmlSecDSigCtx* ctx = xmlSecDSigCtxCreate(nullptr);
        const TestKey& k = test_key();
        // The context owns the key from here and frees it when destroyed.
        ctx->signKey = xmlSecCryptoAppKeyLoad(k.key_file.c_str(), xmlSecKeyDataFormatPem, nullptr,
                                              nullptr, nullptr);
        if (!ctx->signKey ||
            xmlSecCryptoAppKeyCertLoad(ctx->signKey, k.cert_file.c_str(), xmlSecKeyDataFormatPem) <
                0 ||
            xmlSecDSigCtxSign(ctx, sig) < 0) {
            xmlSecDSigCtxDestroy(ctx);
            xmlFreeDoc(doc);
            throw std::runtime_error("signing failed");
        }
        xmlSecDSigCtxDestroy(ctx);
    }
    // Added after signing, outside the infNFe element the signature covers, so it leaves the
    // signature valid.
    if (n.proc) {
        xmlNode* prot = group(root, "protNFe");
        xmlNewProp(prot, X("versao"), X(n.versao));
        xmlNode* ip = group(prot, "infProt");
        add(ip, "tpAmb", n.tpamb);
        add(ip, "chNFe", key);
        add(ip, "nProt", "135260000000001");
        add(ip, "cStat", n.cstat);
        add(ip, "xMotivo", n.cstat == "100" ? "Autorizado o uso da NF-e" : "Rejeicao");
    }
    xmlChar* mem = nullptr;
    int size = 0;
    // Indenting adds blanks that were absent when the digest was made, so a signed invoice written
    // this way no longer matches its signature if they are kept on parsing.
    xmlDocDumpFormatMemoryEnc(doc, &mem, &size, "UTF-8", n.indent ? 1 : 0);
    std::string out(reinterpret_cast<const char*>(mem), static_cast<size_t>(size));
    xmlFree(mem);
    xmlFreeDoc(doc);
    return out;
}

}  // namespace est::testing
