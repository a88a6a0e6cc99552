// Reading the IBPT's tax-rate file: the published form, the form a
// spreadsheet saves, and the lines that must stop a load.
#include "tax/ibptax.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace est;
using base::Decimal;

namespace {
// Thirteen column names without a line end, so that each test adds the one it needs. The reasons
// checked further down quote these names, such as nacionalfederal.
const std::string kHeading =
    "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;"
    "vigenciainicio;vigenciafim;chave;versao;fonte";

// Builds a line of thirteen fields, again without a line end. The description goes in as given: a
// caller that wants quotes passes them, and can leave the closing one out to make a bad line.
std::string line(const std::string& code, const std::string& descr, const std::string& nac,
                 const std::string& imp = "15.45") {
    return code + ";;0;" + descr + ";" + nac + ";" + imp +
           ";18.00;0.00;20/01/2024;29/02/2024;24F470;24.1.A;IBPT/empresometro.com.br";
}

// Binary mode keeps the CR LF ends and the 0x85 byte as they are on disk. A file that does not
// open gives an empty string, so callers must check for that.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// For valid literals only: the parse result is dereferenced unchecked.
Decimal D(const char* t) {
    return *Decimal::parse(t, '.');
}
}  // namespace

TEST(Ibptax, PublishedSliceReadsEveryLineAsARowHeadingIncluded) {
    // Lines 1-4, 165 and 5163-5165 of the published SP 24.1.A table, as they
    // stand (CR LF, quoted descriptions, 0x85 in line 165).
    std::string text = slurp(std::string(ZZ_SOURCE_DIR) + "/tests/tax/data/ibptax_sp24_slice.csv");
    ASSERT_FALSE(text.empty());
    IbptaxRead r = read_ibptax(text);
    ASSERT_TRUE(r.ok()) << r.bad_line << ": " << r.reason;
    ASSERT_EQ(r.rows.size(), 8u);
    EXPECT_TRUE(r.rows[0].heading);
    EXPECT_EQ(r.rows[0].fields[0], "codigo");
    // The heading has names where the rates stand; they read as zero instead of stopping the load.
    for (const Decimal& d : r.rows[0].rates) EXPECT_TRUE(d.is_zero());
    EXPECT_FALSE(r.rows[1].heading);
    EXPECT_EQ(r.rows[2].fields[1], "0 ");  // the odd "ex" of the second 00000000 line
    EXPECT_EQ(r.rows[3].fields[0], "01012100");
    EXPECT_EQ(r.rows[3].fields[3], "Cavalos reprodutores,de raca pura");
    EXPECT_EQ(r.rows[4].fields[3], "Atuns azuis (thunnus thinnus (\x85)");
    EXPECT_EQ(r.rows[4].rates[0], D("13.45"));
    EXPECT_EQ(r.rows[5].rates[0], D("22.33"));
    EXPECT_EQ(r.rows[5].rates[1], D("39.58"));
    EXPECT_EQ(r.rows[7].fields[12], "IBPT/empresometro.com.br");  // no CR left on the last field
}

TEST(Ibptax, LineEndsQuotesAndTrailingEndMarksReadAlike) {
    const std::string a = line("01012100", "\"Cavalos (\x85) reprodutores\"", "13.45");
    const std::string b = line("1012100", "Cavalos (\x85) reprodutores", "13.45");
    const std::string variants[] = {
        kHeading + "\r\n" + a + "\r\n" + b + "\r\n", kHeading + "\n" + a + "\n" + b + "\n",
        kHeading + "\n" + a + "\n" + b,                       // no line end after the last
        kHeading + "\r\n" + a + "\r\n" + b + "\r\n\r\n\x1A",  // blank line and DOS end mark
    };
    for (const std::string& text : variants) {
        IbptaxRead r = read_ibptax(text);
        ASSERT_TRUE(r.ok()) << r.bad_line << ": " << r.reason;
        ASSERT_EQ(r.rows.size(), 3u);
        // Row 1 was quoted and row 2 was not, so equal descriptions show that the quotes are
        // dropped.
        EXPECT_EQ(r.rows[1].fields[3], r.rows[2].fields[3]);
        // The seven-digit code stays as written, with no leading zero put back.
        EXPECT_EQ(r.rows[2].fields[0], "1012100");
        EXPECT_EQ(r.rows[2].rates[0], D("13.45"));
    }
}

TEST(Ibptax, BadLinesStopTheReadNamingTheLineAndWhy) {
    const std::string good = line("01012100", "\"Cavalos\"", "13.45");
    struct Case {
        std::string bad;
        const char* reason_part;
    } cases[] = {
        {line("01012200", "\"Cavalos sem fim", "13.45"),
         "aspas abertas e nao fechadas no campo descricao"},
        {"", "linha vazia no meio do arquivo"},
        {"01012200;;0;\"Cavalos\";13,45", "aliquota que nao e numero no campo nacionalfederal"},
        {"01012200;;0;\"Cavalos", "aspas abertas e nao fechadas no campo descricao"},
        {line("01012200", "\"Cavalos\"", "13,45"),
         "aliquota que nao e numero no campo nacionalfederal: \"13,45\""},
        {line("01012200", "\"Cavalos\"", "13.45", "abc"),
         "aliquota que nao e numero no campo importadosfederal: \"abc\""},
        {line("01012200", "\"Cavalos\"", "1000.00"),
         "aliquota grande demais no campo nacionalfederal"},
        {line("0101220000", "\"Cavalos\"", "13.45"),
         "codigo com mais de 9 caracteres: \"0101220000\""},
        {line("codigo", "\"Cavalos\"", "x"),
         "aliquota que nao e numero"},  // a heading only on line 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad);
        IbptaxRead r =
            read_ibptax(kHeading + "\r\n" + good + "\r\n" + c.bad + "\r\n" + good + "\r\n");
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.bad_line, 3u);
        EXPECT_NE(r.reason.find(c.reason_part), std::string::npos) << r.reason;
        EXPECT_TRUE(r.rows.empty());
    }
    IbptaxRead empty = read_ibptax("\r\n");
    EXPECT_FALSE(empty.ok());
    EXPECT_EQ(empty.bad_line, 1u);
}

// Fields after the 13th are ignored and fields missing at the end are
// empty (rates 0); both kinds of line are counted, the heading included.
TEST(Ibptax, ExtraFieldsAreIgnoredAndMissingOnesAreEmpty) {
    const std::string good = line("01012100", "\"Cavalos\"", "13.45");
    const std::string text = kHeading + ";\r\n" + good + ";\r\n" + good + ";extra;;\r\n" +
                             "01012200;;0;\"Asininos\";4.20\r\n" + "01012300\r\n" + good + "\r\n";
    IbptaxRead r = read_ibptax(text);
    ASSERT_TRUE(r.ok()) << r.bad_line << ": " << r.reason;
    ASSERT_EQ(r.rows.size(), 6u);
    EXPECT_EQ(r.longer_lines, 3u);
    EXPECT_EQ(r.shorter_lines, 2u);
    EXPECT_TRUE(r.rows[0].heading);
    EXPECT_EQ(r.rows[0].fields[12], "fonte");
    for (int i : {1, 2, 5}) {
        EXPECT_EQ(r.rows[i].fields, r.rows[5].fields) << i;
        EXPECT_EQ(r.rows[i].fields[12], "IBPT/empresometro.com.br") << i;
        EXPECT_EQ(r.rows[i].rates[0], D("13.45")) << i;
    }
    EXPECT_EQ(r.rows[3].fields[3], "Asininos");
    EXPECT_EQ(r.rows[3].rates[0], D("4.20"));
    EXPECT_EQ(r.rows[3].rates[1].sign(), 0);
    EXPECT_EQ(r.rows[3].fields[12], "");
    EXPECT_EQ(r.rows[4].fields[0], "01012300");
    for (size_t k = 1; k < kIbptaxColumns; ++k) EXPECT_EQ(r.rows[4].fields[k], "") << k;
    for (const Decimal& d : r.rows[4].rates) EXPECT_EQ(d.sign(), 0);
    IbptaxRead plain = read_ibptax(kHeading + "\r\n" + good + "\r\n");
    EXPECT_EQ(plain.longer_lines + plain.shorter_lines, 0u);
}

TEST(Ibptax, RatesFillTheFieldWidthAndBlankIsZero) {
    // 999.99 is the counterpart of the 1000.00 refused above. The empty last argument replaces the
    // default 15.45 and leaves that field blank.
    IbptaxRead r = read_ibptax(line("01012100", "x", "999.99", "") + "\n");
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(r.rows[0].rates[0], D("999.99"));
    EXPECT_TRUE(r.rows[0].rates[1].is_zero());
    EXPECT_FALSE(r.rows[0].heading);  // a first line with a numeric code is data
}
