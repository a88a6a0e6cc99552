/*
 * Runs read_nfe on sample files and on invoices built by make_nfe, and checks the verdict, the
 * values read and the wording of refusals and warnings. Most built cases start from one_line and
 * change either its fields before make_nfe or the finished bytes afterwards, so that one thing at
 * a time departs from an acceptable invoice. Refusals are searched for a fragment of the reason,
 * not for the whole sentence. NfeOptions decides what the same bytes give: the test environment
 * needs leave, and a shop CNPJ makes the recipient count.
 */
#include "nfe/xml/nfe_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "base/cp1252.h"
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

// Reasons and warnings come back in cp1252 while the literals here are UTF-8, so accented words
// such as "dígito" would not be found without this conversion.
std::string utf8(const std::string& cp1252) {
    return base::to_utf8(cp1252);
}

// Leaves cnpj_loja unset, so the recipient is not compared with any shop; tests that need that
// comparison fill it in themselves.
NfeOptions test_env() {
    NfeOptions o;
    o.aceita_homologacao = true;
    return o;
}

// The five real files: two sound invoices of the test environment, one
// with a hand-edited key, a consumer receipt and a SOAP request.
TEST(NfeReader, RealSamplesGiveTheirVerdicts) {
    struct Case {
        const char* file;
        bool accepted;
        const char* reason_has;
    } cases[] = {
        {"nfe_layout4_com_prot.xml", true, ""},
        {"2017protocoled.xml", true, ""},
        {"nfe_4.0.xml", false, "dígito verificador errado (8; o cálculo dá 3)"},
        {"nfce.xml", false, "NFC-e (modelo 65)"},
        {"req_envialote.xml", false, "SOAP"},
    };
    // Every sample is read with leave for the test environment, so a refusal on that ground cannot
    // hide the reason the row expects.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        NfeRead r = read_nfe(fixture(c.file), test_env());
        EXPECT_EQ(r.ok(), c.accepted) << utf8(r.recusa);
        if (!c.accepted) {
            EXPECT_NE(utf8(r.recusa).find(c.reason_has), std::string::npos) << utf8(r.recusa);
        }
    }
    NfeRead a = read_nfe(fixture("nfe_layout4_com_prot.xml"), test_env());
    ASSERT_TRUE(a.ok());
    const NfeInvoice& inv = *a.invoice;
    EXPECT_EQ(inv.chave, "43180906929383000163550010000000261000010301");
    EXPECT_EQ(inv.versao, "4.00");
    EXPECT_TRUE(inv.autorizada);
    EXPECT_EQ(inv.emitente(), "06929383000163");
    EXPECT_EQ(inv.dest_cnpj, "58716523000119");
    EXPECT_EQ(inv.nnf, "26");
    EXPECT_EQ(inv.emissao, *base::Date::ymd(2018, 9, 25));
    EXPECT_EQ(inv.vnf, base::Decimal::of(500));
    ASSERT_EQ(inv.lines.size(), 1u);
    EXPECT_EQ(inv.lines[0].cprod, "11007");
    EXPECT_EQ(inv.lines[0].ucom, "UN");
    EXPECT_EQ(inv.lines[0].qcom, base::Decimal::of(10));
    EXPECT_EQ(nfe_gtin(inv.lines[0].cean), "");

    NfeRead b = read_nfe(fixture("2017protocoled.xml"), test_env());
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b.invoice->versao, "3.10");
    // Decimal::units takes the digits and the number of decimals: 38995 with 2 is 389.95, and 4992
    // with 2 is 49.92.
    EXPECT_EQ(b.invoice->lines[0].qcom, base::Decimal::units(38995, 2));
    EXPECT_EQ(b.invoice->lines[0].vuncom, base::Decimal::units(4992, 2));

    // Without the profile's leave the test environment is refused, and
    // with a CNPJ the recipient must be this shop.
    NfeRead prod = read_nfe(fixture("nfe_layout4_com_prot.xml"), {});
    EXPECT_NE(utf8(prod.recusa).find("homologação"), std::string::npos);
    // The same file is read twice with only cnpj_loja changed, so the recipient alone decides
    // between refusal and acceptance.
    NfeOptions other = test_env();
    other.cnpj_loja = "11111111000191";
    EXPECT_NE(utf8(read_nfe(fixture("nfe_layout4_com_prot.xml"), other).recusa)
                  .find("o destinatário não é esta loja: CNPJ 58716523000119"),
              std::string::npos);
    other.cnpj_loja = "58716523000119";
    EXPECT_TRUE(read_nfe(fixture("nfe_layout4_com_prot.xml"), other).ok());
}

TEST(NfeReader, KeyCheckDigitAndGtin) {
    // The argument is the key without its last digit, 43 digits; the 1 returned completes the
    // 44-digit key of the first sample above. Input of another length, like "123" below, gives -1.
    EXPECT_EQ(nfe_key_check_digit("4318090692938300016355001000000026100001030"), 1);
    EXPECT_EQ(nfe_key_check_digit("3219110767081300082555001005906225113303793"), 3);
    EXPECT_EQ(nfe_key_check_digit("123"), -1);
    // Weights 1 and 3 alternate over the first twelve digits: 7+24+9+3+0+0+0+9+1+15+5+0 = 73, and
    // 7 more reach 80, so the last digit must be 7 and the code is returned unchanged. An 8 there
    // gives "" instead.
    EXPECT_EQ(nfe_gtin("7891000315507"), "7891000315507");
    EXPECT_EQ(nfe_gtin("7891000315508"), "");                 // wrong check digit
    // The leading 1 shifts the weights, so the box has its own check digit: the sum is 76 and the
    // digit 4, not the 7 of the unit inside.
    EXPECT_EQ(nfe_gtin("17891000315504"), "17891000315504");  // GTIN-14 of a box
    EXPECT_EQ(nfe_gtin("96385074"), "96385074");
    EXPECT_EQ(nfe_gtin("SEM GTIN"), "");
    EXPECT_EQ(nfe_gtin(""), "");
    // The first eleven digits weigh 83, which asks for a 7 where the code ends in 0. A 13-digit
    // code that lost its last digit is therefore not taken for a 12-digit one.
    EXPECT_EQ(nfe_gtin("789100031550"), "");  // 12 digits whose check digit is wrong
}

// The base invoice of the built cases: one line of 3 at 36.00 whose discount, IPI and ICMS-ST all
// differ, so a value read into the wrong field shows. It is unsigned, which read_nfe accepts;
// signatures are the business of check_nfe_signature.
MakerNfe one_line() {
    MakerNfe n;
    MakerLine l;
    l.cprod = "CX12";
    l.ucom = "CX";
    l.qcom = "3.0000";
    l.vuncom = "36.00";
    l.vdesc = "1.00";
    l.vipi = "2.50";
    l.vicmsst = "0.75";
    n.lines.push_back(l);
    n.sign = false;
    return n;
}

TEST(NfeReader, ReadsLinesCostsAndWarnsOnBareNfe) {
    MakerNfe n = one_line();
    NfeRead r = read_nfe(make_nfe(n), {});
    ASSERT_TRUE(r.ok()) << utf8(r.recusa);
    const NfeLine& l = r.invoice->lines[0];
    EXPECT_EQ(l.qcom, base::Decimal::of(3));
    EXPECT_EQ(l.vuncom, base::Decimal::of(36));
    EXPECT_EQ(l.vdesc, base::Decimal::of(1));
    EXPECT_EQ(l.vipi, base::Decimal::units(250, 2));
    EXPECT_EQ(l.vicmsst, base::Decimal::units(75, 2));
    EXPECT_EQ(r.invoice->chave, testing::maker_key(n));
    // Counts the warnings that hold the text, each comparison adding 0 or 1, so a test can ask for
    // exactly one and also catch a warning given twice.
    auto says = [](const NfeRead& x, const char* what) {
        int count = 0;
        for (const std::string& a : x.avisos) count += utf8(a).find(what) != std::string::npos;
        return count;
    };
    EXPECT_EQ(says(r, "sem protocolo"), 0);
    // No CNPJ in the profile: the recipient is shown to be confirmed.
    EXPECT_EQ(says(r, "confira o destinatário, LOJA DE TESTE CNPJ 44555666000172"), 1);
    NfeOptions ours;
    ours.cnpj_loja = "44555666000172";
    // The recipient now matches the shop, so nothing is left to confirm. This empty list is the
    // baseline for the bare NFe below, whose single warning can then only come from the absent
    // protocol.
    EXPECT_TRUE(read_nfe(make_nfe(n), ours).avisos.empty());

    n.proc = false;
    NfeRead bare = read_nfe(make_nfe(n), ours);
    ASSERT_TRUE(bare.ok());
    EXPECT_FALSE(bare.invoice->autorizada);
    ASSERT_EQ(bare.avisos.size(), 1u);
    EXPECT_EQ(says(bare, "sem protocolo"), 1);
}

// Files that must be refused, each with the reason the user reads.
TEST(NfeReader, RefusesWithAReason) {
    // The bytes come from a function, not a ready string, so each document is built inside the
    // loop under its SCOPED_TRACE and a failure while building it names the case.
    struct Case {
        const char* what;
        std::function<std::string()> bytes;
        const char* reason_has;
    } cases[] = {
        {"denied protocol",
         [] {
             MakerNfe n = one_line();
             n.cstat = "302";
             return make_nfe(n);
         },
         "situação 302"},
        {"layout 2.00",
         [] {
             MakerNfe n = one_line();
             n.versao = "2.00";
             return make_nfe(n);
         },
         "leiaute"},
        {"key differs from the protocol's",
         [] {
             MakerNfe n = one_line();
             std::string s = make_nfe(n), k = testing::maker_key(n);
             std::string other = k.substr(0, 34) + "99999999";
             other += std::to_string(nfe_key_check_digit(other));
             // The key also stands in the infNFe identifier, earlier in the file. rfind takes the
             // last occurrence; replacing the first would change the invoice's own key instead.
             s.replace(s.rfind(k), k.size(), other);  // the protocol's chNFe
             return s;
         },
         "outra chave"},
        {"model 65",
         [] {
             MakerNfe n = one_line();
             n.mod = "65";
             return make_nfe(n);
         },
         "modelo 65"},
        {"a number with a comma",
         [] {
             std::string s = make_nfe(one_line());
             // The 19 is the length of the searched element and the text must match one_line's
             // quantity exactly. If that quantity changes, find returns npos and replace throws
             // out_of_range.
             s.replace(s.find("<qCom>3.0000</qCom>"), 19, "<qCom>3,5</qCom>");
             return s;
         },
         "qCom \"3,5\""},
        {"not XML", [] { return std::string("qualquer coisa"); }, "mal formado"},
        {"empty", [] { return std::string(); }, "vazio"},
        {"an event",
         [] {
             return std::string("<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"/>");
         },
         "evento"},
        {"no namespace", [] { return std::string("<nfeProc><NFe/></nfeProc>"); },
         "espaço de nomes"},
        {"entity bomb",
         [] {
             // Expanded, &c; would be only 10 × 10 × 10 = 1000 letters, so the refusal expected
             // here rests on the DOCTYPE itself and not on the size reached.
             return std::string(
                 "<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY a \"aaaaaaaaaa\">"
                 "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                 "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                 "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">&c;</NFe>");
         },
         "DOCTYPE"},
        {"external entity",
         [] { return std::string("<!DOCTYPE x SYSTEM \"http://example.invalid/x.dtd\"><x/>"); },
         "DOCTYPE"},
        {"undeclared entity",
         [] { return std::string("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">&x;</NFe>"); },
         "mal formado"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NfeRead r = read_nfe(c.bytes(), {});
        EXPECT_FALSE(r.ok());
        EXPECT_NE(utf8(r.recusa).find(c.reason_has), std::string::npos) << utf8(r.recusa);
    }
    // Test environment with the profile's leave: accepted with a warning.
    MakerNfe h = one_line();
    h.tpamb = "2";
    NfeRead r = read_nfe(make_nfe(h), test_env());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.invoice->tpamb, 2);
    ASSERT_FALSE(r.avisos.empty());
}

TEST(NfeReader, SizeAndLineLimits) {
    // Blanks alone would also fail as XML; expecting "50 MB" shows that the size is judged first.
    EXPECT_NE(utf8(read_nfe(std::string(kNfeMaxBytes + 1, ' '), {}).recusa).find("50 MB"),
              std::string::npos);
    MakerNfe n;
    n.sign = false;
    // Exactly at the limit the invoice is still accepted, and the one line added further down tips
    // it over. Both sides are needed to catch a limit that is off by one.
    n.lines.resize(kNfeMaxLines);
    for (size_t i = 0; i < n.lines.size(); ++i) n.lines[i].cprod = "P" + std::to_string(i);
    NfeRead full = read_nfe(make_nfe(n), {});
    ASSERT_TRUE(full.ok()) << utf8(full.recusa);
    EXPECT_EQ(full.invoice->lines.size(), kNfeMaxLines);
    n.lines.emplace_back();
    EXPECT_NE(utf8(read_nfe(make_nfe(n), {}).recusa).find("mais de 990"), std::string::npos);
}

}  // namespace
}  // namespace est
