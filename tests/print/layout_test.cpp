// Layout files: the parser, its faults, the writer, the standard layouts.
#include "print/layout.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "print/layouts.h"
#include "print_probe.h"

using namespace print;

namespace {
// Besides each kind of statement, this holds a comment line, a comment after values, a field in
// capitals, and bars both with and without an encoder. The boxes fit the 40 x 20 label: the bars
// end at 12 + 6 = 18 and the picture at 30 + 8 = 38.
const char* kSmall = R"(# a test layout
layout TESTE
page 100 50     # mm
label 40 20
grid 2 2
first 5 4
pitch 45 21
order down
corner 1.5
text xnomep 2 1 8 30 2
price xprecv right 10 12
bars code128(XCODIG) center 12 0.3 6
bars wwbarras 1 12 0.25 6
picture 30 1 8 4
)";
}  // namespace

// The numbers are compared exactly, so the parser must keep each value as written, in millimetres,
// without converting it.
TEST(Layout, ReadsEveryStatement) {
    auto r = parse_layout(kSmall);
    ASSERT_TRUE(r) << r.status().to_string();
    const Layout& L = r.value();
    EXPECT_EQ(L.name, "TESTE");
    EXPECT_EQ(L.page_w, 100);
    EXPECT_EQ(L.label_h, 20);
    EXPECT_EQ(L.across, 2);
    EXPECT_EQ(L.down, 2);
    EXPECT_EQ(L.first_x, 5);
    EXPECT_EQ(L.pitch_y, 21);
    EXPECT_EQ(L.order, FillOrder::Down);
    EXPECT_EQ(L.corner, 1.5);
    ASSERT_EQ(L.elements.size(), 5u);
    EXPECT_EQ(L.elements[0].kind, ElementKind::Text);
    // The text statement's numbers are x, y, size, characters a line and lines, so "2 1 8 30 2"
    // gives a width of 30 and 2 lines.
    EXPECT_EQ(L.elements[0].width, 30);
    EXPECT_EQ(L.elements[0].lines, 2);
    EXPECT_EQ(L.elements[1].kind, ElementKind::Price);
    EXPECT_EQ(L.elements[1].align, Align::Right);
    EXPECT_EQ(L.elements[2].encoder, "code128");
    // The file has XCODIG: field names are folded to small letters when read.
    EXPECT_EQ(L.elements[2].field, "xcodig");
    EXPECT_EQ(L.elements[2].align, Align::Center);
    EXPECT_EQ(L.elements[2].module, 0.3);
    // An empty encoder name means that the field already holds the bar pattern.
    EXPECT_EQ(L.elements[3].encoder, "");
    EXPECT_EQ(L.elements[4].kind, ElementKind::Picture);
    EXPECT_EQ(L.elements[4].w, 8);
    EXPECT_EQ(L.elements[4].h, 4);

    // The writer is checked by reading its output back. The two layouts must be equal in full, so
    // a value the writer drops or rounds would fail here.
    auto again = parse_layout(format_layout(L));
    ASSERT_TRUE(again) << again.status().to_string();
    EXPECT_EQ(again.value(), L);
}

// Without a pitch statement the labels touch: each pitch is the label's own size. A layout with no
// elements is still valid, and the carriage returns must not end up in the last value of a line.
TEST(Layout, PitchDefaultsToTheLabelAndCrLfIsRead) {
    auto r = parse_layout("layout A\r\npage 50 20\r\nlabel 50 20\r\ngrid 1 1\r\nfirst 0 0\r\n");
    ASSERT_TRUE(r) << r.status().to_string();
    EXPECT_EQ(r->pitch_x, 50);
    EXPECT_EQ(r->pitch_y, 20);
    EXPECT_EQ(r->order, FillOrder::Across);
    EXPECT_TRUE(r->elements.empty());
}

// Faults in a statement carry that statement's line. Faults found once the whole text is read,
// such as a missing label size, carry the last line, which is 0 for an empty text.
TEST(Layout, FaultsAreReportedWithTheirLine) {
    const std::string head = "layout A\npage 100 50\nlabel 40 20\ngrid 2 2\nfirst 5 4\n";
    // The geometry cases pass their limits by small amounts. Bars at 15 with height 6 end at 21 in
    // a label of 20, and with a pitch of 60 the second label ends at 5 + 60 + 40 = 105 on a page
    // of 100.
    struct Case {
        std::string text, detail;
    } cases[] = {
        {"", "line 0: no \"layout\" name"},
        {"layout A\npage 100 50\n", "line 2: no \"label\" size"},
        {head + "bogus 1\n", "line 6: unknown statement \"bogus\""},
        {head + "page 10 10\n", "line 6: \"page\" is given twice"},
        {head + "pitch 45\n", "line 6: \"pitch\" takes 2 values"},
        {head + "pitch 45 1e3\n", "line 6: not a number: 1e3"},
        {head + "pitch 45 nan\n", "line 6: not a number: nan"},
        {head + "pitch 45 -21\n", "line 6: -21 is outside 1 to 2000"},
        {"layout A\ngrid 0 1\n", "line 2: the grid is 1 to 50 across and 1 to 100 down"},
        {head + "order sideways\n", "line 6: the order is \"across\" or \"down\""},
        {head + "text 9x 1 1 8\n", "line 6: not a field: 9x"},
        {head + "bars code128(xcodig 1 1 0.3 5\n",
         "line 6: not an encoder over a field: code128(xcodig"},
        {head + "bars wwbarras 1 1 0 5\n", "line 6: 0 is outside 0.05 to 2"},
        {head + "text xnomep 1 1 8 300\n", "line 6: characters a line are 0 to 200"},
        {head + "text xnomep 1 1 8 30 0\n", "line 6: lines are 1 to 10"},
        {head + "picture center 1 5 5\n", "line 6: a picture's x is a number"},
        {head + "pitch 45 21\ntext xnomep 41 1 8\n", "line 7: an element starts outside the label"},
        {head + "pitch 45 21\npicture 30 1 20 4\n",
         "line 7: the picture box runs outside the label"},
        {head + "pitch 45 21\nbars wwbarras 1 15 0.3 6\n", "line 7: the bars run below the label"},
        {head + "pitch 30 21\n", "line 6: labels across overlap (pitch below the label width)"},
        {head + "pitch 60 21\n", "line 6: the labels run off the right of the page"},
        {"layout A\npage 100 50\nlabel 40 20\ngrid 1 2\nfirst 0 20\n",
         "line 5: the labels run off the bottom of the page"},
        {"layout A\npage 30 50\nlabel 40 20\ngrid 1 1\nfirst 0 0\n",
         "line 5: the label is larger than the page"},
    };
    for (const Case& c : cases) {
        auto r = parse_layout(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.status().code(), base::Code::Corruption);
        // The whole text is compared, so rewording a message or changing the line it reports means
        // changing the table too.
        EXPECT_EQ(r.status().detail(), c.detail) << c.text;
    }
}

// The sizes are in millimetres, and x0, y0 is the corner of the first label. Where the pitch
// exceeds the label there is a gap: TEMPETP2 leaves 40.6 - 38.1 = 2.5 mm across and none down, and
// its last column ends at 4.7 + 4 * 40.6 + 38.1 = 205.2 of 210.
TEST(Layout, TheStandardLayoutsHaveTheirStocksGeometry) {
    struct Stock {
        const char* name;
        double page_w, page_h, label_w, label_h;
        int across, down;
        double x0, y0, dx, dy;
    } stocks[] = {
        {"TEMPETAD", 169, 25.4, 70, 23, 2, 1, 13, 1.2, 73, 25.4},
        {"TEMPETJ2", 215.9, 279.4, 45, 64, 4, 4, 17.95, 11.7, 45, 64},
        {"TEMPETP2", 210, 297, 38.1, 21.2, 5, 13, 4.7, 10.7, 40.6, 21.2},
        {"TEMPETI8", 215.9, 279.4, 66.675, 25.4, 3, 10, 4.763, 12.7, 69.85, 25.4},
        {"TEMPETI7", 104, 25, 50, 25, 2, 1, 1, 0, 52, 25},
    };
    auto files = standard_layouts();
    // Must stop the test on a mismatch, as the loop indexes five entries. The table and
    // standard_layouts() are matched by position, so a new layout needs a row here in the same
    // place.
    ASSERT_EQ(files.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const Stock& s = stocks[i];
        SCOPED_TRACE(s.name);
        EXPECT_EQ(files[i].first, s.name);
        auto r = parse_layout(files[i].second);
        ASSERT_TRUE(r) << r.status().to_string();
        const Layout& L = r.value();
        EXPECT_EQ(L.name, s.name);
        EXPECT_EQ(L.page_w, s.page_w);
        EXPECT_EQ(L.page_h, s.page_h);
        EXPECT_EQ(L.label_w, s.label_w);
        EXPECT_EQ(L.label_h, s.label_h);
        EXPECT_EQ(L.across, s.across);
        EXPECT_EQ(L.down, s.down);
        EXPECT_EQ(L.first_x, s.x0);
        EXPECT_EQ(L.first_y, s.y0);
        EXPECT_EQ(L.pitch_x, s.dx);
        EXPECT_EQ(L.pitch_y, s.dy);
        EXPECT_EQ(L.order, FillOrder::Across);
        bool bars = false;
        // One element naming wwbarras is enough; where it stands and how wide its modules are is
        // left to the scan tests.
        for (const LayoutElement& e : L.elements) bars = bars || e.field == "wwbarras";
        EXPECT_TRUE(bars) << "every stock can carry the bar code";
    }
}

// Writing the standard set fills in the files that are absent and leaves one that exists as it
// was, byte for byte.
TEST(Layout, WritingTheStandardLayoutsKeepsAnInstallationsOwn) {
    pprobe::TempDir t;
    std::string folder = t.path().string();
    // The name is given in small letters, but the file is read back as TEMPETJ2.LAY: layout_path
    // puts the name in capitals and adds the extension.
    pprobe::write_file(layout_path(folder, "tempetj2"), "layout MINE\n");
    ASSERT_TRUE(write_standard_layouts(folder));
    EXPECT_EQ(pprobe::read_file(folder + "/TEMPETJ2.LAY"), "layout MINE\n");
    for (const char* n : {"TEMPETAD", "TEMPETP2", "TEMPETI8", "TEMPETI7"}) {
        auto L = load_layout(folder, n);
        ASSERT_TRUE(L) << n << ": " << L.status().to_string();
        EXPECT_EQ(L->name, n);
    }
    // The installation's file has a name and no sizes, so loading it must fail. That shows the
    // loader reads this file and does not fall back on the built-in layout; the status names the
    // path so that the file can be found.
    auto mine = load_layout(folder, "TEMPETJ2");
    ASSERT_FALSE(mine);
    EXPECT_EQ(mine.status().code(), base::Code::Corruption);
    EXPECT_EQ(mine.status().path(), folder + "/TEMPETJ2.LAY");
    // A missing layout is told apart from a damaged one by its code.
    EXPECT_EQ(load_layout(folder, "NADA").status().code(), base::Code::NotFound);
    // The folder has to exist beforehand: it is not created, and the write reports the error.
    EXPECT_EQ(write_standard_layouts(folder + "/missing").code(), base::Code::IOError);
}
