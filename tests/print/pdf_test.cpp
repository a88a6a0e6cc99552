// The PDF renderer: placement, font, picture, bars and offsets, read back
// with poppler's tools.
#include "print/pdf.h"

#include <gtest/gtest.h>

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
