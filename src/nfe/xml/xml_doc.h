// One way of parsing an XML file that came from outside, shared by the
// NF-e reader and its signature check: never the network, no DTD, no
// entity, bounded size.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

namespace est::xmldoc {

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

struct Parsed {
    Doc doc;
    std::string recusa;  // Windows-1252, set when doc is not
};

// Parses `bytes` (at most kNfeMaxBytes). Refused: a larger file, a file
// that is not well-formed XML, and any DOCTYPE, which stops the parser the
// moment it is seen so that no DTD or entity declaration is read at all.
Parsed parse(std::string_view bytes);

inline constexpr const char* kNfeNs = "http://www.portalfiscal.inf.br/nfe";
inline constexpr const char* kDsigNs = "http://www.w3.org/2000/09/xmldsig#";

// The local name of an element ("" for anything else).
std::string_view name_of(const xmlNode* n);
bool in_ns(const xmlNode* n, const char* ns);
// The first child element of `parent` named `name` in namespace `ns`.
xmlNode* child(const xmlNode* parent, std::string_view name, const char* ns = kNfeNs);
// How many child elements named `name` in `ns` `parent` has.
int count_children(const xmlNode* parent, std::string_view name, const char* ns = kNfeNs);
// The text content of an element (UTF-8, as stored); "" for a null node.
std::string text_of(const xmlNode* n);
// An attribute without namespace ("" when absent).
std::string attr(const xmlNode* n, const char* name);

}  // namespace est::xmldoc
