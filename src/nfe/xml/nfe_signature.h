// The NF-e's XML signature: an enveloped XMLDSig in `NFe/Signature` whose
// one Reference names `#` + `infNFe/@Id` (transforms enveloped-signature
// and C14N; RSA with SHA-1 in the layout, SHA-256 accepted), checked with
// the public key of the certificate the file carries.
//
// What a good result means: the invoice's content is what the holder of
// that certificate signed. Whether the certificate belongs to the supplier,
// was issued by a trusted authority or was valid on the day is NOT checked
// (the screen says "assinatura conferida; certificado não verificado").
//
// Whitespace: the layout forbids whitespace between tags, and signers
// canonicalise without it; files re-indented after signing (by an e-mail
// program, an editor, a tool that "pretty prints") no longer verify as
// stored. Whitespace-only text between elements carries no data of the
// invoice, so when the file does not verify as stored, it is checked again
// with that whitespace dropped (a whitespace-only text that is an element's
// only content is data and stays), and the result says so.
#pragma once

#include <string>
#include <string_view>

namespace est {

enum class NfeAssinatura {
    Conferida,      // the signature verifies
    Alterada,       // the file changed after signing (digest or signature differs)
    SemAssinatura,  // no Signature in the NFe
    Invalida,       // a signature we cannot check: bad structure, algorithm, key
};

struct NfeSignatureCheck {
    NfeAssinatura resultado = NfeAssinatura::Invalida;
    bool espacos_removidos = false;  // verified only with the whitespace between tags dropped
    std::string detalhe;             // Windows-1252, for the screen
};

NfeSignatureCheck check_nfe_signature(std::string_view bytes);

// The signature library's process-wide set-up, done once (also for the
// tools that sign test files); false when it could not be done.
bool nfe_crypto_ready();

}  // namespace est
