// Test NF-e files: a document of the 4.00 (or 3.10) layout built from a few
// values, signed like the suppliers' programs sign it (enveloped XMLDSig,
// C14N, RSA-SHA1) with a key and a self-signed certificate made for the
// test run by the openssl command, and wrapped in nfeProc with a protocol.
#pragma once

#include <string>
#include <vector>

namespace est::testing {

struct TestKey {
    std::string dir, key_file, cert_file;
};
// Made once per process (in a temporary folder removed at exit).
const TestKey& test_key();

struct MakerLine {
    std::string cprod = "A1", cean = "SEM GTIN", xprod = "PRODUTO DE TESTE", ncm = "19059090",
                ucom = "UN", ceantrib = "SEM GTIN", utrib;
    std::string qcom = "1.0000", vuncom = "1.00";
    std::string qtrib, vuntrib;                              // "" = as qCom/vUnCom
    std::string vdesc, vfrete, vseg, voutro, vipi, vicmsst;  // "" = absent
};

struct MakerNfe {
    std::string versao = "4.00", mod = "55", tpamb = "1", serie = "1", nnf = "1234";
    std::string dhemi = "2026-12-20T10:00:00-03:00";
    std::string emit_cnpj = "11222333000181", emit_nome = "FORNECEDOR DE TESTE LTDA";
    std::string dest_cnpj = "44555666000172", dest_nome = "LOJA DE TESTE";
    std::string cnf = "00001234";
    std::vector<MakerLine> lines;
    bool proc = true;  // nfeProc with protNFe; false: a bare NFe
    std::string cstat = "100";
    bool sign = true;
    bool indent = false;  // re-indented after signing, as some programs save it
    std::string vnf;      // "" = the computed total
};

// The 44-digit access key the values give (check digit included).
std::string maker_key(const MakerNfe& n);
// The file's bytes.
std::string make_nfe(const MakerNfe& n);

}  // namespace est::testing
