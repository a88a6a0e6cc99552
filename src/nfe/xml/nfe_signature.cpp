/*
 * Checks the XMLDSig signature inside an NF-e and turns the outcome into a result code with a text
 * for the screen. The bytes become one tree; the infNFe and Signature nodes are found in it and
 * the invoice's Id is registered, then xmlsec checks digest and signature over that same tree. A
 * pass that does not succeed can be followed by a second one after whitespace is removed in place,
 * so the nodes found earlier serve both. The library set-up must come before any verification.
 */
#include "nfe/xml/nfe_signature.h"

#include <libxml/tree.h>
#include <libxml/valid.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <memory>
#include <mutex>

#include "base/cp1252.h"
#include "nfe/xml/xml_doc.h"

namespace est {

namespace {

using base::W;
using xmldoc::child;
using xmldoc::kDsigNs;

// Replaces xmlsec's own error printing and discards the messages; failures are seen through return
// codes and the context's status.
void quiet(const char*, int, const char*, const char*, const char*, int, const char*) {}

}  // namespace

// The first call's outcome is kept in a static, so a failed set-up stays failed for the life of
// the process and is not retried.
bool nfe_crypto_ready() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        xmlSecErrorsSetCallback(quiet);
        // The chain stops at the first failure and its order matters: core library, then the
        // crypto application layer, then the crypto engine. xmlSecCheckVersion answers 1 for a
        // match, so a `>= 0` test would let a mismatch (0) pass.
        ok = xmlSecInit() >= 0 && xmlSecCheckVersion() == 1 && xmlSecCryptoAppInit(nullptr) >= 0 &&
             xmlSecCryptoInit() >= 0;
    });
    return ok;
}

namespace {

// Counts XML's four white space characters only; a no-break space is content. Null or empty
// content counts as whitespace.
bool whitespace_only(const xmlNode* n) {
    if (!n->content) return true;
    for (const xmlChar* c = n->content; *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n') return false;
    return true;
}

// Drops whitespace-only text that stands between elements (in an element
// with element children); returns how many were dropped.
int drop_whitespace(xmlNode* n) {
    int dropped = 0;
    bool has_elements = false;
    // Needs its own pass before any removal, because blank text may stand before the first child
    // element and would otherwise be taken for the element's only content.
    for (xmlNode* c = n->children; c; c = c->next) has_elements |= c->type == XML_ELEMENT_NODE;
    for (xmlNode* c = n->children; c;) {
        xmlNode* next = c->next;
        if (c->type == XML_ELEMENT_NODE) {
            dropped += drop_whitespace(c);
        } else if (has_elements && c->type == XML_TEXT_NODE && whitespace_only(c)) {
            // xmlFreeNode does not detach the node; without the unlink, its parent and siblings
            // would keep pointers to freed memory.
            xmlUnlinkNode(c);
            xmlFreeNode(c);
            ++dropped;
        }
        c = next;
    }
    return dropped;
}

struct MngrFree {
    void operator()(xmlSecKeysMngr* m) const { xmlSecKeysMngrDestroy(m); }
};
struct CtxFree {
    void operator()(xmlSecDSigCtx* c) const { xmlSecDSigCtxDestroy(c); }
};

// `inf` and `sig` point into the parsed document and are not owned here, so they must not outlive
// it.
struct Located {
    xmlNode* inf = nullptr;
    xmlNode* sig = nullptr;
    std::string recusa;
    bool sem_assinatura = false;
};

// The infNFe and its Signature; the Id attribute registered as the
// document's one ID of that value, so the Reference can name nothing else.
Located locate(xmlDoc* doc) {
    Located l;
    xmlNode* root = xmlDocGetRootElement(doc);
    // Takes either the nfeProc wrapper or a bare NFe as root. An nfeProc without NFe gives null,
    // whose name_of is empty, so the next test covers that case too.
    xmlNode* nfe = xmldoc::name_of(root) == "nfeProc" ? child(root, "NFe") : root;
    if (xmldoc::name_of(nfe) != "NFe" || !xmldoc::in_ns(nfe, xmldoc::kNfeNs)) {
        l.recusa = W("não há NFe para conferir a assinatura");
        return l;
    }
    l.inf = child(nfe, "infNFe");
    const int sigs = xmldoc::count_children(nfe, "Signature", kDsigNs);
    if (!l.inf) {
        l.recusa = W("NFe sem infNFe");
        return l;
    }
    if (sigs == 0) {
        l.sem_assinatura = true;
        l.recusa = W("a NF-e não tem assinatura digital");
        return l;
    }
    if (sigs > 1) {
        l.recusa = W("a NF-e tem mais de uma assinatura");
        return l;
    }
    l.sig = child(nfe, "Signature", kDsigNs);
    xmlNode* si = child(l.sig, "SignedInfo", kDsigNs);
    const std::string id = xmldoc::attr(l.inf, "Id");
    if (xmldoc::count_children(si, "Reference", kDsigNs) != 1 ||
        xmldoc::attr(child(si, "Reference", kDsigNs), "URI") != "#" + id || id.empty()) {
        l.recusa = W("a assinatura não se refere ao infNFe desta NF-e");
        return l;
    }
    xmlAttr* a = xmlHasNsProp(l.inf, reinterpret_cast<const xmlChar*>("Id"), nullptr);
    const xmlChar* v = reinterpret_cast<const xmlChar*>(id.c_str());
    xmlAttr* already = xmlGetID(doc, v);
    if (already && already != a) {
        l.recusa = W("outro elemento do XML usa o mesmo identificador do infNFe");
        return l;
    }
    // With no DTD, libxml2 does not know this attribute is an identifier. A `#` URI is resolved
    // through the document's ID table, so the entry must exist before verification.
    if (!already && !xmlAddID(nullptr, doc, v, a)) {
        l.recusa = W("não foi possível registrar o identificador do infNFe");
        return l;
    }
    return l;
}

// One verification of the document as it is now: 1 verified, 0 altered,
// -1 not checkable (detail set).
int verify(xmlDoc* doc, xmlNode* sig, std::string& detail) {
    // Declared before `ctx` so that it is destroyed after it: the context uses the manager without
    // owning it.
    std::unique_ptr<xmlSecKeysMngr, MngrFree> mngr(xmlSecKeysMngrCreate());
    if (!mngr || xmlSecCryptoAppDefaultKeysMngrInit(mngr.get()) < 0) {
        detail = W("não foi possível preparar a conferência da assinatura");
        return -1;
    }
    std::unique_ptr<xmlSecDSigCtx, CtxFree> ctx(xmlSecDSigCtxCreate(mngr.get()));
    if (!ctx) {
        detail = W("não foi possível preparar a conferência da assinatura");
        return -1;
    }
    // The key is the one of the certificate in the file; its chain is not
    // trusted nor checked here (and its dates are not either).
    ctx->keyInfoReadCtx.flags |= XMLSEC_KEYINFO_FLAGS_X509DATA_DONT_VERIFY_CERTS;
    ctx->keyInfoReadCtx.flags |= XMLSEC_KEYINFO_FLAGS_X509DATA_SKIP_STRICT_CHECKS;
    // The key comes from the certificate in X509Data only: no KeyName, no
    // RetrievalMethod (which could name a file or a web address), nothing
    // fetched from anywhere.
    if (xmlSecPtrListAdd(&ctx->keyInfoReadCtx.enabledKeyData,
                         const_cast<void*>(static_cast<const void*>(xmlSecKeyDataX509Id))) < 0) {
        detail = W("não foi possível preparar a conferência da assinatura");
        return -1;
    }
    ctx->keyInfoReadCtx.maxRetrievalMethodLevel = 0;
    ctx->keyInfoReadCtx.retrievalMethodCtx.enabledUris = xmlSecTransformUriTypeNone;
    // Only a reference inside this document, and only the algorithms the
    // layout uses: nothing fetched, no XPath or XSLT run over the file.
    ctx->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
    // Two separate lists: digests belong to the Reference, RSA methods to the SignedInfo, and
    // canonicalisation is needed in both.
    bool enabled =
        xmlSecDSigCtxEnableReferenceTransform(ctx.get(), xmlSecTransformEnvelopedId) >= 0 &&
        xmlSecDSigCtxEnableReferenceTransform(ctx.get(), xmlSecTransformInclC14NId) >= 0 &&
        xmlSecDSigCtxEnableReferenceTransform(ctx.get(), xmlSecTransformExclC14NId) >= 0 &&
        xmlSecDSigCtxEnableReferenceTransform(ctx.get(), xmlSecTransformSha1Id) >= 0 &&
        xmlSecDSigCtxEnableReferenceTransform(ctx.get(), xmlSecTransformSha256Id) >= 0 &&
        xmlSecDSigCtxEnableSignatureTransform(ctx.get(), xmlSecTransformInclC14NId) >= 0 &&
        xmlSecDSigCtxEnableSignatureTransform(ctx.get(), xmlSecTransformExclC14NId) >= 0 &&
        xmlSecDSigCtxEnableSignatureTransform(ctx.get(), xmlSecTransformRsaSha1Id) >= 0 &&
        xmlSecDSigCtxEnableSignatureTransform(ctx.get(), xmlSecTransformRsaSha256Id) >= 0;
    if (!enabled) {
        detail = W("não foi possível preparar a conferência da assinatura");
        return -1;
    }
    (void)doc;
    // A negative return means the check could not be carried out (-1); a completed check that does
    // not match shows only in `status` (0).
    if (xmlSecDSigCtxVerify(ctx.get(), sig) < 0) {
        detail = W("assinatura ilegível (algoritmo, certificado ou estrutura não aceitos)");
        return -1;
    }
    return ctx->status == xmlSecDSigStatusSucceeded ? 1 : 0;
}

}  // namespace

NfeSignatureCheck check_nfe_signature(std::string_view bytes) {
    NfeSignatureCheck out;
    xmldoc::Parsed p = xmldoc::parse(bytes);
    if (!p.doc) {
        out.detalhe = p.recusa;
        return out;
    }
    if (!nfe_crypto_ready()) {
        out.detalhe = W("biblioteca de assinaturas indisponível");
        return out;
    }
    Located l = locate(p.doc.get());
    if (!l.sig) {
        out.resultado = l.sem_assinatura ? NfeAssinatura::SemAssinatura : NfeAssinatura::Invalida;
        out.detalhe = l.recusa;
        return out;
    }
    std::string detail;
    int v = verify(p.doc.get(), l.sig, detail);
    // The order of the test matters: a file that verified as stored never has its tree changed.
    // Only text nodes are freed, so `l.sig` and the registered Id stay valid for the second pass.
    // With nothing dropped, a second pass would repeat the first and is skipped.
    if (v != 1 && drop_whitespace(xmlDocGetRootElement(p.doc.get())) > 0) {
        std::string detail2;
        const int v2 = verify(p.doc.get(), l.sig, detail2);
        if (v2 == 1) {
            out.espacos_removidos = true;
            v = 1;
        } else if (v == -1 && v2 == 0) {
            // A completed mismatch outranks "not checkable": -1 then 0 gives 0, and 0 then -1 also
            // stays 0.
            v = 0;
        }
    }
    if (v == 1) {
        out.resultado = NfeAssinatura::Conferida;
        out.detalhe = W("assinatura conferida; certificado não verificado");
        if (out.espacos_removidos)
            out.detalhe +=
                W(" (espaços entre as marcas do XML, que o leiaute proíbe, desconsiderados)");
    } else if (v == 0) {
        out.resultado = NfeAssinatura::Alterada;
        out.detalhe = W("o arquivo foi alterado depois de assinado: a assinatura não confere");
    } else {
        // `resultado` keeps its initial Invalida. The text is the first pass's; that of the second
        // is discarded.
        out.detalhe = detail;
    }
    return out;
}

}  // namespace est
