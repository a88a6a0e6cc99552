// Labels printed through each standard layout, with blank rows ahead,
// rendered to PDF, rasterised by pdftoppm and read back by zbarimg. A wrong
// module or a bar drawn at the wrong width makes zbarimg find nothing, so a
// decode of every label proves the bars, their module width and their
// quiet zones.
#include <gtest/gtest.h>

#include <set>

#include "print/barras.h"
#include "print/label_engine.h"
#include "print/layouts.h"
#include "print/pdf.h"
#include "print_probe.h"

using namespace print;

namespace {

// An EAN-13 in the internal "5000" range: six digits of `code`, "00", and
// the check digit.
std::string internal_code(int code) {
    // Takes codes of at most six digits: a longer one makes 6 - c.size() wrap round as an unsigned
    // value. 4711 gives "5000" + "004711" + "00", and the check digit 6 completes 5000004711006.
    std::string c = std::to_string(code);
    std::string body = "5000" + std::string(6 - c.size(), '0') + c + "00";
    return body + static_cast<char>('0' + ean_check_digit(body));
}

// The code is right-aligned in six characters, as in "  4711". Digits and pattern both come from
// internal_code, so what the scanner reads can be compared with ean(code).
LabelRow item(int code, const std::string& name) {
    std::string bar = internal_code(code);
    std::string c = std::to_string(code);
    return LabelRow::of(std::string(6 - c.size(), ' ') + c, name, "UN", "    9.90", bar,
                        BarraEAN13(bar));
}

// All fields are empty here, yet the row still takes up a label position, which the page counts
// below rely on.
LabelRow blank() {
    return LabelRow::of("", "", "", "", "", "");
}

// The form in which zbarimg reports a decode: the symbology, a colon, then all 13 digits with the
// check digit.
std::string ean(int code) {
    return "EAN-13:" + internal_code(code);
}

// The PDF lies inside dir, so whoever scans the file has to keep this object alive until the scan
// is done.
struct Printed {
    pprobe::TempDir dir;
    std::string pdf;
    size_t pages = 0;
};

// Results go through out because gtest's ASSERT macros need a function returning void. They leave
// this helper alone, not the calling test: after a layout fault pages is still 0, after a PDF
// fault pdf is still empty.
void print_rows(const Layout& L, const std::vector<LabelRow>& rows, const LabelValues& v,
                Printed& out) {
    auto d = run_layout(L, rows, v);
    ASSERT_TRUE(d) << d.status().to_string();
    out.pages = d->pages.size();
    auto pdf = render_pdf(d.value());
    ASSERT_TRUE(pdf) << pdf.status().to_string();
    out.pdf = out.dir.file(L.name + ".pdf");
    pprobe::write_file(out.pdf, pdf.value());
}

// Builds the picture in memory instead of loading a file, so the bytes, the name and the header
// fields must all be filled in here before v.picture takes it.
LabelValues values_with_picture() {
    LabelValues v;
    auto j = std::make_shared<Jpeg>();
    j->bytes = pprobe::tiny_jpeg();
    j->name = "LOGOEMPR.JPG";
    // Takes the pixel size and component count out of the bytes. It is an EXPECT because a
    // function that returns a value cannot use ASSERT.
    EXPECT_TRUE(read_jpeg_header(j->bytes, *j));
    v.picture = j;
    v.etiqext = "Etiqueta";
    return v;
}

}  // namespace

// The blanks make the four items start in mid-row and run on into the next one. On TEMPETJ2, four
// across, five blanks put the items in positions 6 to 9: three in the second row and one in the
// third.
TEST(LabelScan, EverySheetLayoutPrintsScannableEan13AfterBlankRows) {
    struct Case {
        const char* layout;
        int blanks;
    } cases[] = {{"TEMPETJ2", 5}, {"TEMPETP2", 7}, {"TEMPETI8", 4}};
    LabelValues v = values_with_picture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        pprobe::TempDir folder;
        // The layouts are written out and loaded again, so the files and their loader are tested
        // along with the printing.
        ASSERT_TRUE(write_standard_layouts(folder.path().string()));
        auto L = load_layout(folder.path().string(), c.layout);
        ASSERT_TRUE(L) << L.status().to_string();
        std::vector<LabelRow> rows(static_cast<size_t>(c.blanks), blank());
        std::vector<std::string> want;
        // The codes run from one digit to six, covering the longest and the shortest zero padding
        // in internal_code.
        for (int code : {1, 123, 4711, 999999}) {
            rows.push_back(item(code, "PRODUTO " + std::to_string(code)));
            want.push_back(ean(code));
        }
        // The lists are compared element by element, so the expected codes go in sorted order
        // instead of print order. A missing, extra or repeated decode fails the comparison.
        std::sort(want.begin(), want.end());
        Printed p;
        print_rows(L.value(), rows, v, p);
        ASSERT_EQ(p.pages, 1u);
        EXPECT_EQ(pprobe::scan_page(p.pdf, 1, 300), want);
    }
}

TEST(LabelScan, ContinuousLayoutsPrintOneRowOfLabelsAPage) {
    for (const char* name : {"TEMPETAD", "TEMPETI7"}) {
        SCOPED_TRACE(name);
        pprobe::TempDir folder;
        ASSERT_TRUE(write_standard_layouts(folder.path().string()));
        auto L = load_layout(folder.path().string(), name);
        ASSERT_TRUE(L);
        Printed p;
        // Both layouts are two across and one down, so four rows fill two pages: the blank and 42
        // on the first, 43 and 44 on the second.
        print_rows(L.value(), {blank(), item(42, "A"), item(43, "B"), item(44, "C")}, {}, p);
        ASSERT_EQ(p.pages, 2u);
        EXPECT_EQ(pprobe::scan_page(p.pdf, 1, 300), std::vector<std::string>{ean(42)});
        std::vector<std::string> page2{ean(43), ean(44)};
        std::sort(page2.begin(), page2.end());
        EXPECT_EQ(pprobe::scan_page(p.pdf, 2, 300), page2);
        // Type S: the same layout without bar codes.
        LabelValues no_bars;
        no_bars.querbarras = "Nao";
        // A second Printed gives this PDF a directory of its own; both runs would otherwise write
        // the same file name, which comes from the layout.
        Printed q;
        print_rows(L.value(), {item(42, "A")}, no_bars, q);
        EXPECT_TRUE(pprobe::scan_page(q.pdf, 1, 300).empty());
    }
}

// The two blanks put the item in the third label across. Its four bar elements are stacked in one
// 45 x 64 mm label, at 6, 20, 34 and 48 mm from the top, so each must be found without disturbing
// its neighbours.
TEST(LabelScan, EncodersOverFieldsScanAsCode128Code39AndInterleaved2Of5) {
    auto L = parse_layout(R"(layout CODIGOS
page 215.9 279.4
label 45 64
grid 4 4
first 17.95 11.7
pitch 45 64
text xnomep 2 2 8 24 1
bars code128(xnomep) center 6 0.25 10
bars code39(xcodig) center 20 0.25 10
bars i25(xcodbr) center 34 0.25 10
bars wwbarras center 48 0.3 12
)");
    ASSERT_TRUE(L) << L.status().to_string();
    LabelValues v;
    v.encoders["code128"] = [](std::string_view t) { return Barra128B(t); };
    // Code 39 frames its data with asterisks. The encoder adds them to the field, and zbarimg
    // reports 4711 without them.
    v.encoders["code39"] = [](std::string_view t) { return Barra39("*" + std::string(t) + "*"); };
    // Interleaved 2 of 5 encodes digits in pairs, so the 13 digits of xcodbr are expected back as
    // 14, with a 0 in front.
    v.encoders["i25"] = [](std::string_view t) { return Barra25i(t); };
    Printed p;
    print_rows(L.value(), {blank(), blank(), item(4711, "PAO-DOCE")}, v, p);
    std::vector<std::string> want{"CODE-128:PAO-DOCE", "CODE-39:4711", "I2/5:05000004711006",
                                  "EAN-13:5000004711006"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(pprobe::scan_page(p.pdf, 1, 300), want);
}

// Every standard label carries the item's name, code and unit, the price
// when asked for and the bar code's digits, inside its label (read back from
// the PDF by pdftotext), and its bars still scan.
TEST(LabelScan, EveryLayoutPrintsNameCodeUnitPriceAndDigits) {
    LabelValues v = values_with_picture();
    v.imprprven = "S";
    for (const char* name : {"TEMPETAD", "TEMPETJ2", "TEMPETP2", "TEMPETI8", "TEMPETI7"}) {
        SCOPED_TRACE(name);
        pprobe::TempDir folder;
        ASSERT_TRUE(write_standard_layouts(folder.path().string()));
        auto L = load_layout(folder.path().string(), name);
        ASSERT_TRUE(L);
        LabelRow row = LabelRow::of("  4711", "CAFE", "PCT", "    9.90", "5000004711006",
                                    BarraEAN13("5000004711006"));
        Printed p;
        print_rows(L.value(), {row}, v, p);
        // Gathers the words that lie wholly within the first label, give or take half a point.
        // Text that spills over an edge is left out and so shows up below as missing. For TEMPETAD
        // the label runs from 13 to 83 mm, about 36.9 to 235.3 pt across.
        std::set<std::string> inside;
        const double x0 = mm_to_pt(L->first_x), y0 = mm_to_pt(L->first_y);
        const double x1 = x0 + mm_to_pt(L->label_w), y1 = y0 + mm_to_pt(L->label_h);
        for (const pprobe::Word& w : pprobe::pdf_words(p.pdf))
            if (w.page == 1 && w.x_min >= x0 - 0.5 && w.x_max <= x1 + 0.5 && w.y_min >= y0 - 0.5 &&
                w.y_max <= y1 + 0.5)
                inside.insert(w.text);
        // pdftotext splits at blanks, so the price "R$ 9,90" arrives as two words.
        for (const char* want : {"CAFE", "4711", "PCT", "R$", "9,90", "5000004711006"})
            EXPECT_TRUE(inside.count(want)) << want;
        EXPECT_EQ(pprobe::scan_page(p.pdf, 1, 300), std::vector<std::string>{ean(4711)});
    }
}
