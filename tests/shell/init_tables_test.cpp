// The tables a new working folder holds, read byte by byte from their
// headers and compared with their structures written out by hand. Other
// programs (the recipes program, older workstations) open these files, so a
// width, a type or the order of fields may never move by accident.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "items/remanejo.h"
#include "run_fixture.h"

using est::testing::make_run;
using est::testing::TestFolder;

namespace {

// "NAME Tlen" or "NAME Tlen.dec", blank-separated, in record order.
struct Expected {
    const char* file;
    std::string fields;
};

std::string recipe_fields() {
    std::string s = "RSTAT C1 RCODI N6 RNOME C40 RCLAS C10 RCALO N8.2 RVALI N4 RARMA C20";
    for (int i = 1; i <= 20; ++i) {
        std::string nn = (i < 10 ? "0" : "") + std::to_string(i);
        s += " ROR" + nn + " C1 RCO" + nn + " N6 RNO" + nn + " C40 RQT" + nn + " N10.3 RUN" + nn +
             " C2 RVR" + nn + " N10.2";
    }
    return s +
           " RCUST N12.2 RUNID C10 RREND N10.3 RPPER N6.2 RCUNI N12.2 RFMUL N8.2"
           " RPRVE N12.2 RDATA T8 RFOTO C30";
}

const std::string kLabelRow = "XCODIG C6 XNOMEP C40 XUNIDA C12 XPRECV N9.2 XCODBR C13 WWBARRAS C95";
const std::string kIngredient =
    "WECODI N6 WENOME C40 WQTMEDIDA N9.3 WUNMEDIDA C2 WEPRCO N9.2 WEFORN C18";

const Expected kTables[] = {
    {"ESTOQUE.DBF",
     "ESTAT C1 ECODI N6 ECODB C13 ENOME C40 EUNID C12 EGRUP C5 EFATD N4 EPESO N9.3 EVOLU N9.3"
     " ECOMP N9.3 EAREA N9.3 EFORC N10 EFORN C18 EREFF C13 EPRCO N9.2 EDTCO D8 EPCLU N8.2"
     " EPRVE N9.2 EDTVE D8 EPCMD N6.2 EPCVD N6.2 ENOMR C25 ECNCM C9 ESTRI C3 EATRI N5.1"
     " ERTRI N6.2 EOBSE C60 EQTDE N11.3 EEMIN N11.3 EENT0 N11.3 ESAI0 N11.3 EENT1 N11.3"
     " ESAI1 N11.3 EENT2 N11.3 ESAI2 N11.3 EENT3 N11.3 ESAI3 N11.3"},
    {"CONFIEST.DBF",
     "WIMPRE C1 WPAPEL C1 WSEPAR C1 WEFATD C1 WEPESO C1 WEVOLU C1 WECOMP C1 WEAREA C1"
     " WALLUC N7.2 WQTDEC N1 WPRVET C1 WINORE C1 WETFIG C8 WRECRC C1 WTRIBU C1 WALREM C1"},
    {"NEWPWEST.DBF",
     "SA1 N8 SA2 N8 SA3 N8 SA4 N8 SA5 N8 SA6 N8 SA7 N8 SA8 N8 SA9 N8 SA10 N8"
     " SAHASH C128"},
    {"ESMMAAAA.DBF", "REMANEJOU T8"},
    {"TEMPETIQ.DBF", kLabelRow},
    {"TEMPETCB.DBF", kLabelRow},
    {"TEMPNULO.DBF", kLabelRow},
    {"TEMPFORN.DBF", "XFORN C18 XQUAN N6"},
    {"RECEITAS.DBF", recipe_fields()},
    {"HISTPREC.DBF",
     "HCODI N6 HNOME C40 HCLAS C10 HUNID C10 HCUNIOLD N12.2 HFMULOLD N8.2 HPRVEOLD N12.2"
     " HDATAOLD T8 HCUNINEW N12.2 HFMULNEW N8.2 HPRVENEW N12.2 HDATANEW T8 HORIGEMAT C3"},
    {"CONFIREC.DBF", "WPRICALC C1"},
    {"TEMPITEN.DBF", kIngredient},
    {"ITENSEST.DBF", kIngredient},
    {"IMPOSTO.DBF",
     "GCODNCM C9 GEX C2 GTIPO C1 GDESCR C254 GALIQNAC N6.2 GALIQIMP N6.2 GALIQEST N6.2"
     " GALIQMUN N6.2 GVIGINI C10 GVIGFIM C10 GCHAVE C6 GVERSAO C6 GFONTE C24"},
    {"TEMPIMPO.DBF", "XCODI N6 XNOME C40 XCNCM C9 XEXIS C1 XANAC N6.2 XAIMP N6.2"},
    {"HISTMOVI.DBF",
     "MDATA T8 MESTA C20 MFUNC C10 MREGI N10 MCODI N6 MQANT N11.3 MQMOV N13.3 MQDEP N11.3"
     " MPRCA N9.2 MPRCO N9.2 MPRVA N9.2 MPRVE N9.2 MEXCA C1 MEXCL C1 MSITU C1"},
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned byte(const std::string& b, size_t at) {
    return static_cast<unsigned char>(b[at]);
}

unsigned le16(const std::string& b, size_t at) {
    return byte(b, at) | byte(b, at + 1) << 8;
}

// The descriptors of the header written back in the form of `Expected`,
// with every byte that the form does not show checked on the way: the
// variant (plain, or the later one that a date-and-time field needs, with
// each field's offset in its descriptor and the 263-byte back-link after
// the terminator), the Windows-1252 code page, the lengths the header
// gives, zeros in the reserved places, the terminator.
std::string described(const std::string& b, bool later) {
    std::ostringstream out;
    EXPECT_GE(b.size(), 33u);
    if (b.size() < 33) return "";
    EXPECT_EQ(byte(b, 0), later ? 0x30u : 0x03u) << "variant";
    EXPECT_EQ(byte(b, 29), 0x03u) << "code page";
    for (size_t i = 12; i < 32; ++i) {
        if (i != 29) {
            EXPECT_EQ(byte(b, i), 0u) << "header byte " << i;
        }
    }
    const size_t header = le16(b, 8);
    size_t record = 1, n = 0;
    for (size_t at = 32; at + 32 <= b.size() && b[at] != '\r'; at += 32, ++n) {
        std::string name = b.substr(at, 11);
        name = name.substr(0, name.find('\0'));
        for (size_t i = name.size(); i < 11; ++i) EXPECT_EQ(byte(b, at + i), 0u) << name;
        const size_t offset = later ? record : 0;
        EXPECT_EQ(le16(b, at + 12) | le16(b, at + 14) << 16, offset) << name << " offset";
        for (size_t i = 18; i < 32; ++i) EXPECT_EQ(byte(b, at + i), 0u) << name << " byte " << i;
        out << (n ? " " : "") << name << ' ' << b[at + 11] << byte(b, at + 16);
        if (byte(b, at + 17)) out << '.' << byte(b, at + 17);
        record += byte(b, at + 16);
    }
    const size_t terminator = 32 + 32 * n;
    EXPECT_EQ(header, terminator + 1 + (later ? 263 : 0));
    EXPECT_EQ(le16(b, 10), record);
    if (header <= b.size()) {
        EXPECT_EQ(b[terminator], '\r');
        for (size_t i = terminator + 1; i < header; ++i) EXPECT_EQ(byte(b, i), 0u) << "back-link";
    }
    return out.str();
}

}  // namespace

TEST(InitTables, EveryTableHasTheStructureOtherProgramsExpect) {
    for (bool receitas : {false, true}) {
        TestFolder f(receitas, receitas);
        for (const Expected& e : kTables) {
            SCOPED_TRACE(std::string(e.file) + (receitas ? " (bakery demo)" : ""));
            std::string header = read_file(f.file(e.file));
            ASSERT_FALSE(header.empty());
            const bool later = e.fields.find(" T8") != std::string::npos;
            EXPECT_EQ(described(header, later), e.fields);
        }
    }
}

TEST(InitTables, TheRolloverJournalMadeOnFirstUseHasItsStructure) {
    TestFolder f(false);
    {
        auto r = make_run(f.dir(), "");
        ASSERT_TRUE(est::open_journal(*r));
    }
    EXPECT_EQ(described(read_file(f.file("REMANEJO.DBF")), true),
              "RREGI N10 RCODI N6 RINIC T8 RENT0 N11.3 RSAI0 N11.3 RENT1 N11.3 RSAI1 N11.3"
              " RENT2 N11.3 RSAI2 N11.3 RENT3 N11.3 RSAI3 N11.3");
}
