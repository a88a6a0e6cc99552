// The supplier's NF-e (Nota Fiscal eletrônica, model 55), read from the
// bytes of its XML file into what goods received need: the access key, the
// supplier, the recipient, the totals and each `det` line.
//
// File facts (the published layouts 3.10 and 4.00, namespace
// http://www.portalfiscal.inf.br/nfe):
// - What a shop receives is `nfeProc`: the signed `NFe` and the authority's
//   `protNFe/infProt` (cStat 100 authorised, 150 authorised out of time).
//   A bare `NFe` (no protocol) is read with a warning: nothing shows the
//   authority accepted it.
// - `NFe/infNFe/@Id` is "NFe" + the 44-digit access key; the key's last
//   digit is a modulo-11 check digit over the other 43 (weights 2 to 9 from
//   the right, repeating; remainder 0 or 1 gives 0). `protNFe` repeats the
//   key in `chNFe`.
// - `ide/mod` 55 is the NF-e; 65 is the NFC-e, a consumer receipt. `ide/tpAmb`
//   1 is production, 2 the test environment ("sem valor fiscal").
// - Numbers use a point and no thousands separator; `qCom`/`qTrib` have up
//   to 4 decimals, `vUnCom`/`vUnTrib` up to 10, money 2.
// - `cEAN`/`cEANTrib` hold a GTIN-8/12/13/14, the words "SEM GTIN" or
//   nothing.
// - At most 990 `det` lines.
//
// Safety: the file comes from outside. Files over 50 MB are refused before
// parsing; the parser never reaches the network, and any DOCTYPE (so any
// DTD or entity declaration) is refused as soon as it is seen, so nothing
// is ever expanded. The reader is a pure function of the bytes and the
// options.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/decimal.h"

namespace est {

inline constexpr size_t kNfeMaxBytes = 50u * 1024u * 1024u;
inline constexpr size_t kNfeMaxLines = 990;

// One `det` line. Texts are Windows-1252, trimmed.
struct NfeLine {
    int nitem = 0;
    std::string cprod, cean, xprod, ncm, cfop, ucom, ceantrib, utrib;
    base::Decimal qcom, vuncom, vprod, qtrib, vuntrib;
    // The line's own share of costs, 0 when absent.
    base::Decimal vfrete, vseg, vdesc, voutro, vipi, vicmsst;
};

struct NfeInvoice {
    std::string chave;        // 44 digits
    std::string versao;       // "3.10" or "4.00"
    bool autorizada = false;  // an nfeProc with an authorising protocol
    std::string cstat, nprot;
    int tpamb = 0;
    std::string serie, nnf;
    base::Date emissao;
    std::string emit_cnpj, emit_cpf, emit_nome;
    std::string dest_cnpj, dest_cpf, dest_nome;
    base::Decimal vprod, vnf;
    std::vector<NfeLine> lines;
    // The supplier's tax number: its CNPJ, or its CPF.
    const std::string& emitente() const { return emit_cnpj.empty() ? emit_cpf : emit_cnpj; }
};

struct NfeOptions {
    // The digits of this shop's CNPJ (the profile's `cnpjuridica`), or ""
    // when it holds none: then the recipient is not compared here (the
    // screen shows it and asks).
    std::string cnpj_loja;
    // Invoices of the test environment (tpAmb 2) are accepted only when set.
    bool aceita_homologacao = false;
};

struct NfeRead {
    std::optional<NfeInvoice> invoice;  // set when accepted
    std::string recusa;                 // Windows-1252: why the file is refused
    std::vector<std::string> avisos;    // Windows-1252: warnings of an accepted file
    bool ok() const { return invoice.has_value(); }
};

NfeRead read_nfe(std::string_view bytes, const NfeOptions& options);

// The check digit the access key's first 43 digits give; -1 when `key43`
// is not 43 digits.
int nfe_key_check_digit(std::string_view key43);

// The digits of a text ("12.345.678/0001-95" -> "12345678000195").
std::string only_digits(std::string_view text);

// A GTIN of `cEAN`/`cEANTrib`: 8, 12, 13 or 14 digits with a right GS1
// check digit; "" for "SEM GTIN", empty or anything else.
std::string nfe_gtin(std::string_view text);

}  // namespace est
