// The PDF renderer: placement, font, picture, bars and offsets, read back
// with poppler's tools.
#include "print/pdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "print/font.h"
#include "print/printout.h"
#include "print_probe.h"
#include "two_size_page.h"

using namespace print;

namespace {
std::shared_ptr<const Jpeg> picture(const std::string& bytes) {
    auto j = std::make_shared<Jpeg>();
    j->bytes = bytes;
    j->name = "LOGOEMPR.JPG";
    EXPECT_TRUE(read_jpeg_header(bytes, *j));
    return j;
}
}  // namespace

TEST(Font, CourierNewResolvesToAMetricCompatibleFamily) {
    FontMatch m = match_grid_font();
    EXPECT_EQ(m.family, "Liberation Mono") << "is fonts-liberation installed?";
    EXPECT_TRUE(m.metric_compatible);
    EXPECT_FALSE(is_metric_compatible("DejaVu Sans Mono"));
    EXPECT_FALSE(is_metric_compatible("Nimbus Mono PS"));
}

TEST(Pdf, EveryWordOnItsRowAndColumnAndTheJpegUnchanged) {
    pprobe::TempDir t;
    std::string jpeg = pprobe::tiny_jpeg();
    ASSERT_FALSE(jpeg.empty());
    RenderInfo info;
    auto pdf = render_pdf(two_size::make(picture(jpeg)), {}, &info);
    ASSERT_TRUE(pdf) << pdf.status().to_string();
    EXPECT_EQ(info.font_family, "Liberation Mono");
    EXPECT_TRUE(info.warnings.empty());
    pprobe::write_file(t.file("r.pdf"), pdf.value());
    two_size::check(t.file("r.pdf"), jpeg);
}

TEST(Pdf, APictureOnEveryPageIsStoredOnce) {
    std::string jpeg = pprobe::tiny_jpeg();
    auto pic = picture(jpeg);
    Printout p(letter());
    for (int i = 0; i < 5; ++i) {
        p.image({10, 10, 60, 20, pic});
        p.say(3, 0, "page");
        p.eject();
    }
    auto one = render_pdf(p.document());
    ASSERT_TRUE(one);
    pprobe::TempDir t;
    pprobe::write_file(t.file("p.pdf"), one.value());
    pprobe::Ran list = pprobe::run({"pdfimages", "-list", t.file("p.pdf")});
    ASSERT_EQ(list.exit_code, 0);
    // Five uses, one object: every line after the two heading lines names the same object.
    std::istringstream in(list.out);
    std::string line;
    std::set<std::string> objects;
    int uses = 0;
    for (int n = 0; std::getline(in, line); ++n) {
        if (n < 2 || line.empty()) continue;
        std::istringstream f(line);
        std::vector<std::string> col;
        for (std::string c; f >> c;) col.push_back(c);
        ASSERT_GE(col.size(), 12u);
        objects.insert(col[10]);
        ++uses;
    }
    EXPECT_EQ(uses, 5);
    EXPECT_EQ(objects.size(), 1u);
}

TEST(Pdf, RefusesWhatItCannotDraw) {
    Document empty;
    empty.paper = letter();
    auto r = render_pdf(empty);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.status().code(), base::Code::InvalidArgument);

    Document bad = empty;
    bad.pages.emplace_back();
    bad.pages[0].bars.push_back({10, 10, 1, 10, "FfX"});
    EXPECT_EQ(render_pdf(bad).status().code(), base::Code::InvalidArgument);

    Document nopaper;
    nopaper.pages.emplace_back();
    EXPECT_EQ(render_pdf(nopaper).status().code(), base::Code::InvalidArgument);
}

TEST(Pdf, BarsAndOffsetLandWhereAsked) {
    // One bar pattern FFfM (a 2-module bar, a gap, a 2-module bar) at 1 pt a
    // module, moved 72 pt right and 36 pt down; rendered at 72 dpi one pixel
    // is one point.
    Document d;
    d.paper = {"custom", 200, 100};
    d.pages.emplace_back();
    d.pages[0].bars.push_back({10, 10, 4, 20, "FFfM"});  // bars at x 10-18 and 22-30
    PdfOptions o;
    o.offset_x = 72;
    o.offset_y = 36;
    auto pdf = render_pdf(d, o);
    ASSERT_TRUE(pdf);
    pprobe::TempDir t;
    pprobe::write_file(t.file("b.pdf"), pdf.value());
    ASSERT_EQ(
        pprobe::run({"pdftoppm", "-gray", "-r", "72", "-singlefile", t.file("b.pdf"), t.file("b")})
            .exit_code,
        0);
    std::string pgm = pprobe::read_file(t.file("b.pgm"));
    // P5 header: "P5\n200 100\n255\n"
    size_t header = pgm.find("255\n");
    ASSERT_NE(header, std::string::npos);
    const unsigned char* px = reinterpret_cast<const unsigned char*>(pgm.data()) + header + 4;
    auto at = [&](int x, int y) { return px[y * 200 + x]; };
    int y = 36 + 20;
    EXPECT_EQ(at(72 + 10 + 4, y), 0);     // in the first bar
    EXPECT_EQ(at(72 + 20, y), 255);       // in the gap
    EXPECT_EQ(at(72 + 26, y), 0);         // in the second bar
    EXPECT_EQ(at(72 + 34, y), 255);       // after it
    EXPECT_EQ(at(72 + 14, 36 + 5), 255);  // above the bars
}

TEST(PageRaster, IsThePrintedPageAtItsScaleCutWhereAsked) {
    // A rectangle, bars, a line of text and a picture on a 200 x 100 pt
    // page; the picture (600 x 200 pixels, black boxes at 20-220 x 20-180
    // and 300-560 x 60-100 on white) at a tenth of its size.
    Document d;
    d.paper = {"custom", 200, 100};
    d.pages.resize(2);
    d.pages[0].rects.push_back({20, 10, 30, 20});
    d.pages[0].bars.push_back({100, 10, 2, 40, "FFfMgF"});
    d.pages[0].text.push_back({20, 60, 12, 0, 0, "PAGINA UM"});
    std::string jpeg = pprobe::tiny_jpeg();
    ASSERT_FALSE(jpeg.empty());
    d.pages[0].images.push_back({130, 55, 60, 20, picture(jpeg)});
    const double scale = 2;  // 144 dpi
    auto whole = render_page_raster(d, 0, 0, 0, scale, 400, 200);
    ASSERT_TRUE(whole) << whole.status().to_string();
    ASSERT_EQ(whole->pixels.size(), 400u * 200u);
    auto gray = [](uint32_t px) {
        return static_cast<int>((((px >> 16) & 255) + ((px >> 8) & 255) + (px & 255)) / 3);
    };
    // What a PDF reader makes of the same page at the same resolution.
    auto pdf = render_pdf(d);
    ASSERT_TRUE(pdf);
    pprobe::TempDir t;
    pprobe::write_file(t.file("p.pdf"), pdf.value());
    ASSERT_EQ(pprobe::run({"pdftoppm", "-gray", "-r", "144", "-f", "1", "-l", "1", "-singlefile",
                           t.file("p.pdf"), t.file("p")})
                  .exit_code,
              0);
    std::string pgm = pprobe::read_file(t.file("p.pgm"));
    ASSERT_EQ(pgm.rfind("P5\n400 200\n255\n", 0), 0u) << pgm.substr(0, 20);
    const auto* ref = reinterpret_cast<const unsigned char*>(pgm.data()) + 15;
    // Glyph edges are smoothed differently (a stem on a half pixel is grey
    // here, solid there): ink matches when either side has ink at the
    // pixel or next to it.
    auto inked = [](auto&& value, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (value(std::clamp(x + dx, 0, 399), std::clamp(y + dy, 0, 199)) < 128)
                    return true;
        return false;
    };
    auto ours = [&](int x, int y) { return gray(whole->pixels[static_cast<size_t>(y) * 400 + x]); };
    auto theirs = [&](int x, int y) { return static_cast<int>(ref[y * 400 + x]); };
    int far_off = 0, ink = 0, opaque = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            ink += ours(x, y) < 128;
            opaque += (whole->pixels[static_cast<size_t>(y) * 400 + x] >> 24) == 255;
            far_off += (ours(x, y) < 128 && !inked(theirs, x, y)) ||
                       (theirs(x, y) < 128 && !inked(ours, x, y));
        }
    EXPECT_EQ(far_off, 0);
    // the picture's pixels, not a shaded box
    EXPECT_LT(gray(whole->pixels[static_cast<size_t>(2 * 65) * 400 + 2 * 142]), 64);
    EXPECT_GT(gray(whole->pixels[static_cast<size_t>(2 * 70) * 400 + 2 * 170]), 230);
    EXPECT_EQ(opaque, 400 * 200);  // the paper fills the raster
    EXPECT_GT(ink, 60 * 40);       // the rectangle alone is 60 x 40 pixels

    // A part of the page is the same pixels; around the paper is transparent.
    auto part = render_page_raster(d, 0, 90, 5, scale, 260, 50);
    ASSERT_TRUE(part);
    int same = 0, clear = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 260; ++x) {
            uint32_t px = part->pixels[static_cast<size_t>(y) * 260 + x];
            if (x < 220)
                same += px == whole->pixels[static_cast<size_t>(y + 10) * 400 + x + 180];
            else
                clear += px == 0;
        }
    EXPECT_EQ(same, 220 * 50);
    EXPECT_EQ(clear, 40 * 50);
    // The second page is blank paper.
    auto blank = render_page_raster(d, 1, 0, 0, 1, 200, 100);
    ASSERT_TRUE(blank);
    EXPECT_TRUE(std::all_of(blank->pixels.begin(), blank->pixels.end(),
                            [](uint32_t px) { return px == 0xffffffffu; }));

    for (auto bad :
         {render_page_raster(d, 2, 0, 0, 1, 10, 10), render_page_raster(d, 0, 0, 0, 0, 10, 10),
          render_page_raster(d, 0, 0, 0, 1, 0, 10), render_page_raster(d, 0, 0, 0, 1, 10, 9000)})
        EXPECT_EQ(bad.status().code(), base::Code::InvalidArgument);
}
