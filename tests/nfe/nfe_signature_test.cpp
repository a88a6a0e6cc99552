#include "nfe/xml/nfe_signature.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/cp1252.h"
#include "nfe/xml/nfe_reader.h"
#include "nfe_maker.h"
#include "nfe_samples.h"

namespace est {
namespace {

using testing::make_nfe;
using testing::MakerLine;
using testing::MakerNfe;

std::string fixture(const std::string& name) {
    return testing::nfe_sample(name);
}

MakerNfe signed_invoice() {
    MakerNfe n;
    MakerLine l;
    l.cprod = "BISC";
    l.qcom = "12.0000";
    l.vuncom = "2.35";
    n.lines.push_back(l);
    l.cprod = "CAFE";
    l.qcom = "5.0000";
    l.vuncom = "18.90";
    n.lines.push_back(l);
    return n;
}

TEST(NfeSignature, SignedFileVerifiesAndAnEditIsRefused) {
    const std::string good = make_nfe(signed_invoice());
    NfeSignatureCheck c = check_nfe_signature(good);
    EXPECT_EQ(c.resultado, NfeAssinatura::Conferida) << base::to_utf8(c.detalhe);
    EXPECT_FALSE(c.espacos_removidos);
    EXPECT_EQ(base::to_utf8(c.detalhe), "assinatura conferida; certificado não verificado");

    // A quantity edited after signing.
    std::string edited = good;
    edited.replace(edited.find("<qCom>12.0000</qCom>"), 20, "<qCom>13.0000</qCom>");
    EXPECT_EQ(check_nfe_signature(edited).resultado, NfeAssinatura::Alterada);
    // A changed signature value (one base64 letter).
    std::string forged = good;
    size_t sv = forged.find("<SignatureValue>") + 20;
    forged[sv] = forged[sv] == 'A' ? 'B' : 'A';
    EXPECT_NE(check_nfe_signature(forged).resultado, NfeAssinatura::Conferida);
    // Unsigned.
    MakerNfe u = signed_invoice();
    u.sign = false;
    EXPECT_EQ(check_nfe_signature(make_nfe(u)).resultado, NfeAssinatura::SemAssinatura);
}

// Re-indented after signing: verifies only with the whitespace between tags
// dropped, and says so; whitespace inside a value is data and still counts.
TEST(NfeSignature, WhitespaceBetweenTagsIsDroppedAndSaid) {
    MakerNfe n = signed_invoice();
    n.indent = true;
    const std::string indented = make_nfe(n);
    ASSERT_NE(indented.find("\n  "), std::string::npos);
    NfeSignatureCheck c = check_nfe_signature(indented);
    EXPECT_EQ(c.resultado, NfeAssinatura::Conferida) << base::to_utf8(c.detalhe);
    EXPECT_TRUE(c.espacos_removidos);
    EXPECT_NE(base::to_utf8(c.detalhe).find("espaços entre as marcas"), std::string::npos);

    std::string padded = make_nfe(signed_invoice());
    padded.replace(padded.find("<cProd>BISC</cProd>"), 19, "<cProd> BISC</cProd>");
    EXPECT_EQ(check_nfe_signature(padded).resultado, NfeAssinatura::Alterada);
}

// The real files were re-indented after signing: the two sound ones verify
// once that whitespace is dropped; a changed value in one is refused.
TEST(NfeSignature, RealSamples) {
    for (const char* f : {"nfe_layout4_com_prot.xml", "2017protocoled.xml"}) {
        SCOPED_TRACE(f);
        NfeSignatureCheck c = check_nfe_signature(fixture(f));
        EXPECT_EQ(c.resultado, NfeAssinatura::Conferida) << base::to_utf8(c.detalhe);
        EXPECT_TRUE(c.espacos_removidos);
    }
    std::string s = fixture("nfe_layout4_com_prot.xml");
    s.replace(s.find("<qCom>10.0000</qCom>"), 20, "<qCom>11.0000</qCom>");
    EXPECT_EQ(check_nfe_signature(s).resultado, NfeAssinatura::Alterada);
}

// A second element claiming the infNFe's identifier, or a Reference to
// another element, is not taken as a signature of the invoice.
TEST(NfeSignature, ReferenceMustBeTheInvoice) {
    const std::string good = make_nfe(signed_invoice());
    const std::string key = testing::maker_key(signed_invoice());
    std::string other = good;
    other.replace(other.find("URI=\"#NFe"), 9, "URI=\"#XFe");
    EXPECT_EQ(check_nfe_signature(other).resultado, NfeAssinatura::Invalida);
    std::string dup = good;
    dup.replace(dup.find("<ide>"), 5, "<ide xml:id=\"NFe" + key + "\">");
    EXPECT_NE(check_nfe_signature(dup).resultado, NfeAssinatura::Conferida);
    // The key only from the certificate in the file: a RetrievalMethod that
    // names another file (here the signer's own certificate, which would
    // verify) is not followed, and the file is not taken as signed.
    const std::string der = testing::test_key().dir + "/certificado.der";
    ASSERT_EQ(std::system(("openssl x509 -in '" + testing::test_key().cert_file +
                           "' -outform der -out '" + der + "'")
                              .c_str()),
              0);
    std::string fetch = good;
    const size_t x0 = fetch.find("<X509Data>");
    const size_t x1 = fetch.find("</X509Data>") + 11;
    ASSERT_NE(x0, std::string::npos);
    fetch.replace(x0, x1 - x0,
                  "<RetrievalMethod URI=\"file://" + der +
                      "\" Type=\"http://www.w3.org/2000/09/xmldsig#rawX509Certificate\"/>");
    EXPECT_EQ(check_nfe_signature(fetch).resultado, NfeAssinatura::Invalida);
    std::string bomb = "<!DOCTYPE NFe [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>" +
                       good.substr(good.find("<nfeProc"));
    NfeSignatureCheck c = check_nfe_signature(bomb);
    EXPECT_EQ(c.resultado, NfeAssinatura::Invalida);
    EXPECT_NE(base::to_utf8(c.detalhe).find("DOCTYPE"), std::string::npos);
}

}  // namespace
}  // namespace est
