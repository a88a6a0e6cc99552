// The page model: the grid, the page rules of Printout, paper names, JPEG
// headers, the grid dump and the preview model.
#include "print/page.h"

#include <gtest/gtest.h>

#include "base/cp1252.h"
#include "print/grid_dump.h"
#include "print/preview.h"
#include "print/printout.h"
#include "print_probe.h"

using namespace print;

// A column is 0.6 of the type size wide and a row 1.1328125 of it high, both counted from an 18 pt
// margin. At size 10, row 2, column 40 lies at x = 258 and y = 40.65625, so the same row number
// means another height at another size.
TEST(Printout, PlacesTextOnTheGridOfItsSize) {
    Printout p(letter());
    p.set_size(10);
    p.say(2, 40, "TITLE");
    p.set_size(7);
    p.say(10, 6, "CODIGO");
    const Document& d = p.document();
    ASSERT_EQ(d.pages.size(), 1u);
    const TextRun& a = d.pages[0].text[0];
    EXPECT_DOUBLE_EQ(a.x, 18 + 40 * 6.0);
    EXPECT_DOUBLE_EQ(a.y, 18 + 2 * 11.328125);
    const TextRun& b = d.pages[0].text[1];
    EXPECT_DOUBLE_EQ(b.x, 18 + 6 * 4.2);
    EXPECT_DOUBLE_EQ(b.y, 18 + 10 * 7.9296875);
    EXPECT_EQ(b.row, 10);
    EXPECT_EQ(b.size, 7);
}

// Positions are compared in points, not by row number, since rows of different sizes cannot be
// compared directly. On the second page row 6 follows row 8 without a break, because at 10 pt it
// lies lower.
TEST(Printout, PrintingAboveTheLastRowStartsANewPage) {
    Printout p(letter());
    p.set_size(10);
    p.say(6, 0, "heading row 6");  // top 68 pt
    p.set_size(7);
    p.say(10, 0, "body row 10");  // top 79.3 pt: below, same page
    p.say(10, 20, "same row");    // the same row again: same page
    EXPECT_EQ(p.page_count(), 1);
    EXPECT_EQ(p.prow(), 10);
    p.say(8, 0, "row 8 is above");  // top 63.4 pt: a new page
    EXPECT_EQ(p.page_count(), 2);
    p.set_size(10);
    p.say(6, 0, "10 pt row 6 lies below 7 pt row 8");
    EXPECT_EQ(p.page_count(), 2);
    // The row is reported in the grid of the size last printed in, here 10 pt.
    EXPECT_EQ(p.prow(), 6);
    ASSERT_EQ(p.document().pages[0].text.size(), 3u);
    EXPECT_EQ(p.document().pages[1].text[0].text, "row 8 is above");
}

TEST(Printout, BarsStandInTheirGridCellAndCountAsPrintingThere) {
    Printout p(letter());
    p.set_size(7);
    p.bars(12, 119, "FfF", 0.72, 7);
    // This refers into the document, so it is read before the next page is added, which may move
    // the pages.
    const Bars& b = p.document().pages.at(0).bars.at(0);
    EXPECT_DOUBLE_EQ(b.x, 18 + 119 * 4.2);
    EXPECT_DOUBLE_EQ(b.y, 18 + 12 * 7.9296875);
    EXPECT_EQ(b.pattern, "FfF");
    EXPECT_EQ(p.prow(), 12);
    p.say(11, 0, "above the bars");  // a new page
    EXPECT_EQ(p.page_count(), 2);
    // The arguments are row, column, pattern, module width and height. Row 20 lies below row 11,
    // so the call stays on page 2.
    p.bars(20, 0, "", 1, 1);  // an empty pattern prints nothing
    EXPECT_TRUE(p.document().pages[1].bars.empty());
}

// Ejecting with nothing printed since the last eject adds no page. Row -1 means that nothing
// stands on the current page yet.
TEST(Printout, EjectEndsThePageAndMakesNoEmptyPages) {
    Printout p(a4());
    p.eject();
    EXPECT_EQ(p.page_count(), 0);
    EXPECT_EQ(p.prow(), -1);
    p.say(50, 0, "x");
    p.eject();
    p.eject();
    EXPECT_EQ(p.prow(), -1);
    // Row 60 would fit below row 50, so the second page can come from nothing but the eject.
    p.say(60, 0, "y");  // below the last row, but after an eject
    EXPECT_EQ(p.page_count(), 2);
}

// The size is taken from the end of the media name, in inches or millimetres. A "Custom." name
// without a unit is in points: 612 / 72 is 8.5 inches, or 215.9 mm.
TEST(Paper, MediaNamesAndSizes) {
    struct Case {
        std::string media;
        double w_mm, h_mm;
    } cases[] = {
        {"na_letter_8.5x11in", 215.9, 279.4}, {"iso_a4_210x297mm", 210, 297},
        {"na_legal_8.5x14in", 215.9, 355.6},  {"custom_104x25mm_104x25mm", 104, 25},
        {"Custom.169x25.4mm", 169, 25.4},     {"Custom.612x792", 215.9, 279.4},
    };
    for (const Case& c : cases) {
        Paper p = paper_from_media(c.media);
        EXPECT_EQ(p.name, c.media);
        EXPECT_NEAR(pt_to_mm(p.width_pt), c.w_mm, 0.01) << c.media;
        EXPECT_NEAR(pt_to_mm(p.height_pt), c.h_mm, 0.01) << c.media;
    }
    // A name is refused by returning a paper with an empty name. The cases are no size at all, a
    // missing width or height, a zero size, an unknown unit and a number with an exponent.
    for (const char* bad : {"", "letter", "iso_a4_x297mm", "custom_0x0mm", "Custom.12xmm",
                            "na_letter_8.5x11furlong", "custom_1e9x1e9mm"})
        EXPECT_TRUE(paper_from_media(bad).name.empty()) << bad;

    // Sizes that match a known paper get its standard name, so this one equals letter() in full;
    // other sizes get a custom name that states them twice.
    EXPECT_EQ(paper_mm(215.9, 279.4), letter());
    EXPECT_EQ(paper_mm(210, 297).name, "iso_a4_210x297mm");
    EXPECT_EQ(paper_mm(104, 25).name, "custom_104x25mm_104x25mm");
    EXPECT_EQ(paper_mm(169, 25.4).name, "custom_169x25.4mm_169x25.4mm");
    // Names are matched without regard to capitals. Oficio and Oficio2 are different papers, 355
    // and 330 mm high, so matching by prefix would confuse them.
    EXPECT_EQ(paper_named("LETTER"), letter());
    EXPECT_EQ(paper_named("a4").name, "iso_a4_210x297mm");
    EXPECT_NEAR(pt_to_mm(paper_named("Oficio2").height_pt), 330, 0.01);
    EXPECT_NEAR(pt_to_mm(paper_named("Oficio").height_pt), 355, 0.01);
    EXPECT_NEAR(pt_to_mm(paper_named("104x25mm").width_pt), 104, 0.01);
    EXPECT_TRUE(paper_named("B5").name.empty());
}

TEST(Jpeg, FrameHeaderGivesTheSize) {
    std::string jpeg = pprobe::tiny_jpeg();
    // Stops here when the helper could make no picture, so that a lack of the tool is not taken
    // for a parser fault.
    ASSERT_FALSE(jpeg.empty()) << "pdftoppm could not make a JPEG";
    Jpeg j;
    ASSERT_TRUE(read_jpeg_header(jpeg, j));
    EXPECT_EQ(j.width_px, 600);
    EXPECT_EQ(j.height_px, 200);
    EXPECT_EQ(j.components, 3);
    // Cut short, not a JPEG, or a scan before any frame: refused.
    for (size_t cut : {size_t(0), size_t(3), size_t(20)}) {
        Jpeg k;
        EXPECT_FALSE(read_jpeg_header(jpeg.substr(0, cut), k)) << cut;
    }
    Jpeg k;
    EXPECT_FALSE(read_jpeg_header("\x89PNG\r\n\x1a\n0000", k));
    // The length is given because the text holds a zero byte: without it the string would end
    // after four bytes and the scan segment's length would be lost.
    EXPECT_FALSE(read_jpeg_header(std::string("\xFF\xD8\xFF\xDA\x00\x02", 6), k));
}

// F and f are one module each, as "FfF" gives 3. An empty pattern is 0 wide and an unknown letter,
// blanks included, gives -1, so callers can tell nothing to draw from a damaged pattern.
TEST(Bars, PatternWidthInModules) {
    EXPECT_EQ(pattern_modules("FfF"), 3);
    EXPECT_EQ(pattern_modules("FfMmGgSs"), 20);
    EXPECT_EQ(pattern_modules(""), 0);
    EXPECT_EQ(pattern_modules("FfX"), -1);
    EXPECT_EQ(pattern_modules("F f"), -1);
}

// Four pages cover the forms a line can take: text on the grid, bars and a rectangle, text placed
// freely, and an empty page, which still gets a line so that the page count can be read from the
// dump.
TEST(GridDump, OneJsonLineAnElement) {
    Printout p(letter());
    p.set_size(10);
    // The document holds the text in code page 1252; the dump is expected in UTF-8 with the quotes
    // escaped.
    p.say(2, 40, base::W("AÇÚCAR \"refinado\""));
    Document d = p.take();
    Page labels;
    labels.bars.push_back({20, 60, 0.75, 28.35, "FfFfF"});
    labels.rects.push_back({10, 10, 50, 2});
    d.pages.push_back(labels);
    d.pages.emplace_back();
    // Row and column are left at their defaults, and the dump then gives x and y in their place.
    TextRun free_run;
    free_run.x = 24.5;
    // Coordinates are written with at most two decimals and halves go up: 40.125 becomes 40.13,
    // where rounding to the even digit would give 40.12.
    free_run.y = 40.125;
    free_run.size = 8;
    free_run.text = "PAO";
    d.pages.back().text.push_back(free_run);
    d.pages.emplace_back();
    EXPECT_EQ(grid_dump(d),
              "{\"page\":1,\"row\":2,\"column\":40,\"size\":10,\"text\":\"AÇÚCAR "
              "\\\"refinado\\\"\"}\n"
              "{\"page\":2,\"bars\":\"FfFfF\",\"x\":20,\"y\":60,\"module\":0.75,\"height\":28.35}\n"
              "{\"page\":2,\"rect\":[10,10,50,2]}\n"
              "{\"page\":3,\"x\":24.5,\"y\":40.13,\"size\":8,\"text\":\"PAO\"}\n"
              "{\"page\":4}\n");
}

TEST(Preview, ReportPagesAreTheirTextGrid) {
    Printout p(letter());
    p.set_size(10);
    p.say(2, 10, "HEADING");
    p.set_size(7);
    p.say(12, 6, base::W("Pão"));
    p.eject();
    p.say(0, 0, "second page");
    Preview pv = build_preview(p.document());
    ASSERT_EQ(pv.pages.size(), 2u);
    EXPECT_FALSE(pv.labels);
    const PreviewPage& pg = pv.pages[0];
    // The 7-point grid from the margins to the paper's edges.
    EXPECT_EQ(pg.columns, 142);  // (612 - 18) / 4.2
    EXPECT_EQ(pg.rows, 98);      // (792 - 18) / 7.93
    EXPECT_EQ(pg.line(12), "      Pão");
    // 10-point row 2, column 10 is at 7-point row 2 (2.86), column 14 (14.3).
    EXPECT_EQ(pg.line(2), std::string(14, ' ') + "HEADING");
    EXPECT_EQ(pv.pages[1].line(0), "second page");
}
