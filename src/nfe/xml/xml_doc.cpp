#include "nfe/xml/xml_doc.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstring>
#include <limits>
#include <mutex>

#include "base/cp1252.h"
#include "nfe/xml/nfe_reader.h"

namespace est::xmldoc {

namespace {

struct Guard {
    bool doctype = false;
};

// The SAX event of "<!DOCTYPE name ...": it comes after the name and the
// external identifiers and before any "[" internal subset, so stopping here
// means no declaration, no parameter entity and no external subset is ever
// read (stopping also empties the parser's input, so nothing after it is
// parsed).
void refuse_doctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    static_cast<Guard*>(ctxt->_private)->doctype = true;
    xmlStopParser(ctxt);
}

void silent(void*, const char*, ...) {}

struct CtxtFree {
    void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

}  // namespace

Parsed parse(std::string_view bytes) {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        // Parse errors become our own refusal; nothing goes to stderr.
        xmlSetGenericErrorFunc(nullptr, silent);
    });
    Parsed out;
    if (bytes.size() > kNfeMaxBytes) {
        out.recusa = base::W("arquivo maior que 50 MB: não é uma NF-e");
        return out;
    }
    if (bytes.empty()) {
        out.recusa = base::W("arquivo vazio");
        return out;
    }
    std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
    if (!ctxt || !ctxt->sax) {
        out.recusa = base::W("sem memória para ler o XML");
        return out;
    }
    Guard guard;
    ctxt->_private = &guard;
    ctxt->sax->internalSubset = refuse_doctype;
    ctxt->sax->externalSubset = nullptr;
    // No network, no entity substitution, no DTD loading or validation;
    // errors kept quiet (they are reported below as one refusal).
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    Doc doc(xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                              nullptr, options));
    if (guard.doctype || (doc && (doc->intSubset || doc->extSubset))) {
        out.recusa = base::W("o XML declara DOCTYPE (DTD ou entidades): recusado por segurança");
        return out;
    }
    if (!doc || !ctxt->wellFormed) {
        const xmlError* e = xmlCtxtGetLastError(ctxt.get());
        std::string why = "XML mal formado";
        if (e && e->line > 0) why += " (linha " + std::to_string(e->line) + ")";
        out.recusa = base::W(why);
        return out;
    }
    if (!xmlDocGetRootElement(doc.get())) {
        out.recusa = base::W("XML sem elemento raiz");
        return out;
    }
    out.doc = std::move(doc);
    return out;
}

std::string_view name_of(const xmlNode* n) {
    if (!n || n->type != XML_ELEMENT_NODE || !n->name) return {};
    return reinterpret_cast<const char*>(n->name);
}

bool in_ns(const xmlNode* n, const char* ns) {
    return n && n->ns && n->ns->href &&
           std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0;
}

xmlNode* child(const xmlNode* parent, std::string_view name, const char* ns) {
    if (!parent) return nullptr;
    for (xmlNode* c = parent->children; c; c = c->next)
        if (name_of(c) == name && in_ns(c, ns)) return c;
    return nullptr;
}

int count_children(const xmlNode* parent, std::string_view name, const char* ns) {
    int n = 0;
    if (parent)
        for (xmlNode* c = parent->children; c; c = c->next)
            if (name_of(c) == name && in_ns(c, ns)) ++n;
    return n;
}

std::string text_of(const xmlNode* n) {
    if (!n) return {};
    xmlChar* t = xmlNodeGetContent(n);
    if (!t) return {};
    std::string s(reinterpret_cast<const char*>(t));
    xmlFree(t);
    return s;
}

std::string attr(const xmlNode* n, const char* name) {
    if (!n) return {};
    xmlChar* v = xmlGetNoNsProp(n, reinterpret_cast<const xmlChar*>(name));
    if (!v) return {};
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

}  // namespace est::xmldoc
